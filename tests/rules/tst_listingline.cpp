#include <QtTest>

#include "remote/ListingLine.h"
#include "support/TestSupport.h"

using kesto::DirectoryItemText;
using kesto::EncodeRemoteName;
using kesto::EntryDirectory;
using kesto::EntryFile;
using kesto::EntryNone;
using kesto::FileItemFields;
using kesto::FileItemText;
using kesto::InterpretListingLine;
using kesto::ListingEntry;
using kesto::ListingLineReader;
using kesto::NameEncoding;
using kesto::ReadBackDirectoryItem;
using kesto::ReadBackFileItem;
using kesto::SplitListingLines;

namespace {

// Lines of the fixed layouts, built column by column. Each head holds the permissions, link count,
// owner and group; the size stands right-aligned at the end of its field, then a blank, the
// 12-character date, a blank and the name.
QString Layout(int headWidth, int sizeWidth, const char* head, const char* size, const char* date,
               const QString& name) {
    if (qstrlen(date) != 12) {
        qFatal("fixed-layout dates are 12 characters");
    }
    return QString::asprintf("%-*s%*s %s ", headWidth, head, sizeWidth, size, date) + name;
}
// Name from column 55, size in 31-40.
QString UnixFixed(const char* head, const char* size, const char* date, const QString& name) {
    return Layout(30, 10, head, size, date, name);
}
// Name from column 60, size in 31-45.
QString WindFixed(const char* head, const char* size, const char* date, const QString& name) {
    return Layout(30, 15, head, size, date, name);
}
// Name from column 54, size in 32-41 (the size ends at 39, the date begins at 41).
QString MswFixed(const char* head, const char* size, const char* date, const QString& name) {
    return Layout(31, 8, head, size, date, name);
}

// pyftpdlib: "%s %3s %-8s %-8s %8s %s %s"; dates "%b %d %H:%M" or "%b %d  %Y".
QString Pyftpdlib(const char* perms, const char* links, const char* owner, const char* group,
                  const char* size, const char* date, const QString& name) {
    return QString::asprintf("%s %3s %-8s %-8s %8s %s ", perms, links, owner, group, size, date) +
           name;
}
// vsftpd: "%s %4s %-8s %-8s %8s %s %s"; dates "%b %d %H:%M" or "%b %d  %Y".
QString Vsftpd(const char* perms, const char* links, const char* owner, const char* group,
               const char* size, const char* date, const QString& name) {
    return QString::asprintf("%s %4s %-8s %-8s %8s %s ", perms, links, owner, group, size, date) +
           name;
}

const char* const kFileHead = "-rw-r--r--   1 owner    group";
const char* const kDirHead = "drwxr-xr-x   2 owner    group";

}  // namespace

class TestListingLine : public QObject {
    Q_OBJECT
  private slots:
    void interpret_data();
    void interpret();
    void entryRewrittenEachLine();
    void realServerListing_data();
    void realServerListing();
    void hostileLines_data();
    void hostileLines();
    void split_data();
    void split();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void directoryItem_data();
    void directoryItem();
    void fileItem_data();
    void fileItem();
    void readBackFile_data();
    void readBackFile();
    void readBackDirectory_data();
    void readBackDirectory();
};

void TestListingLine::interpret_data() {
    QTest::addColumn<QString>("systemType");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");

    const QString unix = QStringLiteral("UNIX");
    const QString wind = QStringLiteral("Wind");
    const QString msw = QStringLiteral("MS-W");
    const QString none;

    // The fixed UNIX layout at its columns.
    const QString unixFile = UnixFixed(kFileHead, "4096", "Dec 21 23:38", "notes.txt");
    QCOMPARE(unixFile.indexOf("notes.txt"), 54);
    QCOMPARE(unixFile.mid(30, 10), QString("      4096"));
    QTest::newRow("unix-fixed-file")
        << unix << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("unix-fixed-dir") << unix << UnixFixed(kDirHead, "512", "Dec 21  2025", "pub")
                                    << int(EntryDirectory) << "pub" << qint64(512);
    QTest::newRow("unix-fixed-size-0") << unix << UnixFixed(kFileHead, "0", "Dec 21 23:38", "empty")
                                       << int(EntryFile) << "empty" << qint64(0);
    QTest::newRow("unix-fixed-4GiB-fills-window")
        << unix << UnixFixed("-rw-r--r--  1 owner    group", "4294967296", "Dec 21 23:38", "big")
        << int(EntryFile) << "big" << qint64(4294967296LL);
    QTest::newRow("unix-fixed-name-inner-blanks")
        << unix << UnixFixed(kFileHead, "7", "Dec 21 23:38", "my file.txt") << int(EntryFile)
        << "my file.txt" << qint64(7);
    QTest::newRow("unix-fixed-name-leading-blank")
        << unix << UnixFixed(kFileHead, "7", "Dec 21 23:38", " lead") << int(EntryFile) << " lead"
        << qint64(7);
    QTest::newRow("unix-fixed-name-trailing-blanks")
        << unix << UnixFixed(kFileHead, "7", "Dec 21 23:38", "trail  ") << int(EntryFile)
        << "trail  " << qint64(7);
    const QString unix54 = UnixFixed(kFileHead, "4096", "Dec 21 23:38", "");
    QCOMPARE(unix54.size(), 54);
    QTest::newRow("unix-54-chars-empty-name")
        << unix << unix54 << int(EntryFile) << "" << qint64(4096);
    QTest::newRow("unix-53-chars")
        << unix << unix54.chopped(1) << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-55-chars") << unix << UnixFixed(kFileHead, "4096", "Dec 21 23:38", "x")
                                   << int(EntryFile) << "x" << qint64(4096);
    QTest::newRow("unix-total") << unix << "total 48" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-link") << unix
                               << UnixFixed("lrwxrwxrwx   1 owner    group", "9", "Dec 21 23:38",
                                            "latest -> notes")
                               << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-device") << unix
                                 << UnixFixed("crw-rw-rw-   1 root     tty", "5", "Dec 21 23:38",
                                              "tty0")
                                 << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-fixed-dot") << unix << UnixFixed(kDirHead, "512", "Dec 21 23:38", ".")
                                    << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-fixed-dotdot") << unix << UnixFixed(kDirHead, "512", "Dec 21 23:38", "..")
                                       << int(EntryNone) << "" << qint64(0);
    QTest::newRow("blank-line") << unix << "" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("blanks-only") << unix << QString(70, ' ') << int(EntryNone) << "" << qint64(0);
    QTest::newRow("error-text") << unix << "550 No files found." << int(EntryNone) << ""
                                << qint64(0);
    QTest::newRow("dash-text-at-columns")
        << unix << QString("-") + QString(60, 'x') << int(EntryNone) << "" << qint64(0);
    // A size that begins left of the window: the window alone would read 2345678901.
    const QString early = "-rw-r--r--  1 owner    group 12345678901 Dec 21 23:38 big.iso";
    QCOMPARE(early.indexOf("big.iso"), 54);
    QTest::newRow("unix-size-starts-before-window")
        << unix << early << int(EntryFile) << "big.iso" << qint64(12345678901LL);
    QTest::newRow("unix-size-wider-than-window")
        << unix << UnixFixed("-rw-r--r--  1 owner   group", "12345678901", "Dec 21 23:38", "big")
        << int(EntryFile) << "big" << qint64(12345678901LL);
    // A date form the fields do not know: the fixed columns alone decide, so their number must be
    // whole.
    QTest::newRow("unix-fixed-unknown-date-form")
        << unix << UnixFixed(kFileHead, "4096", "Dec-21 23:38", "odd") << int(EntryFile) << "odd"
        << qint64(4096);
    QTest::newRow("unix-unknown-date-size-before-window")
        << unix << "-rw-r--r--  1 owner    group 12345678901 Dec-21 23:38 odd" << int(EntryNone)
        << "" << qint64(0);
    QTest::newRow("unix-unknown-date-size-past-window")
        << unix << QString(kFileHead).leftJustified(30) + "12345678901 Dec-21 2:38 odd"
        << int(EntryNone) << "" << qint64(0);
    // A shifted line whose name happens to put a number, a date and a blank at the fixed columns.
    const QString mimic =
        QString("-rw-r--r-- 1 a 5 Dec 1 2020 z 7777 Jan 01") + QString(8, ' ') + "2020 tail";
    QCOMPARE(mimic.mid(54), QString("tail"));
    QTest::newRow("shifted-name-mimics-fixed-columns")
        << unix << mimic << int(EntryFile) << "z 7777 Jan 01        2020 tail" << qint64(5);

    // Shifted long listings exactly as today's servers write them.
    QTest::newRow("pyftpdlib-file")
        << unix
        << Pyftpdlib("-rw-r--r--", "1", "owner", "group", "4096", "Dec 21 23:38", "notes.txt")
        << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("pyftpdlib-dir")
        << unix << Pyftpdlib("drwxr-xr-x", "2", "owner", "group", "4096", "Dec 01  2025", "pub")
        << int(EntryDirectory) << "pub" << qint64(4096);
    QTest::newRow("pyftpdlib-file-5GiB")
        << unix
        << Pyftpdlib("-rw-r--r--", "1", "owner", "group", "5368709120", "Jan 02 03:04", "disk.img")
        << int(EntryFile) << "disk.img" << qint64(5368709120LL);
    QTest::newRow("pyftpdlib-long-owner")
        << unix
        << Pyftpdlib("-rw-r--r--", "1", "administrator", "developers", "12", "Dec 21 23:38", "a")
        << int(EntryFile) << "a" << qint64(12);
    QTest::newRow("pyftpdlib-name-blanks")
        << unix << Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Dec 21 23:38", " two  blanks  ")
        << int(EntryFile) << " two  blanks  " << qint64(3);
    QTest::newRow("pyftpdlib-name-like-a-date")
        << unix << Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Dec 21 23:38", "Jan 01 2020 x")
        << int(EntryFile) << "Jan 01 2020 x" << qint64(3);
    QTest::newRow("pyftpdlib-link")
        << unix << Pyftpdlib("lrwxrwxrwx", "1", "o", "g", "3", "Dec 21 23:38", "l -> x")
        << int(EntryNone) << "" << qint64(0);
    QTest::newRow("pyftpdlib-dotdot")
        << unix << Pyftpdlib("drwxr-xr-x", "2", "o", "g", "3", "Dec 21 23:38", "..")
        << int(EntryNone) << "" << qint64(0);
    const QString vsftpdFile =
        Vsftpd("-rw-r--r--", "1", "0", "0", "4096", "Dec 21 23:38", "notes.txt");
    QCOMPARE(vsftpdFile,
             QString("-rw-r--r--    1 0        0            4096 Dec 21 23:38 notes.txt"));
    QTest::newRow("vsftpd-file") << unix << vsftpdFile << int(EntryFile) << "notes.txt"
                                 << qint64(4096);
    QTest::newRow("vsftpd-dir") << unix
                                << Vsftpd("drwxr-xr-x", "2", "0", "0", "4096", "Dec 01  2025",
                                          "pub")
                                << int(EntryDirectory) << "pub" << qint64(4096);
    QTest::newRow("vsftpd-file-2GiB")
        << unix << Vsftpd("-rw-r--r--", "1", "1000", "1000", "2147483648", "Dec 01 09:05", "two")
        << int(EntryFile) << "two" << qint64(2147483648LL);
    QTest::newRow("vsftpd-file-size-0")
        << unix << Vsftpd("-rw-r--r--", "1", "ftp", "ftp", "0", "Dec 21 23:38", "empty")
        << int(EntryFile) << "empty" << qint64(0);

    // The variety of real servers.
    QTest::newRow("missing-group") << unix << "-rw-r--r-- 1 owner 4096 Dec 21 23:38 notes.txt"
                                   << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("no-owner-no-group") << unix << "drwxr-xr-x 2 512 Dec 21 23:38 pub"
                                       << int(EntryDirectory) << "pub" << qint64(512);
    QTest::newRow("small-size-not-a-day") << unix << "-rw-r--r-- 1 owner group 5 Dec 21 23:38 f"
                                          << int(EntryFile) << "f" << qint64(5);
    QTest::newRow("day-padded-with-blank") << unix << "-rw-r--r-- 1 owner group 5 Dec  1 23:38 f"
                                           << int(EntryFile) << "f" << qint64(5);
    QTest::newRow("many-blanks")
        << unix << "-rw-r--r--     1   owner    group       4096   Dec   21    23:38 f"
        << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("acl-marker") << unix << "-rw-r--r--+ 1 owner group 4096 Dec 21 23:38 f"
                                << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("german-month") << unix << "-rw-r--r-- 1 owner group 4096 Dez 21 23:38 f"
                                  << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("german-day-first") << unix << "-rw-r--r-- 1 owner group 4096 21. Dez 23:38 f"
                                      << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("french-day-first")
        << unix << QString::fromUtf8("-rw-r--r-- 1 o g 9 21 déc. 2025 f") << int(EntryFile) << "f"
        << qint64(9);
    QTest::newRow("japanese-month")
        << unix << QString::fromUtf8("-rw-r--r-- 1 o g 4096 12月 21 23:38 f") << int(EntryFile)
        << "f" << qint64(4096);
    QTest::newRow("japanese-day-suffix")
        << unix << QString::fromUtf8("-rw-r--r-- 1 o g 4096 12月 21日  2025 f") << int(EntryFile)
        << "f" << qint64(4096);
    QTest::newRow("iso-date") << unix << "-rw-r--r-- 1 owner group 4096 2026-12-21 23:38 f"
                              << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("iso-full-time")
        << unix << "-rw-r--r-- 1 owner group 4096 2026-12-21 23:38:00.000000000 +0100 f"
        << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("size-beyond-64-bit")
        << unix << "-rw-r--r-- 1 o g 99999999999999999999 Dec 21 23:38 f" << int(EntryNone) << ""
        << qint64(0);
    QTest::newRow("not-permissions")
        << unix << "-- end of list 5 Dec 21 23:38 f" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("shifted-no-name")
        << unix << "-rw-r--r-- 1 o g 5 Dec 21 23:38" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("shifted-blank-only-after-time")
        << unix << "-rw-r--r-- 1 o g 5 Dec 21 23:38 " << int(EntryNone) << "" << qint64(0);
    QTest::newRow("no-date") << unix << "-rw-r--r-- 1 o g 5 notes.txt" << int(EntryNone) << ""
                             << qint64(0);

    // "Wind": its fixed layout, long listings by fields, and MS-DOS lines.
    const QString windFile =
        WindFixed("-rwxrwxrwx   1 owner    group", "4096", "Dec 21 23:38", "a b");
    QCOMPARE(windFile.indexOf("a b"), 59);
    QTest::newRow("wind-fixed-file") << wind << windFile << int(EntryFile) << "a b" << qint64(4096);
    QTest::newRow("wind-fixed-dir")
        << wind << WindFixed("drwxrwxrwx   1 owner    group", "0", "Dec 21  2025", "pub")
        << int(EntryDirectory) << "pub" << qint64(0);
    QTest::newRow("wind-fixed-15-digit-size")
        << wind << WindFixed("-rwxrwxrwx 1 o g", "123456789012345", "Dec 21 23:38", "huge")
        << int(EntryFile) << "huge" << qint64(123456789012345LL);
    const QString wind59 = WindFixed("-rwxrwxrwx   1 owner    group", "1", "Dec 21 23:38", "");
    QCOMPARE(wind59.size(), 59);
    QTest::newRow("wind-59-chars-empty-name")
        << wind << wind59 << int(EntryFile) << "" << qint64(1);
    QTest::newRow("wind-58-chars")
        << wind << wind59.chopped(1) << int(EntryNone) << "" << qint64(0);
    QTest::newRow("wind-unix-layout-line")
        << wind << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("wind-dos-dir") << wind << "12-21-26  11:38PM       <DIR>          pub"
                                  << int(EntryDirectory) << "pub" << qint64(0);
    QTest::newRow("wind-dos-file") << wind << "12-21-26  11:38PM                 4096 notes.txt"
                                   << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("wind-dos-4-digit-year")
        << wind << "12-21-2026  09:05AM                 4096 notes.txt" << int(EntryFile)
        << "notes.txt" << qint64(4096);
    QTest::newRow("wind-dos-24h") << wind << "21.12.2026  23:38       <dir>          Pub Files"
                                  << int(EntryDirectory) << "Pub Files" << qint64(0);
    QTest::newRow("wind-dos-meridiem-apart")
        << wind << "12/21/2026 11:38 PM 17 a.txt" << int(EntryFile) << "a.txt" << qint64(17);
    QTest::newRow("wind-dos-6GiB") << wind << "12-21-26  11:38PM           6442450944 disk.img"
                                   << int(EntryFile) << "disk.img" << qint64(6442450944LL);
    QTest::newRow("wind-dos-name-blanks")
        << wind << "12-21-26  11:38PM                    5 my file .txt " << int(EntryFile)
        << "my file .txt " << qint64(5);
    QTest::newRow("wind-dos-dotdot")
        << wind << "12-21-26  11:38PM       <DIR>          .." << int(EntryNone) << "" << qint64(0);
    QTest::newRow("wind-dos-no-name")
        << wind << "12-21-26  11:38PM       <DIR>" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("wind-dos-junk")
        << wind << "12-21-26  11:38PM  <JUNCTION> x" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("wind-dos-bad-time")
        << wind << "12-21-26  25:38  17 x" << int(EntryNone) << "" << qint64(0);

    // "MS-W": its fixed layout and long listings by fields; MS-DOS lines are not its form.
    const QString mswFile =
        MswFixed("-rw-rw-rw-   1 user     group", "12345678", "Dec 21 23:38", "n");
    QCOMPARE(mswFile.indexOf(" 12345678 "), 30);
    QCOMPARE(mswFile.indexOf(QChar('n')), 53);
    QTest::newRow("msw-fixed-size-at-window-start")
        << msw << mswFile << int(EntryFile) << "n" << qint64(12345678);
    QTest::newRow("msw-fixed-dir")
        << msw << MswFixed("drw-rw-rw-   1 user     group", "0", "Dec 21  2025", "pub dir")
        << int(EntryDirectory) << "pub dir" << qint64(0);
    const QString msw53 = MswFixed("-rw-rw-rw-   1 user     group", "4096", "Dec 21 23:38", "");
    QCOMPARE(msw53.size(), 53);
    QTest::newRow("msw-53-chars-empty-name")
        << msw << msw53 << int(EntryFile) << "" << qint64(4096);
    QTest::newRow("msw-52-chars") << msw << msw53.chopped(1) << int(EntryNone) << "" << qint64(0);
    QTest::newRow("msw-vsftpd-line")
        << msw << vsftpdFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("msw-dos-line") << msw << "12-21-26  11:38PM                 4096 notes.txt"
                                  << int(EntryNone) << "" << qint64(0);

    // Other system types are read as UNIX long listings.
    QTest::newRow("other-unix-fixed")
        << QString("Netw") << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("other-vsftpd") << QString("VMS ") << vsftpdFile << int(EntryFile) << "notes.txt"
                                  << qint64(4096);
    QTest::newRow("other-lowercase-unix")
        << QString("unix") << vsftpdFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("other-empty-type")
        << none << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("other-dos-line")
        << QString("Netw") << "12-21-26  11:38PM                 4096 notes.txt" << int(EntryNone)
        << "" << qint64(0);

    // Hostile names are reported as they stand; refusing them locally is not this reader's job.
    const auto hostile = [&](const char* row, const QString& name) {
        QTest::newRow(row) << unix
                           << Pyftpdlib("-rw-r--r--", "1", "o", "g", "1", "Dec 21 23:38", name)
                           << int(EntryFile) << name << qint64(1);
    };
    hostile("hostile-parent-path", "../../etc/passwd");
    hostile("hostile-slash", "a/b");
    hostile("hostile-backslash", "..\\..\\boot.ini");
    hostile("hostile-nul", QString("a") + QChar(0) + "b");
    hostile("hostile-control", "\x1b[31mred\x07\r");
    hostile("hostile-markup", "<b>bold</b><img src=x>");
    hostile("hostile-10000-chars", QString(10000, 'n'));
}

void TestListingLine::interpret() {
    QFETCH(QString, systemType);
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    ListingEntry entry;
    InterpretListingLine(line, systemType, entry);
    QCOMPARE(entry.kind, kind);
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.size, size);
}

void TestListingLine::entryRewrittenEachLine() {
    // The caller keeps one entry for the whole listing: a line that gives nothing must not show
    // the previous line's file again.
    ListingEntry entry;
    InterpretListingLine(UnixFixed(kFileHead, "4096", "Dec 21 23:38", "notes.txt"), "UNIX", entry);
    QCOMPARE(entry.kind, int(EntryFile));
    InterpretListingLine(u"", QStringLiteral("UNIX"), entry);
    QCOMPARE(entry.kind, int(EntryNone));
    QVERIFY(entry.name.isEmpty());
    QCOMPARE(entry.size, qint64(0));
}

void TestListingLine::realServerListing_data() {
    // LIST answers captured from Debian's pyftpdlib and vsftpd on loopback, for a folder holding a
    // sparse 5 GiB file, a 2 GiB file, names with blanks at the start, inside and at the end, a
    // name of exactly 20 characters and a longer one, a file from an earlier year and a link.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("entries");
    const QStringList common{
        "d dir with blanks",
        "d pub",
        "f  leading blank 2",
        "f a-name-longer-than-twenty.txt 2",
        "f abcdefghijklmnopqrst 2",
        "f disk.img 5368709120",
        "f empty 0",
        "f my file.txt 2",
        "f notes.txt 3",
        "f old.txt 2",
        "f trailing blank  2",
        "f two.bin 2147483648",
    };
    QTest::newRow("pyftpdlib") << "pyftpdlib.txt" << common;
    QTest::newRow("vsftpd") << "vsftpd.txt" << (QStringList(common) << "d incoming");
}

void TestListingLine::realServerListing() {
    QFETCH(QString, fixture);
    QFETCH(QStringList, entries);
    const QByteArray data =
        kesto::test::ReadAll(kesto::test::SourceDir() + "/tests/rules/listings/" + fixture);
    QVERIFY(!data.isEmpty());
    QStringList got;
    for (const QString& line : SplitListingLines(data)) {
        ListingEntry entry;
        InterpretListingLine(line, QStringLiteral("UNIX"), entry);
        if (entry.kind == EntryDirectory) {
            got << "d " + entry.name;
        } else if (entry.kind == EntryFile) {
            got << "f " + entry.name + " " + QString::number(entry.size);
        }
    }
    got.sort();
    entries.sort();
    QCOMPARE(got, entries);
}

void TestListingLine::hostileLines_data() {
    // Lines of the full 64 KiB in shapes that would make a careless reader quadratic or crash.
    const int big = int(ListingLineReader::MaxLineBytes);
    QTest::addColumn<QString>("systemType");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nameLength");
    QTest::newRow("numbers-only") << "UNIX"
                                  << "-rw-r--r-- " + QString("1 ").repeated(big / 2)
                                  << int(EntryNone) << 0;
    QTest::newRow("dates-without-time")
        << "UNIX"
        << "-rw-r--r-- 1 o g 5 " + QString("Dec 21 ").repeated(big / 7) << int(EntryNone) << 0;
    QTest::newRow("blanks") << "MS-W"
                            << "-" + QString(big, ' ') << int(EntryNone) << 0;
    QTest::newRow("one-word") << "Wind" << QString(big, 'd') << int(EntryNone) << 0;
    QTest::newRow("dos-dates") << "Wind" << QString("12-21-26 ").repeated(big / 9) << int(EntryNone)
                               << 0;
    const QString name = QString("x ").repeated(30000);
    QTest::newRow("huge-name") << "UNIX"
                               << "-rw-r--r-- 1 o g 5 Dec 21 23:38 " + name << int(EntryFile)
                               << int(name.size());
}

void TestListingLine::hostileLines() {
    QFETCH(QString, systemType);
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(int, nameLength);
    ListingEntry entry;
    InterpretListingLine(line, systemType, entry);
    QCOMPARE(entry.kind, kind);
    QCOMPARE(entry.name.size(), qsizetype(nameLength));
}

void TestListingLine::split_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("cr-only") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("lone-lf") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("cr-cr-lf") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("lf-cr") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("blank-lines") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
    QTest::newRow("no-final-line-end")
        << QByteArray("total 0\r\nlast") << QStringList{"total 0", "last"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("utf8") << QByteArray("gr\xc3\xbc\xc3\x9f dich\r\n") << QStringList{"grüß dich"};
    // A line that is no UTF-8 is read as Latin-1: every byte stays a character of its own.
    QTest::newRow("invalid-utf8") << QByteArray(
                                         "a\xff"
                                         "b\r\n")
                                  << QStringList{"a\u00FFb"};
    QTest::newRow("nul-inside") << QByteArray("a\0b\r\n", 5)
                                << QStringList{QString("a") + QChar(0) + "b"};
    const int max = int(ListingLineReader::MaxLineBytes);
    QTest::newRow("long-line-cut") << QByteArray(max + 5000, 'a') + "\r\nnext\r\n"
                                   << QStringList{QString(max, 'a'), "next"};
    QTest::newRow("exactly-max") << QByteArray(max, 'b') + "\n" << QStringList{QString(max, 'b')};
}

void TestListingLine::split() {
    QFETCH(QByteArray, data);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitListingLines(data), lines);
    // Arriving a byte at a time (a CR at the end of one block, its LF in the next) changes nothing.
    ListingLineReader reader;
    QStringList got;
    for (char c : data) {
        reader.feed(QByteArrayView(&c, 1), got);
    }
    reader.finish(got);
    QCOMPARE(got, lines);
}

void TestListingLine::namesKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("name");   // as the server wrote it
    QTest::addColumn<QByteArray>("owner");  // the owner field of the same line
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("latin1");
    QTest::newRow("ascii") << QByteArray("notes.txt") << QByteArray("ftp") << "notes.txt" << false;
    QTest::newRow("utf8") << QByteArray("gr\xc3\xbc\xc3\x9f") << QByteArray("ftp") << "grüß"
                          << false;
    QTest::newRow("latin1") << QByteArray("gr\xfc\xdf") << QByteArray("ftp") << "grüß" << true;
    QTest::newRow("latin1-owner-utf8-name")
        << QByteArray("\xc3\xa9t\xc3\xa9") << QByteArray("j\xf6rg") << "été" << false;
    QTest::newRow("utf8-owner-latin1-name")
        << QByteArray("\xe9t\xe9") << QByteArray("j\xc3\xb6rg") << "été" << true;
    QTest::newRow("cut-utf8-sequence") << QByteArray("a\xc3") << QByteArray("ftp") << "aÃ" << true;
    QTest::newRow("overlong-slash") << QByteArray(
                                           "a\xc0\xaf"
                                           "b")
                                    << QByteArray("ftp") << "a\u00c0\u00afb" << true;
    QTest::newRow("surrogate-half")
        << QByteArray("\xed\xa0\x80x") << QByteArray("ftp") << "\u00ed\u00a0\u0080x" << true;
}

// A name reads as UTF-8 where its own bytes are UTF-8 and as Latin-1 where not, whatever the rest
// of its line is, and encoding it as it was read gives back exactly its bytes.
void TestListingLine::namesKeepTheirBytes() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, owner);
    QFETCH(QString, shown);
    QFETCH(bool, latin1);
    const QByteArray line = "-rw-r--r--    1 " + owner + " ftp 1234 Jan 01  2024 " + name + "\r\n";
    ListingLineReader reader;
    QStringList lines;
    QList<NameEncoding> encodings;
    reader.feed(line, lines, &encodings);
    reader.finish(lines, &encodings);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(encodings.size(), 1);
    ListingEntry entry;
    InterpretListingLine(lines.first(), encodings.first(), QStringLiteral("UNIX"), entry);
    QCOMPARE(entry.kind, int(EntryFile));
    QCOMPARE(entry.size, qint64(1234));
    QCOMPARE(entry.name, shown);
    QCOMPARE(entry.encoding, latin1 ? NameEncoding::Latin1 : NameEncoding::Utf8);
    QCOMPARE(EncodeRemoteName(entry.name, entry.encoding), name);
}

void TestListingLine::directoryItem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("item");
    QTest::newRow("short") << "pub"
                           << "pub" + QString(17, ' ');
    QTest::newRow("empty") << "" << QString(20, ' ');
    QTest::newRow("exactly-20") << "abcdefghijklmnopqrst"
                                << "abcdefghijklmnopqrst";
    QTest::newRow("longer-stays-whole") << "a-directory-name-of-30-chars--"
                                        << "a-directory-name-of-30-chars--";
}

void TestListingLine::directoryItem() {
    QFETCH(QString, name);
    QFETCH(QString, item);
    QCOMPARE(DirectoryItemText(name), item);
    QCOMPARE(ReadBackDirectoryItem(DirectoryItemText(name)), name);
}

void TestListingLine::fileItem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("item");
    QTest::newRow("plain") << "notes.txt" << qint64(4096)
                           << "notes.txt" + QString(11, ' ') + "\t4096";
    QTest::newRow("size-0-ends-with-tab")
        << "empty" << qint64(0) << "empty" + QString(15, ' ') + "\t";
    QTest::newRow("exactly-20-then-tab")
        << "abcdefghijklmnopqrst" << qint64(7) << "abcdefghijklmnopqrst\t7";
    QTest::newRow("longer-cut-to-20")
        << "abcdefghijklmnopqrstuvwxyz" << qint64(9) << "abcdefghijklmnopqrst\t9";
    QTest::newRow("inner-blanks") << "my file.txt" << qint64(1)
                                  << "my file.txt" + QString(9, ' ') + "\t1";
    QTest::newRow("5GiB") << "disk.img" << qint64(5368709120LL)
                          << "disk.img" + QString(12, ' ') + "\t5368709120";
}

void TestListingLine::fileItem() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, item);
    QCOMPARE(FileItemText(name, size), item);
    const FileItemFields back = ReadBackFileItem(item);
    QCOMPARE(back.name, name.left(20));
    QCOMPARE(back.size, size);
}

void TestListingLine::readBackFile_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty-size-field") << "abc" + QString(17, ' ') + "\t"
                                      << "abc" << qint64(0);
    QTest::newRow("blanks-before-digits") << "abc" + QString(17, ' ') + "\t  123"
                                          << "abc" << qint64(123);
    QTest::newRow("digits-then-text") << "abc" + QString(17, ' ') + "\t12 bytes"
                                      << "abc" << qint64(12);
    QTest::newRow("no-digits") << "abc" + QString(17, ' ') + "\tx12"
                               << "abc" << qint64(0);
    QTest::newRow("shorter-than-field") << "abc"
                                        << "abc" << qint64(0);
    QTest::newRow("trailing-blanks-of-name-lost") << "a b  " + QString(15, ' ') + "\t3"
                                                  << "a b" << qint64(3);
    QTest::newRow("too-many-digits") << "abc" + QString(17, ' ') + "\t99999999999999999999"
                                     << "abc" << qint64(0);
}

void TestListingLine::readBackFile() {
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    const FileItemFields back = ReadBackFileItem(item);
    QCOMPARE(back.name, name);
    QCOMPARE(back.size, size);
}

void TestListingLine::readBackDirectory_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << ".."
                            << "..";
    QTest::newRow("padded-inner-blank") << "my dir" + QString(14, ' ') << "my dir";
    QTest::newRow("long-whole") << "a-directory-name-of-30-chars--"
                                << "a-directory-name-of-30-chars--";
}

void TestListingLine::readBackDirectory() {
    QFETCH(QString, item);
    QFETCH(QString, name);
    QCOMPARE(ReadBackDirectoryItem(item), name);
}

QTEST_APPLESS_MAIN(TestListingLine)
#include "tst_listingline.moc"
