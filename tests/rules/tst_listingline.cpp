/*
 * Checks how server listing lines turn into entries: each table holds lines and the kind, name,
 * size, time, permissions or link target expected from them. Helpers at the top print lines column
 * by column, so a row can vary one field while the rest keeps its place. A slot ending in _data
 * adds the rows and the slot of the same stem checks them one at a time; where a line is read as
 * text, several of these slots read it again from its bytes and expect the same entry. Further
 * tables cover cutting a byte stream into lines, decoding names so that they encode back to the
 * same bytes, and the 20-character item texts with their reading back.
 */
#include <QtTest>

#include "rules/ListingLine.h"
#include "support/TestSupport.h"

using kesto::DirectoryItemText;
using kesto::EncodeRemoteName;
using kesto::EntryDirectory;
using kesto::EntryFile;
using kesto::EntryLink;
using kesto::EntryNone;
using kesto::FileItemFields;
using kesto::FileItemText;
using kesto::InterpretAnyListingLine;
using kesto::InterpretCommonLongListing;
using kesto::InterpretListingBytes;
using kesto::InterpretListingLine;
using kesto::ListingEntry;
using kesto::ListingLineReader;
using kesto::ListingTimes;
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
    // The name's place rests on this length: for UnixFixed it is 30 + 10 + 1 + 12 + 1 = 54. A date
    // of 11 characters would move the name to 53 and the row would quietly test another layout, so
    // the run is aborted instead. Shorter dates have to be filled up by the caller, as "Jul 14
    // 9:30 " is with its last blank.
    if (qstrlen(date) != 12) {
        qFatal("fixed-layout dates are 12 characters");
    }
    // Both widths are minimums: a head or size that is too long is not cut but pushes everything
    // after it to the right, which some rows use on purpose. The name is appended rather than
    // printed through the format, so a name holding a NUL or a percent sign goes in whole.
    return QString::asprintf("%-*s%*s %s ", headWidth, head, sizeWidth, size, date) + name;
}
// Name from column 55, size in 31-40.
QString UnixFixed(const char* head, const char* size, const char* date, const QString& name) {
    // A 30-character head and a 10-character size put the size at indexes 30 to 39, the date at 41
    // to 52 and the name at 54. The positions in the comments here count from 1, those in the
    // checks from 0.
    return Layout(30, 10, head, size, date, name);
}
// Name from column 60, size in 31-45.
QString WindFixed(const char* head, const char* size, const char* date, const QString& name) {
    // Five more places for the size than in the UNIX layout move the name from index 54 to 59. The
    // two layouts are otherwise alike, so a line of one can be long enough to be mistaken for the
    // other.
    return Layout(30, 15, head, size, date, name);
}
// Name from column 54, size in 32-41 (the size ends at 39, the date begins at 41).
QString MswFixed(const char* head, const char* size, const char* date, const QString& name) {
    // The size window is ten characters wide but only eight are filled here: the size ends at
    // index 38, index 39 is blank and the date starts at 40, still inside the window. The name
    // then starts at 31 + 8 + 1 + 12 + 1 = 53.
    return Layout(31, 8, head, size, date, name);
}

// pyftpdlib: "%s %3s %-8s %-8s %8s %s %s"; dates "%b %d %H:%M" or "%b %d  %Y".
QString Pyftpdlib(const char* perms, const char* links, const char* owner, const char* group,
                  const char* size, const char* date, const QString& name) {
    // With fields that fit their widths the name starts at 10 + 1 + 3 + 1 + 8 + 1 + 8 + 1 + 8 + 1
    // + 12 + 1 = 55, one to the right of the fixed UNIX column. Such a line has to be read by its
    // fields, since cutting at 54 would add a blank to the name.
    return QString::asprintf("%s %3s %-8s %-8s %8s %s ", perms, links, owner, group, size, date) +
           name;
}
// vsftpd: "%s %4s %-8s %-8s %8s %s %s"; dates "%b %d %H:%M" or "%b %d  %Y".
QString Vsftpd(const char* perms, const char* links, const char* owner, const char* group,
               const char* size, const char* date, const QString& name) {
    // The link count is one place wider than in Pyftpdlib, so the name starts at index 56, two to
    // the right of the fixed UNIX column.
    return QString::asprintf("%s %4s %-8s %-8s %8s %s ", perms, links, owner, group, size, date) +
           name;
}

// 29 characters long, so that the padding to 30 leaves at least one blank before the size even
// when the size fills its whole window.
const char* const kFileHead = "-rw-r--r--   1 owner    group";
const char* const kDirHead = "drwxr-xr-x   2 owner    group";

// Each expected moment is built as UTC, so that the results do not depend on the time zone of the
// machine the tests run on.
QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// The moment the tables read their listings at, unless a row says otherwise.
const QDateTime kNow = Utc(2026, 6, 15, 12, 0);

}  // namespace

// QTest finds tests by name: it runs the private slots as tests and, before one of them, calls the
// slot of the same name ending in _data. A pair must therefore be renamed together, or the QFETCH
// calls find no columns. The three slots without such a partner build their input themselves.
class TestListingLine : public QObject {
    Q_OBJECT
  private slots:
    void interpret_data();
    void interpret();
    void entryRewrittenEachLine();
    void timesAndPermissions_data();
    void timesAndPermissions();
    void links_data();
    void links();
    void linkInLatin1();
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
    // QTest checks the type of each streamed value against its column and aborts on a mismatch,
    // which is why the rows write int(EntryFile) and qint64(4096). Plain string literals are
    // stored as QString, so names need no conversion.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");

    const QString unix = QStringLiteral("UNIX");
    const QString wind = QStringLiteral("Wind");
    const QString msw = QStringLiteral("MS-W");
    // An empty system type, used further down to show that a reply without a type still gets the
    // long-listing reading.
    const QString none;

    // The fixed UNIX layout at its columns.
    const QString unixFile = UnixFixed(kFileHead, "4096", "Dec 21 23:38", "notes.txt");
    // These checks guard the row's own input. QCOMPARE returns from the function on a mismatch, so
    // a helper that drifted off its columns is reported here and not as a puzzling failure of the
    // reader.
    QCOMPARE(unixFile.indexOf("notes.txt"), 54);
    QCOMPARE(unixFile.mid(30, 10), QString("      4096"));
    QTest::newRow("unix-fixed-file")
        << unix << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("unix-fixed-dir") << unix << UnixFixed(kDirHead, "512", "Dec 21  2025", "pub")
                                    << int(EntryDirectory) << "pub" << qint64(512);
    // A size of 0 is a real size of an existing file, so the kind has to be EntryFile. It must not
    // be confused with the 0 that goes with EntryNone.
    QTest::newRow("unix-fixed-size-0") << unix << UnixFixed(kFileHead, "0", "Dec 21 23:38", "empty")
                                       << int(EntryFile) << "empty" << qint64(0);
    // The head is 28 characters here and 4294967296 has ten digits, so the number fills indexes 30
    // to 39 exactly. It is also 2 to the power of 32, which a 32-bit size would turn into 0.
    QTest::newRow("unix-fixed-4GiB-fills-window")
        << unix << UnixFixed("-rw-r--r--  1 owner    group", "4294967296", "Dec 21 23:38", "big")
        << int(EntryFile) << "big" << qint64(4294967296LL);
    QTest::newRow("unix-fixed-name-inner-blanks")
        << unix << UnixFixed(kFileHead, "7", "Dec 21 23:38", "my file.txt") << int(EntryFile)
        << "my file.txt" << qint64(7);
    // Just one blank separates date and name. The second one, at index 54, is the first character
    // of the name, and trimming it would name a file that the server does not have.
    QTest::newRow("unix-fixed-name-leading-blank")
        << unix << UnixFixed(kFileHead, "7", "Dec 21 23:38", " lead") << int(EntryFile) << " lead"
        << qint64(7);
    // Blanks at the end belong to the name too, so a line may not be trimmed on the right before
    // it is read.
    QTest::newRow("unix-fixed-name-trailing-blanks")
        << unix << UnixFixed(kFileHead, "7", "Dec 21 23:38", "trail  ") << int(EntryFile)
        << "trail  " << qint64(7);
    const QString unix54 = UnixFixed(kFileHead, "4096", "Dec 21 23:38", "");
    QCOMPARE(unix54.size(), 54);
    // The shortest line the fixed layout accepts: 54 characters reach up to the blank after the
    // date and leave an empty name. It still counts as a file with its size; the row below takes
    // one character away and gets nothing.
    QTest::newRow("unix-54-chars-empty-name")
        << unix << unix54 << int(EntryFile) << "" << qint64(4096);
    QTest::newRow("unix-53-chars")
        << unix << unix54.chopped(1) << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-55-chars") << unix << UnixFixed(kFileHead, "4096", "Dec 21 23:38", "x")
                                   << int(EntryFile) << "x" << qint64(4096);
    QTest::newRow("unix-total") << unix << "total 48" << int(EntryNone) << "" << qint64(0);
    // A link reports size 0 although the line says 9, and its name ends before " -> ". The number
    // in a link's line is not passed on as a file size.
    QTest::newRow("unix-link") << unix
                               << UnixFixed("lrwxrwxrwx   1 owner    group", "9", "Dec 21 23:38",
                                            "latest -> notes")
                               << int(EntryLink) << "latest" << qint64(0);
    // The columns are all in order; it is the leading "c" that rules the line out, since the kinds
    // an entry can have are file, directory and link.
    QTest::newRow("unix-device") << unix
                                 << UnixFixed("crw-rw-rw-   1 root     tty", "5", "Dec 21 23:38",
                                              "tty0")
                                 << int(EntryNone) << "" << qint64(0);
    // The entries for the folder itself and its parent are dropped, here and in the next row,
    // although both are well-formed directory lines.
    QTest::newRow("unix-fixed-dot") << unix << UnixFixed(kDirHead, "512", "Dec 21 23:38", ".")
                                    << int(EntryNone) << "" << qint64(0);
    QTest::newRow("unix-fixed-dotdot") << unix << UnixFixed(kDirHead, "512", "Dec 21 23:38", "..")
                                       << int(EntryNone) << "" << qint64(0);
    QTest::newRow("blank-line") << unix << "" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("blanks-only") << unix << QString(70, ' ') << int(EntryNone) << "" << qint64(0);
    QTest::newRow("error-text") << unix << "550 No files found." << int(EntryNone) << ""
                                << qint64(0);
    // 61 characters starting with the letter of a file, so both the length and the first character
    // would pass. What refuses the line is that letters stand where the size and the date belong.
    QTest::newRow("dash-text-at-columns")
        << unix << QString("-") + QString(60, 'x') << int(EntryNone) << "" << qint64(0);
    // A size that begins left of the window: the window alone would read 2345678901.
    const QString early = "-rw-r--r--  1 owner    group 12345678901 Dec 21 23:38 big.iso";
    // The 11 digits cover indexes 29 to 39 while the window starts at 30. The name column still
    // fits at 54, so a reader that trusted the columns first would return a plausible but wrong
    // size.
    QCOMPARE(early.indexOf("big.iso"), 54);
    QTest::newRow("unix-size-starts-before-window")
        << unix << early << int(EntryFile) << "big.iso" << qint64(12345678901LL);
    // The head is padded to 30 and 11 digits follow, so the date and the name move one place to
    // the right. Cut at the fixed column, the name would be " big"; read by fields it is "big".
    QTest::newRow("unix-size-wider-than-window")
        << unix << UnixFixed("-rw-r--r--  1 owner   group", "12345678901", "Dec 21 23:38", "big")
        << int(EntryFile) << "big" << qint64(12345678901LL);
    // A date form the fields do not know: the fixed columns alone decide, so their number must be
    // whole.
    QTest::newRow("unix-fixed-unknown-date-form")
        << unix << UnixFixed(kFileHead, "4096", "Dec-21 23:38", "odd") << int(EntryFile) << "odd"
        << qint64(4096);
    // Here the digits start at index 29 again, but the fields cannot help because of the date. The
    // window would show 2345678901, and since a digit stands right before it, the line gives
    // nothing rather than a wrong size.
    QTest::newRow("unix-unknown-date-size-before-window")
        << unix << "-rw-r--r--  1 owner    group 12345678901 Dec-21 23:38 odd" << int(EntryNone)
        << "" << qint64(0);
    // The mirror case: the digits cover indexes 30 to 40, so the window holds 1234567890 and one
    // more digit follows it. The date is one character short, which puts the name back on index 54
    // and leaves the cut number as the only reason to refuse.
    QTest::newRow("unix-unknown-date-size-past-window")
        << unix << QString(kFileHead).leftJustified(30) + "12345678901 Dec-21 2:38 odd"
        << int(EntryNone) << "" << qint64(0);
    // A shifted line whose name happens to put a number, a date and a blank at the fixed columns.
    const QString mimic =
        QString("-rw-r--r-- 1 a 5 Dec 1 2020 z 7777 Jan 01") + QString(8, ' ') + "2020 tail";
    // The first part is 41 characters, eight blanks bring it to 49, then "2020" and a blank lead
    // to "tail" at 54. The reading by fields has to come first: it finds size 5 and a name that
    // starts right after the first full date.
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
    // Ten digits in an eight-character field push the date and name two further places, so the
    // name starts at index 57. The size also does not fit 32 bits.
    QTest::newRow("pyftpdlib-file-5GiB")
        << unix
        << Pyftpdlib("-rw-r--r--", "1", "owner", "group", "5368709120", "Jan 02 03:04", "disk.img")
        << int(EntryFile) << "disk.img" << qint64(5368709120LL);
    // The owner is 5 characters too long for its field and the group 2, so the name moves from
    // index 55 to 62. No column can be relied on in such lines, only the order of the fields.
    QTest::newRow("pyftpdlib-long-owner")
        << unix
        << Pyftpdlib("-rw-r--r--", "1", "administrator", "developers", "12", "Dec 21 23:38", "a")
        << int(EntryFile) << "a" << qint64(12);
    QTest::newRow("pyftpdlib-name-blanks")
        << unix << Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Dec 21 23:38", " two  blanks  ")
        << int(EntryFile) << " two  blanks  " << qint64(3);
    // The name itself starts like a date with a year. The first complete date after a size ends
    // the fields, and what follows it is the name, whatever it looks like.
    QTest::newRow("pyftpdlib-name-like-a-date")
        << unix << Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Dec 21 23:38", "Jan 01 2020 x")
        << int(EntryFile) << "Jan 01 2020 x" << qint64(3);
    QTest::newRow("pyftpdlib-link")
        << unix << Pyftpdlib("lrwxrwxrwx", "1", "o", "g", "3", "Dec 21 23:38", "l -> x")
        << int(EntryLink) << "l" << qint64(0);
    QTest::newRow("pyftpdlib-dotdot")
        << unix << Pyftpdlib("drwxr-xr-x", "2", "o", "g", "3", "Dec 21 23:38", "..")
        << int(EntryNone) << "" << qint64(0);
    const QString vsftpdFile =
        Vsftpd("-rw-r--r--", "1", "0", "0", "4096", "Dec 21 23:38", "notes.txt");
    // Spells the line out once in full, so that a slip in the helper's widths shows up here. This
    // same string is reused below for the other system types.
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
    // With both owner and group absent, the link count 2 is directly followed by the size. The
    // number next to the date is the size, so the count of words before it may vary.
    QTest::newRow("no-owner-no-group") << unix << "drwxr-xr-x 2 512 Dec 21 23:38 pub"
                                       << int(EntryDirectory) << "pub" << qint64(512);
    // Dates with the day first are accepted as well, so "5 Dec" could pass for the start of a
    // date. The 5 has to stay the size, with "Dec 21 23:38" as the date.
    QTest::newRow("small-size-not-a-day") << unix << "-rw-r--r-- 1 owner group 5 Dec 21 23:38 f"
                                          << int(EntryFile) << "f" << qint64(5);
    QTest::newRow("day-padded-with-blank") << unix << "-rw-r--r-- 1 owner group 5 Dec  1 23:38 f"
                                           << int(EntryFile) << "f" << qint64(5);
    QTest::newRow("many-blanks")
        << unix << "-rw-r--r--     1   owner    group       4096   Dec   21    23:38 f"
        << int(EntryFile) << "f" << qint64(4096);
    QTest::newRow("acl-marker") << unix << "-rw-r--r--+ 1 owner group 4096 Dec 21 23:38 f"
                                << int(EntryFile) << "f" << qint64(4096);
    // The month word is accepted in other languages; this and the rows below also vary its order,
    // its trailing dot and the day's suffix. Only kind, name and size are checked here, the
    // moments themselves in timesAndPermissions.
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
    // Seconds, fraction and zone belong to the date. If the reading stopped at 23:38, the name
    // would begin with ":00.000000000 +0100".
    QTest::newRow("iso-full-time")
        << unix << "-rw-r--r-- 1 owner group 4096 2026-12-21 23:38:00.000000000 +0100 f"
        << int(EntryFile) << "f" << qint64(4096);
    // Twenty nines exceed the largest qint64, 9223372036854775807. The line is refused as a whole
    // instead of being shown with a wrapped or clipped size.
    QTest::newRow("size-beyond-64-bit")
        << unix << "-rw-r--r-- 1 o g 99999999999999999999 Dec 21 23:38 f" << int(EntryNone) << ""
        << qint64(0);
    // Everything from the 5 onwards is a proper size, date and name. The first word "--" is what
    // fails, so text that merely ends like a listing line is not taken for a file.
    QTest::newRow("not-permissions")
        << unix << "-- end of list 5 Dec 21 23:38 f" << int(EntryNone) << "" << qint64(0);
    // A shifted line needs a name, with or without the blank after the time. This is stricter than
    // the fixed layout, where a line of exactly 54 characters is accepted with an empty name.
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
    // A head of 16 characters is padded to 30, and the 15 digits then fill indexes 30 to 44, the
    // whole window of this layout.
    QTest::newRow("wind-fixed-15-digit-size")
        << wind << WindFixed("-rwxrwxrwx 1 o g", "123456789012345", "Dec 21 23:38", "huge")
        << int(EntryFile) << "huge" << qint64(123456789012345LL);
    const QString wind59 = WindFixed("-rwxrwxrwx   1 owner    group", "1", "Dec 21 23:38", "");
    QCOMPARE(wind59.size(), 59);
    // The same edge as in the UNIX layout, five characters later: 59 characters give an empty
    // name, 58 give nothing.
    QTest::newRow("wind-59-chars-empty-name")
        << wind << wind59 << int(EntryFile) << "" << qint64(1);
    QTest::newRow("wind-58-chars")
        << wind << wind59.chopped(1) << int(EntryNone) << "" << qint64(0);
    // At 63 characters this line is long enough for the "Wind" columns, but cutting at 59 would
    // leave ".txt". The expected "notes.txt" shows that the fields are tried before the columns.
    QTest::newRow("wind-unix-layout-line")
        << wind << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    // These lines carry no permission word; "<DIR>" stands in place of the size, so a directory
    // gets size 0. The mark is accepted in lower case as well, see the 24-hour row.
    QTest::newRow("wind-dos-dir") << wind << "12-21-26  11:38PM       <DIR>          pub"
                                  << int(EntryDirectory) << "pub" << qint64(0);
    QTest::newRow("wind-dos-file") << wind << "12-21-26  11:38PM                 4096 notes.txt"
                                   << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("wind-dos-4-digit-year")
        << wind << "12-21-2026  09:05AM                 4096 notes.txt" << int(EntryFile)
        << "notes.txt" << qint64(4096);
    QTest::newRow("wind-dos-24h") << wind << "21.12.2026  23:38       <dir>          Pub Files"
                                  << int(EntryDirectory) << "Pub Files" << qint64(0);
    // AM or PM may be a word of its own. It has to be taken as part of the time, or "PM" would
    // stand where the size is expected.
    QTest::newRow("wind-dos-meridiem-apart")
        << wind << "12/21/2026 11:38 PM 17 a.txt" << int(EntryFile) << "a.txt" << qint64(17);
    QTest::newRow("wind-dos-6GiB") << wind << "12-21-26  11:38PM           6442450944 disk.img"
                                   << int(EntryFile) << "disk.img" << qint64(6442450944LL);
    // One blank ends the size, and everything after it is the name, including the blank at its
    // very end.
    QTest::newRow("wind-dos-name-blanks")
        << wind << "12-21-26  11:38PM                    5 my file .txt " << int(EntryFile)
        << "my file .txt " << qint64(5);
    QTest::newRow("wind-dos-dotdot")
        << wind << "12-21-26  11:38PM       <DIR>          .." << int(EntryNone) << "" << qint64(0);
    QTest::newRow("wind-dos-no-name")
        << wind << "12-21-26  11:38PM       <DIR>" << int(EntryNone) << "" << qint64(0);
    // A mark other than "<DIR>" is neither a size nor a known kind, so the line gives nothing. The
    // next row does the same for an hour that does not exist.
    QTest::newRow("wind-dos-junk")
        << wind << "12-21-26  11:38PM  <JUNCTION> x" << int(EntryNone) << "" << qint64(0);
    QTest::newRow("wind-dos-bad-time")
        << wind << "12-21-26  25:38  17 x" << int(EntryNone) << "" << qint64(0);

    // "MS-W": its fixed layout and long listings by fields; MS-DOS lines are not its form.
    const QString mswFile =
        MswFixed("-rw-rw-rw-   1 user     group", "12345678", "Dec 21 23:38", "n");
    // Finds the blank at index 30 in front of the digits, which proves that the size begins at
    // index 31, the first place of the window.
    QCOMPARE(mswFile.indexOf(" 12345678 "), 30);
    QCOMPARE(mswFile.indexOf(QChar('n')), 53);
    QTest::newRow("msw-fixed-size-at-window-start")
        << msw << mswFile << int(EntryFile) << "n" << qint64(12345678);
    QTest::newRow("msw-fixed-dir")
        << msw << MswFixed("drw-rw-rw-   1 user     group", "0", "Dec 21  2025", "pub dir")
        << int(EntryDirectory) << "pub dir" << qint64(0);
    const QString msw53 = MswFixed("-rw-rw-rw-   1 user     group", "4096", "Dec 21 23:38", "");
    QCOMPARE(msw53.size(), 53);
    // For this layout the shortest accepted line has 53 characters; the row below has 52 and gives
    // nothing.
    QTest::newRow("msw-53-chars-empty-name")
        << msw << msw53 << int(EntryFile) << "" << qint64(4096);
    QTest::newRow("msw-52-chars") << msw << msw53.chopped(1) << int(EntryNone) << "" << qint64(0);
    QTest::newRow("msw-vsftpd-line")
        << msw << vsftpdFile << int(EntryFile) << "notes.txt" << qint64(4096);
    // The identical line gives a file under "Wind". The system type decides whether the MS-DOS
    // form is tried at all.
    QTest::newRow("msw-dos-line") << msw << "12-21-26  11:38PM                 4096 notes.txt"
                                  << int(EntryNone) << "" << qint64(0);

    // Other system types are read as UNIX long listings.
    QTest::newRow("other-unix-fixed")
        << QString("Netw") << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("other-vsftpd") << QString("VMS ") << vsftpdFile << int(EntryFile) << "notes.txt"
                                  << qint64(4096);
    // The type is compared with its case, or simply not needed: lower-case "unix" ends up with the
    // same reading as "UNIX" for this line.
    QTest::newRow("other-lowercase-unix")
        << QString("unix") << vsftpdFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("other-empty-type")
        << none << unixFile << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("other-dos-line")
        << QString("Netw") << "12-21-26  11:38PM                 4096 notes.txt" << int(EntryNone)
        << "" << qint64(0);

    // Long-listing dates in the other shapes servers write: numeric, month or day first, with "-",
    // "/" or ".", a month name inside a numeric date, a comma after the day, East Asian marks,
    // 24:00 and one-digit hours and minutes.
    const auto dated = [&](const char* row, const QString& date, int kind, const char* name) {
        const char* perms = kind == EntryDirectory ? "drwxr-xr-x" : "-rw-r--r--";
        QTest::newRow(row)
            << unix << QString("%1   1 jkoski   staff       20480 %2 %3").arg(perms, date, name)
            << kind << name << qint64(20480);
    };
    // A pair such as "11-03" says month and day only, so it needs a year or a time after it. With
    // neither it is no whole date, as the row "numeric-month-day-then-name" shows further down.
    dated("numeric-month-day-year", "11-03 1998", EntryFile, "budget.xls");
    dated("numeric-month-day-time", "11-03 08:15", EntryFile, "budget.xls");
    dated("numeric-slash-month-day-time", "04/17 23:59", EntryDirectory, "drafts");
    dated("numeric-slash-ymd-time", "2001/04/17 09:30", EntryFile, "manual.pdf");
    dated("numeric-dash-dmy-time", "17-04-2001 09:30", EntryFile, "manual.pdf");
    dated("numeric-dotted-dmy-time", "17.04.2001 09:30", EntryDirectory, "Archiv");
    dated("numeric-dotted-ymd", "2001.04.17", EntryFile, "manual.pdf");
    dated("numeric-mdy-short-year", "04-17-01 9:30", EntryFile, "manual.pdf");
    dated("iso-date-without-time-dir", "2025-07-14", EntryDirectory, "Projects");
    dated("numeric-day-monthname-short-year", "17-apr-01", EntryFile, "ledger.dat");
    dated("numeric-day-monthname-year-time", "17-Apr-2001 09:30", EntryFile, "ledger.dat");
    dated("monthname-comma-year-time", "Apr 17, 2001 09:30", EntryFile, "release notes.txt");
    dated("monthname-comma-year", "Apr 17, 2001", EntryFile, "release notes.txt");
    // Two bare numbers count as month and day only when a time follows. Otherwise "20480 4 17"
    // would be three numbers with no sign of which one is the size.
    dated("bare-numeric-month-day-time", "4 17 09:30", EntryFile, "core.log");
    // The blanks that pad one-digit numbers must not end the date or become part of the name.
    dated("bare-numeric-month-day-time-padded", " 4 17  9:30", EntryDirectory, "logs");
    dated("korean-year-month-day", QString::fromUtf8("2001년 4월 17일"), EntryFile, "report.hwp");
    dated("korean-year-month-day-time", QString::fromUtf8("2001년 4월 17일 09:30"), EntryFile,
          "report.hwp");
    dated("korean-month-day-time", QString::fromUtf8(" 4월 17 09:30"), EntryDirectory, "docs");
    dated("chinese-month-day-year", QString::fromUtf8("4月 17日 2001年"), EntryFile, "readme.txt");
    dated("chinese-month-day-year-time", QString::fromUtf8("4月 17日 2001年 09:30"), EntryFile,
          "readme.txt");
    dated("japanese-year-month-day", QString::fromUtf8("2001年 4月 17日"), EntryFile, "memo.txt");
    // Year, month and day form a single word here; the marks between the numbers are what
    // separates them, not blanks.
    dated("japanese-compact-date", QString::fromUtf8("2001年4月17日"), EntryFile, "memo.txt");
    // 24:00 is accepted as the end of the day, but 24:01 and 25:00 are refused by rows below.
    dated("hour-24", "Apr 17 24:00", EntryFile, "midnight.log");
    dated("one-digit-hour-and-minute", "Apr 17 9:5", EntryFile, "early.log");
    dated("one-digit-hour-numeric-date", "2001-04-17 7:05", EntryFile, "early.log");
    // After the time one blank is the separator, and the second one already belongs to the name.
    QTest::newRow("numeric-date-name-keeps-its-blanks")
        << unix << "-rw-r--r--   1 jkoski   staff       20480 2001/04/17 09:30  two  blanks"
        << int(EntryFile) << " two  blanks" << qint64(20480);
    // A right-standing year is followed by the name, even one that looks like a time.
    QTest::newRow("right-year-then-time-like-name")
        << unix << Vsftpd("-rw-r--r--", "1", "ftp", "ftp", "4096", "Dec 01  2025", "09:30 x")
        << int(EntryFile) << "09:30 x" << qint64(4096);
    // Shapes that are no whole date give nothing rather than a guess.

    QTest::newRow("numeric-month-day-then-name")
        << unix << "-rw-r--r--   1 jkoski   staff       20480 11-03 budget.xls" << int(EntryNone)
        << "" << qint64(0);
    QTest::newRow("bare-numeric-month-day-without-time")
        << unix << "-rw-r--r--   1 jkoski   staff       20480 4 17 budget.xls" << int(EntryNone)
        << "" << qint64(0);
    // A year with its mark closes only a month with its mark: here "ab 5 2001년" is the owner,
    // the size and the start of the date.
    QTest::newRow("marked-year-after-plain-words")
        << unix << QString::fromUtf8("-rw-r--r-- 1 ab 5 2001년 4월 17일 report.hwp")
        << int(EntryFile) << "report.hwp" << qint64(5);
    QTest::newRow("hour-25") << unix << "-rw-r--r--   1 jkoski   staff       20480 Apr 17 25:00 x"
                             << int(EntryNone) << "" << qint64(0);
    QTest::newRow("hour-24-past-midnight")
        << unix << "-rw-r--r--   1 jkoski   staff       20480 Apr 17 24:01 x" << int(EntryNone)
        << "" << qint64(0);
    // Either number may be the month, depending on the order, but neither 13 nor 14 can be one, so
    // there is no date and no entry.
    QTest::newRow("numeric-date-day-and-month-above-12")
        << unix << "-rw-r--r--   1 jkoski   staff       20480 13-14-2001 x" << int(EntryNone) << ""
        << qint64(0);

    // Indented lines and permission words with a mark or an extra leading character.
    QTest::newRow("indented-one-blank")
        << unix << " -rw-r--r--   1 owner    group        4096 Dec 21 23:38 notes.txt"
        << int(EntryFile) << "notes.txt" << qint64(4096);
    QTest::newRow("indented-dir-many-blanks")
        << unix << "    drwxr-xr-x   2 owner    group        4096 Dec 21  2025 pub"
        << int(EntryDirectory) << "pub" << qint64(4096);
    // A tab counts as indentation like a blank does, and the name keeps its inner blank.
    QTest::newRow("indented-tab") << unix << "\t-rw-r--r-- 1 owner group 12 Dec 21 23:38 a b"
                                  << int(EntryFile) << "a b" << qint64(12);
    QTest::newRow("acl-marker-dir")
        << unix << "drwxrwxr-x+  5 owner    group   4096 Dec 21 23:38 shared" << int(EntryDirectory)
        << "shared" << qint64(4096);
    QTest::newRow("xattr-at-marker")
        << unix << "-rw-r--r--@  1 owner    staff   8196 Dec 21 23:38 .DS_Store" << int(EntryFile)
        << ".DS_Store" << qint64(8196);
    QTest::newRow("selinux-dot-marker")
        << unix << "-rw-r--r--.  1 root     root     931 Dec 21 23:38 hosts" << int(EntryFile)
        << "hosts" << qint64(931);
    // One stray punctuation character before the permission word is skipped, and the "-" behind it
    // decides the kind.
    QTest::newRow("extra-leading-punctuation")
        << unix << "*-rw-r--r--   1 owner    group    1024 Dec 21 23:38 flagged.txt"
        << int(EntryFile) << "flagged.txt" << qint64(1024);
    // A doubled kind letter is tolerated because both letters say the same. The next two rows put
    // different kinds together, "l-" and "-d", and get nothing, since either choice would be a
    // guess.
    QTest::newRow("extra-leading-kind-repeated")
        << unix << "ddrwxr-xr-x   2 owner    group    4096 Dec 21 23:38 pub" << int(EntryDirectory)
        << "pub" << qint64(4096);
    QTest::newRow("extra-leading-kind-letter")
        << unix << "l-rwxrwxrwx   1 owner    group       9 Dec 21 23:38 latest -> notes"
        << int(EntryNone) << "" << qint64(0);
    QTest::newRow("extra-leading-other-kind")
        << unix << "-drwxr-xr-x   2 owner    group    4096 Dec 21 23:38 pub" << int(EntryNone) << ""
        << qint64(0);

    // AIX writes a year left in its five-character column: the two blanks after it are the
    // column's.
    QTest::newRow("aix-left-year-file")
        << unix << "-rw-r--r--   1 root     system      2048 Jun 04 2009  profile" << int(EntryFile)
        << "profile" << qint64(2048);
    QTest::newRow("aix-left-year-dir")
        << unix << "drwxr-xr-x   3 bin      bin          512 Jun 04 2009  lpp"
        << int(EntryDirectory) << "lpp" << qint64(512);
    // Three blanks follow the year: two are the column's and the third begins the name.
    QTest::newRow("aix-left-year-name-leading-blank")
        << unix << "-rw-r--r--   1 root     system      2048 Jun 04 2009   odd name"
        << int(EntryFile) << " odd name" << qint64(2048);
    // The rule for the second blank holds for years only. After a time one blank is dropped, so of
    // the three here two stay in the name.
    QTest::newRow("aix-time-blanks-are-the-name")
        << unix << "-rw-r--r--   1 root     system      2048 Jun 04 08:15   notes" << int(EntryFile)
        << "  notes" << qint64(2048);
    QTest::newRow("right-year-name-leading-blank")
        << unix << Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Jun 04  2009", " lead")
        << int(EntryFile) << " lead" << qint64(3);

    // A lone kind letter in front of an otherwise ordinary line, and dateless lines, give nothing.
    const auto nothing = [&](const char* row, const QString& type, const QString& line) {
        QTest::newRow(row) << type << line << int(EntryNone) << "" << qint64(0);
    };
    nothing("lone-link-letter", unix, "l lrwxrwxrwx 1 owner group 9 Dec 21 23:38 latest -> notes");
    nothing("lone-socket-letter", unix, "s -rw-r--r-- 1 owner group 0 Dec 21 23:38 agent.sock");
    nothing("lone-block-letter", unix, "b 1 root disk 0 Dec 21 23:38 sda");
    nothing("lone-pipe-letter-indented", unix, "  p -rw-r--r-- 1 owner group 0 Dec 21 23:38 fifo");
    const QString loneDir = UnixFixed("d drwxr-xr-x 2 owner  group", "4096", "Dec 21 23:38", "pub");
    // The lone letter leaves the rest of the line on its columns, with the name at index 54. So
    // the refusal cannot come from a shifted layout: the reading by columns must reject the first
    // word too.
    QCOMPARE(loneDir.indexOf("pub"), 54);
    nothing("lone-dir-letter-at-fixed-columns", unix, loneDir);
    nothing("lone-file-letter-at-fixed-columns", msw,
            MswFixed("- -rw-r--r-- 1 owner  group", "4096", "Dec 21 23:38", "notes.txt"));
    // Without a time "4 17" is no date, so 4096 cannot be told apart as the size although a person
    // would see it.
    nothing("dateless-numeric-words", unix, "-rw-r--r-- 1 owner group 4096 4 17 notes.txt");
    nothing("dateless-dir", unix, "drwxr-xr-x 2 owner group 4096 pub");
    // The date field holds 12 letters and a blank but no digit. Size and name stand on their
    // columns, so only the look of the date keeps this line from becoming a directory.
    nothing("dateless-at-fixed-columns", unix,
            UnixFixed(kDirHead, "512", "old projects", "from the archive"));

    // MS-DOS and IIS lines: grouped sizes, the year first, two-digit years with AM/PM, and a fixed
    // name column after "<DIR>" and the size.
    QTest::newRow("iis-thousands-separators")
        << wind << "05-30-11  08:45AM            7,654,321 setup.exe" << int(EntryFile)
        << "setup.exe" << qint64(7654321);
    QTest::newRow("iis-thousands-separators-large")
        << wind << "05-30-11  08:45AM        6,442,450,944 disk.vhd" << int(EntryFile) << "disk.vhd"
        << qint64(6442450944LL);
    QTest::newRow("windows-dot-separators-24h")
        << wind << "30.05.2011  08:45         7.654.321 Setup.exe" << int(EntryFile) << "Setup.exe"
        << qint64(7654321);
    QTest::newRow("iis-year-first-dir") << wind << "2011-05-30  08:45       <DIR>          wwwroot"
                                        << int(EntryDirectory) << "wwwroot" << qint64(0);
    QTest::newRow("iis-year-first-file")
        << wind << "2011-05-30  20:05                 1536 web.config" << int(EntryFile)
        << "web.config" << qint64(1536);
    QTest::newRow("iis-two-digit-year-pm")
        << wind << "05-30-11  08:45PM                 1536 web.config" << int(EntryFile)
        << "web.config" << qint64(1536);
    QTest::newRow("windows-slash-date-meridiem-apart")
        << wind << "05/30/2011  08:45 PM            12,288 Thumbs.db" << int(EntryFile)
        << "Thumbs.db" << qint64(12288);
    // Twelve blanks follow "<DIR>". Ten of them are the padding up to the name column, as in the
    // ordinary rows, and the other two are the start of the name.
    QTest::newRow("iis-dir-name-leading-blanks")
        << wind << "05-30-11  08:45AM       <DIR>            two lead" << int(EntryDirectory)
        << "  two lead" << qint64(0);
    // After a size a single blank is dropped, so the second one stays with the name. The padding
    // of ten applies to "<DIR>" only.
    QTest::newRow("iis-file-name-leading-blank")
        << wind << "05-30-11  08:45AM                 1536  spaced.txt" << int(EntryFile)
        << " spaced.txt" << qint64(1536);
    // With fewer blanks than the usual ten the name column is not reached, and all of them are
    // taken as padding.
    QTest::newRow("iis-dir-short-padding")
        << wind << "12-21-26  11:38PM  <DIR>  pub" << int(EntryDirectory) << "pub" << qint64(0);
    nothing("iis-misgrouped-size", wind, "05-30-11  08:45AM            76,54,321 x");
    nothing("iis-mixed-separators", wind, "05-30-11  08:45AM            7,654.321 x");
    // Neither order works: 13 is no month, and with the day first 32 would have to be the month.
    nothing("iis-impossible-date", wind, "13-32-11  08:45AM                 1536 x");
    nothing("iis-file-no-name", wind, "05-30-11  08:45AM                 1536");

    // The fixed-column rule holds whatever the date's shape, when the fields cannot read the line.
    const QString unixOddDate = UnixFixed(kFileHead, "4096", "Jul 14 9:30a", "notes.txt");
    // "9:30a" is no time for the field reading, but the name stands at index 54 and the date field
    // has digits in it, so the columns are enough to give kind, size and name.
    QCOMPARE(unixOddDate.indexOf("notes.txt"), 54);
    QTest::newRow("unix-fixed-date-with-letters")
        << unix << unixOddDate << int(EntryFile) << "notes.txt" << qint64(4096);
    const QString unixIso = "drwxr-xr-x   2 ftp      ftp         4096   2025-07-14 Projects";
    // A ten-character date is filled up to twelve by two more blanks on its left. Fields and
    // columns agree on this line, and the checks keep the hand-written string aligned.
    QCOMPARE(unixIso.indexOf("Projects"), 54);
    QCOMPARE(unixIso.mid(30, 10), QString("      4096"));
    QTest::newRow("unix-fixed-iso-date-padded")
        << unix << unixIso << int(EntryDirectory) << "Projects" << qint64(4096);
    QTest::newRow("wind-fixed-date-with-letters")
        << wind
        << WindFixed("-rwxrwxrwx   1 owner    group", "73216", "14 Jul 09h30", "Setup Files")
        << int(EntryFile) << "Setup Files" << qint64(73216);
    const QString windIso =
        "drwxrwxrwx   1 owner    group               0   2025-07-14 Program Files";
    QCOMPARE(windIso.indexOf("Program Files"), 59);
    QTest::newRow("wind-fixed-iso-date")
        << wind << windIso << int(EntryDirectory) << "Program Files" << qint64(0);
    const QString mswIso = "drwxr-xr-x   2 ftp     ftp           4096 2025-07-14 Projects";
    // The size ends at index 40 here, the last place of the window, two further right than
    // MswFixed puts it. This is the case that needs the window to be ten characters wide.
    QCOMPARE(mswIso.indexOf("Projects"), 53);
    QTest::newRow("msw-fixed-iso-date")
        << msw << mswIso << int(EntryDirectory) << "Projects" << qint64(4096);
    QTest::newRow("msw-fixed-date-with-letters")
        << msw << MswFixed("-rw-rw-rw-   1 user     group", "1536", "Jul 14 9:30p", "web.config")
        << int(EntryFile) << "web.config" << qint64(1536);
    // The counterpart to the odd dates above: twelve characters without a single digit are not
    // taken for a date, even with everything else in place.
    nothing("unix-fixed-date-without-digits", unix,
            UnixFixed(kFileHead, "4096", "sometime ago", "notes.txt"));
    // Two blanks before the name column: the fields read it, and the second blank is the name's.
    QTest::newRow("msw-time-then-two-blanks")
        << msw << MswFixed("-rw-rw-rw-   1 user     group", "1536", "Jul 14 9:30 ", "web.config")
        << int(EntryFile) << " web.config" << qint64(1536);

    // Other families, recognised by their shape whatever the system type.
    // EPLF: facts, a tab, the name.
    QTest::newRow("eplf-file") << unix << "+i2049.118,m1752485400,r,s73216,\tmanual.pdf"
                               << int(EntryFile) << "manual.pdf" << qint64(73216);
    QTest::newRow("eplf-dir") << unix << "+i2049.7,m1752485400,/,\tincoming" << int(EntryDirectory)
                              << "incoming" << qint64(0);
    QTest::newRow("eplf-permission-fact") << wind << "+i77.3,m1752485400,up644,r,s5,\t two words "
                                          << int(EntryFile) << " two words " << qint64(5);
    // The size fact is optional. A file without one is still an entry, with size 0.
    QTest::newRow("eplf-file-without-size")
        << msw << "+m1752485400,r,\tstream.bin" << int(EntryFile) << "stream.bin" << qint64(0);
    // The facts must agree on one kind. Both marks together, none of them, a size that is no
    // number or a second size make the whole line void.
    nothing("eplf-both-kinds", unix, "+i1.1,m1752485400,/,r,\tboth");
    nothing("eplf-neither-kind", unix, "+i1.1,m1752485400,\tneither");
    nothing("eplf-size-not-a-number", unix, "+r,s12k,\tbad");
    nothing("eplf-two-sizes", unix, "+r,s12,s13,\tbad");
    nothing("eplf-no-tab", unix, "+r,s12, notes.txt");
    nothing("eplf-dotdot", unix, "+m1752485400,/,\t..");
    // NetWare pads before the name; Hellsoft writes one blank.
    QTest::newRow("netware-dir")
        << unix << "d [RWCEAFMS] admin                          512 Jul 14 09:30    Projects"
        << int(EntryDirectory) << "Projects" << qint64(512);
    QTest::newRow("netware-file-year")
        << unix << "- [R----F--] jkoski                      214059 Oct 20  2024    cx.exe"
        << int(EntryFile) << "cx.exe" << qint64(214059);
    QTest::newRow("netware-name-blanks")
        << wind << "- [RWCEAFMS] admin                        1024 Jul 14 09:30    my notes.txt"
        << int(EntryFile) << "my notes.txt" << qint64(1024);
    QTest::newRow("hellsoft-file") << unix << "- [RWCEMFA] kaija 4096 Jul 14 09:30 readme.txt"
                                   << int(EntryFile) << "readme.txt" << qint64(4096);
    QTest::newRow("hellsoft-dir") << msw << "d [RWCEMFA] kaija 512 Jan 16 18:53 login"
                                  << int(EntryDirectory) << "login" << qint64(512);
    // The brackets alone are not enough: their letters have to be known rights, which "XYZ" are
    // not.
    nothing("netware-unknown-rights", unix, "d [XYZ] admin 512 Jul 14 09:30 Projects");
    nothing("netware-dateless", unix, "- [RWCEAFMS] admin 1024 notes.txt");
    // OS/2: the size first, attributes, the date and time, then the name.
    QTest::newRow("os2-file-archive")
        << unix << "        4096      A          07-14-25   09:30  notes.txt" << int(EntryFile)
        << "notes.txt" << qint64(4096);
    QTest::newRow("os2-dir") << unix << "           0           DIR   07-14-25   09:30  Projects"
                             << int(EntryDirectory) << "Projects" << qint64(0);
    QTest::newRow("os2-file-no-attributes")
        << wind << "      214059                 07-14-25   17:02  CONFIG.SYS" << int(EntryFile)
        << "CONFIG.SYS" << qint64(214059);
    QTest::newRow("os2-file-several-attributes")
        << msw << "        1536      RHSA       07-14-25   09:30  os2ldr ini" << int(EntryFile)
        << "os2ldr ini" << qint64(1536);
    nothing("os2-impossible-date", unix,
            "        4096      A          13-14-25   09:30  notes.txt");
    nothing("os2-no-name", unix, "        4096      A          07-14-25   09:30");
    // VxWorks: size, date, time with seconds, name; a directory carries "<DIR>" after its name.
    QTest::newRow("vxworks-file") << unix << "        4096    JUL-14-2025  09:30:15   notes.txt"
                                  << int(EntryFile) << "notes.txt" << qint64(4096);
    // The mark stands behind the name, so the padding between them has to go, while blanks inside
    // the name stay, as "My Stuff" shows. Unlike in the MS-DOS form, the directory keeps the size
    // of its line.
    QTest::newRow("vxworks-dir")
        << unix << "         512    JUL-14-2025  09:30:15   Projects          <DIR>"
        << int(EntryDirectory) << "Projects" << qint64(512);
    QTest::newRow("vxworks-dir-name-blanks")
        << wind << "         512    JAN-01-1980  00:00:00   My Stuff          <DIR>"
        << int(EntryDirectory) << "My Stuff" << qint64(512);
    QTest::newRow("vxworks-dir-blanks-after-mark")
        << unix << "         512    JUL-14-2025  09:30:15   Projects          <DIR>   "
        << int(EntryDirectory) << "Projects" << qint64(512);
    // The two heading lines of such a listing must not turn into entries. The second one begins
    // with "-", the letter of a file in a long listing.
    nothing("vxworks-header", unix, "  size          date       time       name");
    nothing("vxworks-rule", unix, "--------       ------     ------    --------");
    nothing("vxworks-dot-dir", unix,
            "         512    JAN-01-1980  00:00:00   .                 <DIR>");
    // With nothing between the time and the mark there is no name. The mark itself must not be
    // taken for one.
    nothing("vxworks-dir-without-name", unix, "         512    JAN-01-1980  00:00:00   <DIR>");
    // Numeric modes with their type bits.
    QTest::newRow("numeric-mode-file")
        << unix << "100644   1 owner    group        4096 Jul 14 09:30 notes.txt" << int(EntryFile)
        << "notes.txt" << qint64(4096);
    QTest::newRow("numeric-mode-dir") << unix << "40755   2 owner    group   512 Jul 14  2025 pub"
                                      << int(EntryDirectory) << "pub" << qint64(512);
    QTest::newRow("numeric-mode-leading-zero")
        << wind << "0100600 1 0 0 73216 2025-07-14 09:30 key file" << int(EntryFile) << "key file"
        << qint64(73216);
    QTest::newRow("numeric-mode-link")
        << unix << "120777   1 owner    group   9 Jul 14 09:30 latest -> x" << int(EntryLink)
        << "latest" << qint64(0);
    // 00644 has permission bits but no type, and 100694 contains a 9, which no octal number can.
    // Neither says what the entry is.
    nothing("numeric-mode-without-type", unix, "00644   1 owner    group   9 Jul 14 09:30 x");
    nothing("numeric-mode-not-octal", unix, "100694   1 owner    group   9 Jul 14 09:30 x");

    // Hostile names are reported as they stand; refusing them locally is not this reader's job.
    const auto hostile = [&](const char* row, const QString& name) {
        QTest::newRow(row) << unix
                           << Pyftpdlib("-rw-r--r--", "1", "o", "g", "1", "Dec 21 23:38", name)
                           << int(EntryFile) << name << qint64(1);
    };
    hostile("hostile-parent-path", "../../etc/passwd");
    hostile("hostile-slash", "a/b");
    hostile("hostile-backslash", "..\\..\\boot.ini");
    // The NUL is added as a QChar because a C string would end at it. It has to survive both the
    // text reading and the bytes that interpret() makes from the line.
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
    // This overload is given neither a moment nor an encoding, so the table cannot check dates; it
    // compares kind, name and size only.
    InterpretListingLine(line, systemType, entry);
    QCOMPARE(entry.kind, kind);
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.size, size);
    // Read from its bytes, the line gives the same.
    ListingEntry fromBytes;
    // The second reading starts from a fresh entry, so that a reader that fills in nothing cannot
    // pass with the values left from the first one.
    InterpretListingBytes(line.toUtf8(), systemType, ListingTimes(), fromBytes);
    QCOMPARE(fromBytes.kind, kind);
    QCOMPARE(fromBytes.name, name);
    QCOMPARE(fromBytes.size, size);
}

void TestListingLine::entryRewrittenEachLine() {
    // The caller keeps one entry for the whole listing: a line that gives nothing must not show
    // the previous line's file again.
    ListingEntry entry;
    // The entry is first filled with a real file, so each field has something to lose when the
    // blank line is read into the same object.
    InterpretListingLine(UnixFixed(kFileHead, "4096", "Dec 21 23:38", "notes.txt"), "UNIX", entry);
    QCOMPARE(entry.kind, int(EntryFile));
    InterpretListingLine(u"", QStringLiteral("UNIX"), entry);
    QCOMPARE(entry.kind, int(EntryNone));
    QVERIFY(entry.name.isEmpty());
    QCOMPARE(entry.size, qint64(0));
}

// When each entry was changed and its permissions, from every family of lines; times are UTC.
// "offset" is the zone of the server's clock in seconds east of UTC (none: UTC).
void TestListingLine::timesAndPermissions_data() {
    QTest::addColumn<QString>("systemType");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QVariant>("offset");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QString>("permissions");
    const QString unix = QStringLiteral("UNIX");
    const QString wind = QStringLiteral("Wind");
    // An invalid QDateTime, the expected result when the line gives an entry but its date cannot
    // be turned into a moment.
    const QDateTime unknown;
    // now and offset come last with defaults, so a row mentions them only when the outcome depends
    // on them. An invalid QVariant stands for no offset, which a plain int could not tell from an
    // offset of 0.
    const auto row = [&](const char* name, const QString& type, const QString& line,
                         const QDateTime& modified, const QString& permissions,
                         const QDateTime& now = kNow, const QVariant& offset = QVariant()) {
        QTest::newRow(name) << type << line << now << offset << modified << permissions;
    };
    // A long-listing line with everything fixed except the permission word and the date, the two
    // things this table is about.
    const auto ls = [](const char* perms, const QString& date) {
        return QStringLiteral("%1   1 jkoski   staff       20480 %2 f").arg(perms, date);
    };

    // Dates without a year: the most recent one that is not after now (a day's grace).
    row("vsftpd-time-this-year", unix,
        Vsftpd("-rw-r--r--", "1", "0", "0", "4096", "Jun 14 23:38", "notes.txt"),
        Utc(2026, 6, 14, 23, 38), "rw-r--r--");
    row("time-later-in-the-year-is-last-year", unix,
        Vsftpd("-rw-r--r--", "1", "0", "0", "4096", "Dec 21 23:38", "notes.txt"),
        Utc(2025, 12, 21, 23, 38), "rw-r--r--");
    // June 16, 02:00 lies 14 hours after now, within the day's grace, and stays in 2026. June 17,
    // 12:00 in the next row is 48 hours ahead and falls back to 2025. The grace covers servers
    // whose clock runs ahead or stands in an eastern zone.
    row("time-hours-ahead-is-this-year", unix,
        Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Jun 16 02:00", "fresh"),
        Utc(2026, 6, 16, 2, 0), "rw-r--r--");
    row("time-two-days-ahead-is-last-year", unix,
        Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Jun 17 12:00", "f"), Utc(2025, 6, 17, 12, 0),
        "rw-r--r--");
    // Now is 00:30 on 1 January 2026, so taking the current year for December 31 would put the
    // file almost a year into the future.
    row("new-year-just-past", unix,
        Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Dec 31 23:59", "f"), Utc(2025, 12, 31, 23, 59),
        "rw-r--r--", Utc(2026, 1, 1, 0, 30));
    // Seen from March 2027 the years 2027, 2026 and 2025 have no February 29, so the search has to
    // go back to 2024. Trying just this year and the last would find no date.
    row("february-29-in-the-last-leap-year", unix,
        Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Feb 29 10:00", "leap"),
        Utc(2024, 2, 29, 10, 0), "rw-r--r--", Utc(2027, 3, 1));
    row("year-without-time-is-midnight", unix,
        Vsftpd("drwxr-xr-x", "2", "0", "0", "4096", "Dec 01  2025", "pub"), Utc(2025, 12, 1),
        "rwxr-xr-x");
    // The day's grace and the step back apply only to dates without a year. A year written in the
    // line is kept, even if it is ahead of now.
    row("year-in-the-future-stays", unix, ls("-rw-r--r--", "2030-01-02 03:04"),
        Utc(2030, 1, 2, 3, 4), "rw-r--r--");
    // The end of April 17 is the same moment as 00:00 on April 18, which is how it is stored.
    row("hour-24-is-next-day", unix, ls("-rw-r--r--", "Apr 17 24:00"), Utc(2026, 4, 18),
        "rw-r--r--");
    // The server's clock in another zone: its times and its "now" both.
    row("zone-east-of-utc", unix, Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Jun 14 23:38", "f"),
        Utc(2026, 6, 14, 21, 38), "rw-r--r--", kNow, 7200);
    // At 23:00 UTC on 31 December 2026 the server's clock already shows 01:00 on 1 January 2027.
    // So "Jan 01 00:30" belongs to 2027 and, taken back by two hours, is 22:30 UTC on the last day
    // of 2026.
    row("zone-east-already-new-year", unix,
        Pyftpdlib("-rw-r--r--", "1", "o", "g", "3", "Jan 01 00:30", "f"), Utc(2026, 12, 31, 22, 30),
        "rw-r--r--", Utc(2026, 12, 31, 23, 0), 7200);
    // The zone in the line wins over the one passed in: 23:38 at +0100 is 22:38 UTC, while the
    // 7200 seconds would have made it 21:38. Of the nine-digit fraction 250 milliseconds are kept.
    row("zone-given-by-the-line", unix, ls("-rw-r--r--", "2026-12-21 23:38:07.250000000 +0100"),
        Utc(2026, 12, 21, 22, 38, 7, 250), "rw-r--r--", kNow, 7200);

    // Permission words as written, and numeric modes.
    row("setgid-dir", unix, ls("drwxrwsr-x", "Jun 01 10:00"), Utc(2026, 6, 1, 10), "rwxrwsr-x");
    row("sticky-dir", unix, ls("drwxrwxrwt", "Jun 01 10:00"), Utc(2026, 6, 1, 10), "rwxrwxrwt");
    // A capital S says that the special bit is set but execute is not. It must be kept as written,
    // since a small s would claim both.
    row("setuid-without-execute", unix, ls("-rwSr--r--", "Jun 01 10:00"), Utc(2026, 6, 1, 10),
        "rwSr--r--");
    row("link", unix, "lrwxrwxrwx 1 owner group 9 Jun 01 10:00 latest -> notes",
        Utc(2026, 6, 1, 10), "rwxrwxrwx");
    // Only the nine permission letters are reported. The kind letter, a mark behind them and an
    // extra character in front are left out.
    row("acl-marker", unix, ls("-rw-r-----+", "Jun 01 10:00"), Utc(2026, 6, 1, 10), "rw-r-----");
    row("extra-leading-punctuation", unix, ls("*-rw-r--r--", "Jun 01 10:00"), Utc(2026, 6, 1, 10),
        "rw-r--r--");
    row("extra-leading-kind-repeated", unix, ls("ddrwxr-x---", "Jun 01 10:00"), Utc(2026, 6, 1, 10),
        "rwxr-x---");
    row("numeric-mode-file", unix, ls("100644", "Jun 01 10:00"), Utc(2026, 6, 1, 10), "rw-r--r--");
    row("numeric-mode-dir-leading-zero", unix, ls("040750", "Jun 01 10:00"), Utc(2026, 6, 1, 10),
        "rwxr-x---");
    // The 4 in 4755 is the setuid bit, which shows as "s" in place of the owner's "x": rwsr-xr-x.
    row("numeric-mode-setuid", unix, ls("104755", "Jun 01 10:00"), Utc(2026, 6, 1, 10),
        "rwsr-xr-x");
    // Letters in an unusual order are passed on and not corrected; the word still has its nine
    // places after the kind letter.
    row("letters-out-of-place-as-written", unix, ls("-wrxr-xr-x", "Jun 01 10:00"),
        Utc(2026, 6, 1, 10), "wrxr-xr-x");

    // Date shapes, languages and marks.
    row("german-day-first", unix, ls("-rw-r--r--", "21. Dez 23:38"), Utc(2025, 12, 21, 23, 38),
        "rw-r--r--");
    row("german-month-umlaut", unix, ls("-rw-r--r--", QString::fromUtf8("Mär 03  2024")),
        Utc(2024, 3, 3), "rw-r--r--");
    row("french-day-first-year", unix, ls("-rw-r--r--", QString::fromUtf8("21 déc. 2025")),
        Utc(2025, 12, 21), "rw-r--r--");
    row("french-juil", unix, ls("-rw-r--r--", "14 juil. 09:30"), Utc(2025, 7, 14, 9, 30),
        "rw-r--r--");
    row("spanish-month", unix, ls("-rw-r--r--", "ene 05 08:00"), Utc(2026, 1, 5, 8), "rw-r--r--");
    row("russian-month", unix, ls("-rw-r--r--", QString::fromUtf8("мая 09  2025")), Utc(2025, 5, 9),
        "rw-r--r--");
    row("japanese-month", unix, ls("-rw-r--r--", QString::fromUtf8("12月 21 23:38")),
        Utc(2025, 12, 21, 23, 38), "rw-r--r--");
    row("japanese-day-suffix-year", unix, ls("-rw-r--r--", QString::fromUtf8("12月 21日  2025")),
        Utc(2025, 12, 21), "rw-r--r--");
    row("korean-year-month-day-time", unix,
        ls("-rw-r--r--", QString::fromUtf8("2001년 4월 17일 09:30")), Utc(2001, 4, 17, 9, 30),
        "rw-r--r--");
    row("korean-month-day-time", unix, ls("-rw-r--r--", QString::fromUtf8(" 4월 17 09:30")),
        Utc(2026, 4, 17, 9, 30), "rw-r--r--");
    row("chinese-month-day-year-time", unix,
        ls("-rw-r--r--", QString::fromUtf8("4月 17日 2001年 09:30")), Utc(2001, 4, 17, 9, 30),
        "rw-r--r--");
    row("japanese-compact-date", unix, ls("-rw-r--r--", QString::fromUtf8("2001年4月17日")),
        Utc(2001, 4, 17), "rw-r--r--");
    row("iso-date-time", unix, ls("-rw-r--r--", "2026-12-21 23:38"), Utc(2026, 12, 21, 23, 38),
        "rw-r--r--");
    row("numeric-slash-ymd", unix, ls("-rw-r--r--", "2001/04/17 09:30"), Utc(2001, 4, 17, 9, 30),
        "rw-r--r--");
    // 17 cannot be a month, so the order is settled by the value alone, whatever the separator.
    row("numeric-dash-day-above-12", unix, ls("-rw-r--r--", "17-04-2001 9:30"),
        Utc(2001, 4, 17, 9, 30), "rw-r--r--");
    // When both numbers could be the month, the separator decides: 05.04.2001 with dots is 5
    // April, and 05-04-2001 with dashes in the next row is May 4.
    row("numeric-dotted-day-first", unix, ls("-rw-r--r--", "05.04.2001 09:30"),
        Utc(2001, 4, 5, 9, 30), "rw-r--r--");
    row("numeric-dash-month-first", unix, ls("-rw-r--r--", "05-04-2001 09:30"),
        Utc(2001, 5, 4, 9, 30), "rw-r--r--");
    row("numeric-dotted-ymd", unix, ls("-rw-r--r--", "2001.04.17"), Utc(2001, 4, 17), "rw-r--r--");
    // Two-digit years go to the nearer century: 99 becomes 1999, while 01 in the next row becomes
    // 2001.
    row("numeric-short-year-1999", unix, ls("-rw-r--r--", "04-17-99 9:30"), Utc(1999, 4, 17, 9, 30),
        "rw-r--r--");
    row("day-monthname-short-year", unix, ls("-rw-r--r--", "17-apr-01"), Utc(2001, 4, 17),
        "rw-r--r--");
    row("monthname-comma-year-time", unix, ls("-rw-r--r--", "Apr 17, 2001 09:30"),
        Utc(2001, 4, 17, 9, 30), "rw-r--r--");
    row("bare-numeric-month-day-time", unix, ls("-rw-r--r--", "4 17 9:5"), Utc(2026, 4, 17, 9, 5),
        "rw-r--r--");
    row("month-day-pair-time-last-year", unix, ls("-rw-r--r--", "11-03 08:15"),
        Utc(2025, 11, 3, 8, 15), "rw-r--r--");
    row("month-day-pair-year", unix, ls("-rw-r--r--", "11-03 1998"), Utc(1998, 11, 3), "rw-r--r--");
    row("aix-left-year", unix, "-rw-r--r--   1 root     system      2048 Jun 04 2009  profile",
        Utc(2009, 6, 4), "rw-r--r--");
    // Read all the same, without a time.
    row("unknown-month-word", unix, ls("-rw-r--r--", "Xyz 21 23:38"), unknown, "rw-r--r--");
    row("day-that-does-not-exist", unix, ls("-rw-r--r--", "Feb 30 10:00"), unknown, "rw-r--r--");
    row("fixed-columns-odd-date", unix, UnixFixed(kFileHead, "4096", "Jul 14 9:30a", "notes.txt"),
        unknown, "rw-r--r--");
    // The first word has 11 characters and its last one, "x", is no known mark, so the permissions
    // stay empty. The columns still hold and the date in them is readable, so the entry and its
    // time are given.
    row("fixed-columns-odd-permissions", unix,
        UnixFixed("-rwx------x  1 owner    group", "4096", "Dec 21 23:38", "notes.txt"),
        Utc(2025, 12, 21, 23, 38), "");

    // Other families.
    row("eplf-time-fact", unix, "+i2049.118,m1752485400,r,s73216,\tmanual.pdf",
        Utc(2025, 7, 14, 9, 30), "");
    row("eplf-permission-fact", wind, "+i77.3,m1752485400,up644,r,s5,\t two words ",
        Utc(2025, 7, 14, 9, 30), "rw-r--r--");
    row("netware-dir", unix,
        "d [RWCEAFMS] admin                          512 Jul 14 09:30    Projects",
        Utc(2025, 7, 14, 9, 30), "");
    row("netware-file-year", unix,
        "- [R----F--] jkoski                      214059 Oct 20  2024    cx.exe", Utc(2024, 10, 20),
        "");
    row("os2-file", unix, "        4096      A          07-14-25   09:30  notes.txt",
        Utc(2025, 7, 14, 9, 30), "");
    row("vxworks-dir", unix, "         512    JUL-14-2025  09:30:15   Projects          <DIR>",
        Utc(2025, 7, 14, 9, 30, 15), "");
    // 11:38PM becomes 23:38. The moment lies after now but stays in 2026, because this form always
    // writes a year.
    row("dos-pm", wind, "12-21-26  11:38PM       <DIR>          pub", Utc(2026, 12, 21, 23, 38),
        "");
    row("dos-am-four-digit-year", wind, "12-21-2026  09:05AM                 4096 notes.txt",
        Utc(2026, 12, 21, 9, 5), "");
    // Twelve is the special hour of the 12-hour clock: 12:05AM is 00:05 and 12:05PM in the next
    // row is 12:05. Simply adding 12 for PM would be wrong for both.
    row("dos-twelve-past-midnight", wind, "05-30-11  12:05AM                 1536 web.config",
        Utc(2011, 5, 30, 0, 5), "");
    row("dos-twelve-past-noon", wind, "05-30-11  12:05PM                 1536 web.config",
        Utc(2011, 5, 30, 12, 5), "");
    row("dos-meridiem-apart", wind, "05/30/2011  08:45 PM            12,288 Thumbs.db",
        Utc(2011, 5, 30, 20, 45), "");
    row("dos-24h-day-first", wind, "21.12.2026  23:38       <dir>          Pub Files",
        Utc(2026, 12, 21, 23, 38), "");
    row("iis-year-first", wind, "2011-05-30  08:45       <DIR>          wwwroot",
        Utc(2011, 5, 30, 8, 45), "");
}

void TestListingLine::timesAndPermissions() {
    QFETCH(QString, systemType);
    QFETCH(QString, line);
    QFETCH(QDateTime, now);
    QFETCH(QVariant, offset);
    QFETCH(QDateTime, modified);
    QFETCH(QString, permissions);
    // An invalid offset becomes a default-constructed QTimeZone, meaning that no zone is given and
    // the server's times count as UTC.
    const ListingTimes times(now, offset.isValid() ? QTimeZone(offset.toInt()) : QTimeZone());
    ListingEntry entry;
    InterpretListingLine(line, NameEncoding::Utf8, systemType, times, entry);
    // Checked first, because an empty entry also has no time and no permissions and would satisfy
    // the rows that expect neither.
    QVERIFY2(entry.kind != kesto::EntryNone, "the line gives an entry");
    QCOMPARE(entry.modified, modified);
    // QDateTime compares moments, so a value in another zone could equal the expected one. This
    // makes sure that it is stored as UTC. Qt::LocalTime is what a default-constructed, invalid
    // QDateTime reports.
    QCOMPARE(entry.modified.timeSpec(), modified.isValid() ? Qt::UTC : Qt::LocalTime);
    QCOMPARE(entry.permissions, permissions);
    // From its bytes, the same.
    ListingEntry fromBytes;
    InterpretListingBytes(line.toUtf8(), systemType, times, fromBytes);
    QCOMPARE(fromBytes.modified, modified);
    QCOMPARE(fromBytes.permissions, permissions);
}

// Links as servers list them: the name without " -> target", the target kept for the tooltip.
void TestListingLine::links_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::newRow("vsftpd-link-to-a-file")
        << Vsftpd("lrwxrwxrwx", "1", "0", "0", "11", "Dec 21 23:38", "latest -> release-1.2")
        << int(EntryLink) << "latest"
        << "release-1.2";
    QTest::newRow("pyftpdlib-link-up-and-over")
        << Pyftpdlib("lrwxrwxrwx", "1", "root", "root", "10", "Dec 21  2025", "pub -> ../srv/pub")
        << int(EntryLink) << "pub"
        << "../srv/pub";
    QTest::newRow("absolute-target")
        << "lrwxrwxrwx 1 owner group 8 Jul 14 09:30 lib -> /usr/lib" << int(EntryLink) << "lib"
        << "/usr/lib";
    QTest::newRow("blanks-in-name-and-target")
        << "lrwxrwxrwx 1 owner group 9 Jul 14 09:30 my link -> my target" << int(EntryLink)
        << "my link"
        << "my target";
    // The first " -> " splits name from target. A name containing an arrow therefore cannot be
    // told from a target containing one, and the rest, "b -> c", goes to the target.
    QTest::newRow("first-arrow-ends-the-name")
        << "lrwxrwxrwx 1 owner group 9 Jul 14 09:30 a -> b -> c" << int(EntryLink) << "a"
        << "b -> c";
    // A link without an arrow is still listed under its whole name, with an empty target.
    QTest::newRow("no-arrow-whole-name")
        << "lrwxrwxrwx 1 owner group 9 Jul 14 09:30 broken" << int(EntryLink) << "broken"
        << "";
    QTest::newRow("numeric-mode") << "120777 1 owner group 9 Jul 14 09:30 cur -> v2"
                                  << int(EntryLink) << "cur"
                                  << "v2";
    QTest::newRow("acl-mark") << "lrwxrwxrwx+ 1 owner group 9 Jul 14 09:30 cur -> v2"
                              << int(EntryLink) << "cur"
                              << "v2";
    // "." is refused as a name but is a normal target, so the check must look at the name alone.
    QTest::newRow("dot-target") << "lrwxrwxrwx 1 owner group 1 Jul 14 09:30 here -> ."
                                << int(EntryLink) << "here"
                                << ".";
    // No name of its own: nothing.
    QTest::newRow("empty-name") << "lrwxrwxrwx 1 owner group 1 Jul 14 09:30  -> x" << int(EntryNone)
                                << ""
                                << "";
    QTest::newRow("named-dotdot") << "lrwxrwxrwx 1 owner group 1 Jul 14 09:30 .. -> /"
                                  << int(EntryNone) << ""
                                  << "";
}

void TestListingLine::links() {
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, target);
    // Each line is read under both types, since a link in the long form must not depend on which
    // of them the server reported. The size is 0 throughout, though the lines carry numbers such
    // as 11 and 9.
    for (const QString& type : {QStringLiteral("UNIX"), QStringLiteral("Wind")}) {
        ListingEntry entry;
        InterpretListingLine(line, type, entry);
        QCOMPARE(entry.kind, kind);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.target, target);
        QCOMPARE(entry.size, qint64(0));
    }
}

void TestListingLine::linkInLatin1() {
    // A line that is no UTF-8: name and target read as Latin-1, and the name keeps its bytes.
    const QStringList lines =
        SplitListingLines("lrwxrwxrwx 1 ftp ftp 4 Jul 14 09:30 caf\xe9 -> d\xe9j\xe0\r\n");
    QCOMPARE(lines.size(), 1);
    ListingEntry entry;
    // SplitListingLines returns only texts here, so the encoding is passed by hand. It must match
    // how the line was decoded, or the name could not be turned back into its bytes.
    InterpretListingLine(lines.first(), NameEncoding::Latin1, QStringLiteral("UNIX"), entry);
    QCOMPARE(entry.kind, int(EntryLink));
    QCOMPARE(entry.name, QStringLiteral("caf\u00e9"));
    QCOMPARE(entry.target, QStringLiteral("d\u00e9j\u00e0"));
    QCOMPARE(EncodeRemoteName(entry.name, entry.encoding), QByteArray("caf\xe9"));
}

void TestListingLine::realServerListing_data() {
    // LIST answers captured from Debian's pyftpdlib and vsftpd on loopback, for a folder holding a
    // sparse 5 GiB file, a 2 GiB file, names with blanks at the start, inside and at the end, a
    // name of exactly 20 characters and a longer one, a file from an earlier year and a link.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("entries");
    // One string per entry: the kind letter, a blank, the name, and then the size of a file or the
    // target of a link. The doubled blanks are therefore part of the names, as in " leading blank"
    // and "trailing blank ".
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
        "l latest notes.txt",
    };
    QTest::newRow("pyftpdlib") << "pyftpdlib.txt" << common;
    QTest::newRow("vsftpd") << "vsftpd.txt" << (QStringList(common) << "d incoming");
}

void TestListingLine::realServerListing() {
    QFETCH(QString, fixture);
    QFETCH(QStringList, entries);
    const QByteArray data =
        kesto::test::ReadAll(kesto::test::SourceDir() + "/tests/rules/listings/" + fixture);
    // A fixture that is missing or not found would read as empty; this reports it as such before
    // the comparison of the lists.
    QVERIFY(!data.isEmpty());
    QStringList got;
    // Every line of these servers has the usual shape, read straight from its bytes; the reading
    // of every shape gives the same entries.
    ListingLineReader reader;
    // Called for each line with its raw bytes. It reads the line with the quick reader and with
    // the one that tries every family, and all fields must agree, so a change to one of them has
    // to be made in the other too. A failed check returns from this lambda only; the remaining
    // lines are still read and the failure is recorded.
    const auto quick = [](QByteArrayView line) {
        const ListingTimes times(kNow);
        ListingEntry fast;
        ListingEntry any;
        const kesto::DecodedName text = kesto::DecodeRemoteName(line);
        InterpretAnyListingLine(text.text, text.encoding, QStringLiteral("UNIX"), times, any);
        QVERIFY2(InterpretCommonLongListing(line, times, fast), line.toByteArray().constData());
        QCOMPARE(fast.kind, any.kind);
        QCOMPARE(fast.name, any.name);
        QCOMPARE(fast.size, any.size);
        QCOMPARE(fast.target, any.target);
        QCOMPARE(fast.modified, any.modified);
        // The two readings could also agree on having no time at all, so the time must be valid as
        // well.
        QVERIFY(fast.modified.isValid());
        QCOMPARE(fast.permissions, any.permissions);
    };
    reader.feedLines(data, quick);
    // Hands over a last line that has no line end. Without this call it would never be compared.
    reader.finishLines(quick);
    // A second pass through the public path, from block to lines to entries. Lines that give no
    // entry add nothing to the list.
    for (const QString& line : SplitListingLines(data)) {
        ListingEntry entry;
        InterpretListingLine(line, QStringLiteral("UNIX"), entry);
        if (entry.kind == EntryDirectory) {
            got << "d " + entry.name;
        } else if (entry.kind == EntryFile) {
            got << "f " + entry.name + " " + QString::number(entry.size);
        } else if (entry.kind == EntryLink) {
            got << "l " + entry.name + " " + entry.target;
        }
    }
    // Both lists are sorted, so neither the order in which the server sent its entries nor the
    // order in the table matters.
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
    // About 32,000 numbers, each of which could be the size in front of a date. A reader that
    // searched the rest of the line again for each of them would need hundreds of millions of
    // steps.
    QTest::newRow("numbers-only") << "UNIX"
                                  << "-rw-r--r-- " + QString("1 ").repeated(big / 2)
                                  << int(EntryNone) << 0;
    // Here each "Dec 21" begins a date that is never completed, because neither a year nor a time
    // follows it. That makes thousands of false starts to give up quickly.
    QTest::newRow("dates-without-time")
        << "UNIX"
        << "-rw-r--r-- 1 o g 5 " + QString("Dec 21 ").repeated(big / 7) << int(EntryNone) << 0;
    QTest::newRow("blanks") << "MS-W"
                            << "-" + QString(big, ' ') << int(EntryNone) << 0;
    QTest::newRow("one-word") << "Wind" << QString(big, 'd') << int(EntryNone) << 0;
    QTest::newRow("dos-dates") << "Wind" << QString("12-21-26 ").repeated(big / 9) << int(EntryNone)
                               << 0;
    // 60,000 characters of name behind a short, valid head. The length is compared in full, so the
    // name has to arrive uncut with its last blank.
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
    // The length is enough to show that nothing was cut, and a failure does not print a name of
    // 60,000 characters.
    QCOMPARE(entry.name.size(), qsizetype(nameLength));
}

void TestListingLine::split_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("cr-only") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("lone-lf") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    // The first CR ends "a". The second one, together with its LF, ends a line without content,
    // and "b" is left as the last. A CR and LF in this order count as one end, while LF CR in the
    // next row are two.
    QTest::newRow("cr-cr-lf") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("lf-cr") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("blank-lines") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
    // What stands after the last line end is still a line. An input without any bytes, in
    // contrast, gives no line at all, not one empty line.
    QTest::newRow("no-final-line-end")
        << QByteArray("total 0\r\nlast") << QStringList{"total 0", "last"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("utf8") << QByteArray("gr\xc3\xbc\xc3\x9f dich\r\n") << QStringList{"grüß dich"};
    // A line that is no UTF-8 is read as Latin-1: every byte stays a character of its own.
    QTest::newRow("invalid-utf8") << QByteArray(
                                         "a\xff"
                                         "b\r\n")
                                  << QStringList{"a\u00FFb"};
    // The length 5 is given because the constructor would otherwise stop at the NUL and see just
    // "a".
    QTest::newRow("nul-inside") << QByteArray("a\0b\r\n", 5)
                                << QStringList{QString("a") + QChar(0) + "b"};
    const int max = int(ListingLineReader::MaxLineBytes);
    // The first MaxLineBytes bytes are kept and the other 5000 are dropped. They must not come out
    // as a line of their own, and "next" has to be found as usual after the line end.
    QTest::newRow("long-line-cut") << QByteArray(max + 5000, 'a') + "\r\nnext\r\n"
                                   << QStringList{QString(max, 'a'), "next"};
    // A line of just the greatest length is not yet too long and loses nothing.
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
        // The view points at a variable that is gone after this round, so the reader has to keep
        // its own copy of an unfinished line. A CR may also be the last byte it has seen, and it
        // must remember this so that a following LF does not add an empty line.
        reader.feed(QByteArrayView(&c, 1), got);
    }
    // Adds the last line when the data does not end with a line end.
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
    // The owner's f6 makes the line as a whole no UTF-8, yet the name's own bytes are valid UTF-8.
    // Judged by the line, "été" would show as four or more wrong characters; the next row has the
    // two the other way round.
    QTest::newRow("latin1-owner-utf8-name")
        << QByteArray("\xc3\xa9t\xc3\xa9") << QByteArray("j\xf6rg") << "été" << false;
    QTest::newRow("utf8-owner-latin1-name")
        << QByteArray("\xe9t\xe9") << QByteArray("j\xc3\xb6rg") << "été" << true;
    // c3 announces a second byte that never comes, so the name is no UTF-8 and the byte shows as
    // the Latin-1 character it is.
    QTest::newRow("cut-utf8-sequence") << QByteArray("a\xc3") << QByteArray("ftp") << "aÃ" << true;
    // c0 af is an overlong form of 2f, the slash, and UTF-8 forbids it. It must not be decoded to
    // "/", which would put a path separator into the name and lose the original bytes.
    QTest::newRow("overlong-slash") << QByteArray(
                                           "a\xc0\xaf"
                                           "b")
                                    << QByteArray("ftp") << "a\u00c0\u00afb" << true;
    // ed a0 80 would encode U+D800, half of a surrogate pair, which valid UTF-8 never contains. So
    // these three bytes become three Latin-1 characters.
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
    // The second list grows in step with the first, giving for each line the encoding it was
    // decoded with. Interpreting the line needs it to get from the text back to the bytes of the
    // name.
    reader.feed(line, lines, &encodings);
    reader.finish(lines, &encodings);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(encodings.size(), 1);
    ListingEntry entry;
    InterpretListingLine(lines.first(), encodings.first(), QStringLiteral("UNIX"), entry);
    QCOMPARE(entry.kind, int(EntryFile));
    QCOMPARE(entry.size, qint64(1234));
    QCOMPARE(entry.name, shown);
    // The name's encoding may differ from that of its line: in the row with a Latin-1 owner the
    // line is read as Latin-1 and the name still comes out as UTF-8.
    QCOMPARE(entry.encoding, latin1 ? NameEncoding::Latin1 : NameEncoding::Utf8);
    // The reason for keeping the encoding in the entry: a later command has to send the server
    // precisely the bytes it listed, or it would not find the file.
    QCOMPARE(EncodeRemoteName(entry.name, entry.encoding), name);
}

void TestListingLine::directoryItem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("item");
    // The item is filled with blanks to 20 characters, here 3 + 17. A longer directory name is not
    // cut, unlike the name in a file item.
    QTest::newRow("short") << "pub"
                           << "pub" + QString(17, ' ');
    QTest::newRow("empty") << "" << QString(20, ' ');
    QTest::newRow("exactly-20") << "abcdefghijklmnopqrst"
                                << "abcdefghijklmnopqrst";
    QTest::newRow("longer-stays-whole") << "a-directory-name-of-30-chars--"
                                        << "a-directory-name-of-30-chars--";
    // A character beyond the basic plane is one character of the field, not two.
    QTest::newRow("beyond-basic-plane-padded-by-characters")
        << QStringLiteral("dir-\U0001F600") << QStringLiteral("dir-\U0001F600") + QString(15, ' ');
    QTest::newRow("beyond-basic-plane-exactly-20")
        << QStringLiteral("abcdefghijklmnopqrs\U0001F600")
        << QStringLiteral("abcdefghijklmnopqrs\U0001F600");
}

void TestListingLine::directoryItem() {
    QFETCH(QString, name);
    QFETCH(QString, item);
    QCOMPARE(DirectoryItemText(name), item);
    // As directory items are never cut, the full name can be had back from the item. Only blanks
    // at the end of a name could not be told from the padding, and no row has them.
    QCOMPARE(ReadBackDirectoryItem(DirectoryItemText(name)), name);
}

void TestListingLine::fileItem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("item");
    // The name as the item shows it: its first 20 characters.
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "notes.txt" << qint64(4096)
                           << "notes.txt" + QString(11, ' ') + "\t4096"
                           << "notes.txt";
    // A size of 0 is written as nothing: the item ends with the tab. Reading it back treats the
    // missing digits as 0, so the size survives.
    QTest::newRow("size-0-ends-with-tab")
        << "empty" << qint64(0) << "empty" + QString(15, ' ') + "\t"
        << "empty";
    QTest::newRow("exactly-20-then-tab")
        << "abcdefghijklmnopqrst" << qint64(7) << "abcdefghijklmnopqrst\t7"
        << "abcdefghijklmnopqrst";
    // The tab always follows the twentieth character, which is why longer names are cut. What is
    // cut off cannot be read back from the item.
    QTest::newRow("longer-cut-to-20")
        << "abcdefghijklmnopqrstuvwxyz" << qint64(9) << "abcdefghijklmnopqrst\t9"
        << "abcdefghijklmnopqrst";
    QTest::newRow("inner-blanks") << "my file.txt" << qint64(1)
                                  << "my file.txt" + QString(9, ' ') + "\t1"
                                  << "my file.txt";
    QTest::newRow("5GiB") << "disk.img" << qint64(5368709120LL)
                          << "disk.img" + QString(12, ' ') + "\t5368709120"
                          << "disk.img";
    // A character beyond the basic plane is one character of the field, not two: the size
    // stands in its column, and a cut never splits the character.
    const QString smiley = QStringLiteral("\U0001F600");
    QTest::newRow("beyond-basic-plane-padded-by-characters")
        << "emoji-" + smiley + ".txt" << qint64(5)
        << "emoji-" + smiley + ".txt" + QString(9, ' ') + "\t5"
        << "emoji-" + smiley + ".txt";
    // Two symbols and the 18 letters from c to t make 20 characters in 22 UTF-16 units. A cut
    // after 20 units would have lost "s" and "t" as well.
    QTest::newRow("beyond-basic-plane-cut-after-20-characters")
        << smiley + smiley + "cdefghijklmnopqrstuvwxyz" << qint64(3)
        << smiley + smiley + "cdefghijklmnopqrst\t3" << smiley + smiley + "cdefghijklmnopqrst";
    // The symbol is the twentieth character but takes units 20 and 21. A cut by units would keep
    // half of the pair and leave an invalid character.
    QTest::newRow("cut-keeps-the-20th-character-whole")
        << "abcdefghijklmnopqrs" + smiley + "xyz" << qint64(4)
        << "abcdefghijklmnopqrs" + smiley + "\t4"
        << "abcdefghijklmnopqrs" + smiley;
}

void TestListingLine::fileItem() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, item);
    QFETCH(QString, field);
    QCOMPARE(FileItemText(name, size), item);
    const FileItemFields back = ReadBackFileItem(item);
    // Compared with the shown part and not with the name that was put in: for a name of 26 letters
    // only the first 20 come back, so an item cannot replace the entry it was made from.
    QCOMPARE(back.name, field);
    QCOMPARE(back.size, size);
}

void TestListingLine::readBackFile_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty-size-field") << "abc" + QString(17, ' ') + "\t"
                                      << "abc" << qint64(0);
    // Blanks before the digits are skipped and the number ends at the first other character, so "
    // 123" gives 123 and "12 bytes" in the next row gives 12. Text before the digits, as in "x12",
    // gives 0.
    QTest::newRow("blanks-before-digits") << "abc" + QString(17, ' ') + "\t  123"
                                          << "abc" << qint64(123);
    QTest::newRow("digits-then-text") << "abc" + QString(17, ' ') + "\t12 bytes"
                                      << "abc" << qint64(12);
    QTest::newRow("no-digits") << "abc" + QString(17, ' ') + "\tx12"
                               << "abc" << qint64(0);
    // An item without a tab and shorter than the field is all name, with size 0; nothing may be
    // read past its end.
    QTest::newRow("shorter-than-field") << "abc"
                                        << "abc" << qint64(0);
    // The name's own two blanks merge with the 15 of the padding, and all of them are removed.
    // This is the price of a padded field, and only the blank inside the name is kept.
    QTest::newRow("trailing-blanks-of-name-lost") << "a b  " + QString(15, ' ') + "\t3"
                                                  << "a b" << qint64(3);
    // Twenty nines do not fit a qint64. The size is then 0, not a wrapped number, and the name is
    // still returned.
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
    // ".." reads back as it is, without having been padded to 20 characters.
    QTest::newRow("parent") << ".."
                            << "..";
    QTest::newRow("padded-inner-blank") << "my dir" + QString(14, ' ') << "my dir";
    // An item longer than 20 characters is returned whole, so the reading back must not stop at
    // the width of the field.
    QTest::newRow("long-whole") << "a-directory-name-of-30-chars--"
                                << "a-directory-name-of-30-chars--";
}

void TestListingLine::readBackDirectory() {
    QFETCH(QString, item);
    QFETCH(QString, name);
    QCOMPARE(ReadBackDirectoryItem(item), name);
}

// Makes a main() without an application object, which is enough here because nothing in these
// tests needs an event loop or a window. The include after it brings in the generated meta-object
// code, needed since the class with Q_OBJECT is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestListingLine)
#include "tst_listingline.moc"
