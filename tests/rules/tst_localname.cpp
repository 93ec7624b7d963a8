/*
 * Checks the rules that decide whether a remote name may be used for a local file, and what the
 * user is told if not. A name is either kept unchanged or refused with a fault and a message, in
 * which hidden characters are spelled out. Further tests cover joining folder and name, finding a
 * free name beside taken ones, and recognising the program's own work files. That last check runs
 * on real folders and links in a temporary directory, built anew for each row, while the others
 * work on strings alone.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include "rules/LocalName.h"
#include "support/TestSupport.h"

using kesto::CheckLocalName;
using kesto::IsWorkFile;
using kesto::LocalNameFault;
using kesto::LocalNameFor;
using kesto::LocalNameRefusal;
using kesto::LocalTargetPath;
using kesto::VisibleName;
using kesto::WorkFileNames;
using kesto::WorkFileRefusal;

// The table column of this type and the QFETCH that reads it go through Qt's meta type system. The
// macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(LocalNameFault)

namespace {
// QString's own fill constructor repeats a single UTF-16 unit, which is not enough for an emoji,
// as that takes two.
QString Repeated(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}
// Takes a full code point, since rows such as U+E0041 do not fit into the 16 bits of one QChar.
QString U(char32_t c) {
    return kesto::test::CodePoint(c);
}
}  // namespace

class TestLocalName : public QObject {
    Q_OBJECT
  private slots:
    void kept_data();
    void kept();
    void refused_data();
    void refused();
    void refusalSaysWhy_data();
    void refusalSaysWhy();
    void visibleName_data();
    void visibleName();
    void targetPath_data();
    void targetPath();
    void freeName_data();
    void freeName();
    void workFile_data();
    void workFile();
    void workFileRefusalShowsName();
};

// Names that are stored whole, whatever their length.
void TestLocalName::kept_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << QStringLiteral("abcdefghij.c");
    QTest::newRow("longer-than-12") << QStringLiteral("longfilename.txt");
    QTest::newRow("long-extension") << QStringLiteral("README.markdown");
    QTest::newRow("no-extension") << QStringLiteral("Makefile");
    QTest::newRow("blanks") << QStringLiteral("my report (final).pdf");
    QTest::newRow("leading-blank") << QStringLiteral(" spaced");
    QTest::newRow("dots-inside") << QStringLiteral("archive.tar.gz");
    QTest::newRow("hidden") << QStringLiteral(".profile");
    // Only one dot or two dots alone have a special meaning as a path. Three dots, or two with
    // something after them, are ordinary names and must not be caught by a test for a leading
    // "..".
    QTest::newRow("three-dots") << QStringLiteral("...");
    QTest::newRow("dot-dot-prefix") << QStringLiteral("..x");
    QTest::newRow("colon") << QStringLiteral("c:notes.txt");
    QTest::newRow("unicode") << QString::fromUtf8("Grüße_日本語_😀.txt");
    // U+0085 is a control character, yet the name is kept. VisibleName still spells it out when
    // the name is shown, so the two rules differ on purpose here and must not be merged into one
    // list.
    QTest::newRow("c1-range-kept") << QString(QChar(0x85)) + QStringLiteral("x");
    // Letters written from right to left are fine. It is the invisible direction controls that are
    // refused further down.
    QTest::newRow("right-to-left-letters") << QString::fromUtf8("ملف نصي.txt");
    QTest::newRow("no-break-space") << QString::fromUtf8("a\u00a0b");
    // The file system counts bytes of UTF-8: 255 of them fit, whatever the characters.
    QTest::newRow("255-bytes-ascii") << QString(251, QLatin1Char('a')) + QStringLiteral(".bin");
    // 85 characters of 3 bytes each make 255.
    QTest::newRow("255-bytes-three-byte") << Repeated(QString::fromUtf8("日"), 85);
    // 63 * 4 + 3 = 255 bytes, though the string holds only 63 * 2 + 3 = 129 UTF-16 units.
    // Measuring with QString::size() would give a wrong limit.
    QTest::newRow("255-bytes-four-byte") << Repeated(QString::fromUtf8("😀"), 63) + "abc";
}

// Success means the very same text comes back, with nothing shortened, replaced or trimmed.
void TestLocalName::kept() {
    QFETCH(QString, name);
    const std::optional<QString> local = LocalNameFor(name);
    QVERIFY(local.has_value());
    QCOMPARE(*local, name);
}

// Names that would leave the local directory, or are no file name.
void TestLocalName::refused_data() {
    // Each row names the one fault that is reported. Where a name breaks several rules, the rows
    // with "beats" in their tag fix which one wins.
    QTest::addColumn<QString>("name");
    QTest::addColumn<LocalNameFault>("fault");
    const auto notAName = LocalNameFault::NotAName;
    const auto control = LocalNameFault::ControlCharacter;
    const auto disguising = LocalNameFault::Disguising;
    const auto tooLong = LocalNameFault::TooLong;
    QTest::newRow("empty") << QString() << notAName;
    QTest::newRow("dot") << QStringLiteral(".") << notAName;
    QTest::newRow("dot-dot") << QStringLiteral("..") << notAName;
    QTest::newRow("parent-path") << QStringLiteral("../x") << notAName;
    QTest::newRow("deep-parent") << QStringLiteral("../../etc/passwd") << notAName;
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << notAName;
    QTest::newRow("slash-inside") << QStringLiteral("a/b") << notAName;
    QTest::newRow("trailing-slash") << QStringLiteral("dir/") << notAName;
    // The backslash is refused like the slash, although Linux allows it inside a file name.
    QTest::newRow("backslash") << QStringLiteral("a\\b") << notAName;
    QTest::newRow("backslash-parent") << QStringLiteral("..\\x") << notAName;
    // The length is given because the literal would otherwise end at its NUL, leaving just "x",
    // which is a valid name.
    QTest::newRow("nul-inside") << QString::fromLatin1("x\0y", 3) << control;
    QTest::newRow("cr") << QStringLiteral("\r") << control;
    QTest::newRow("lf") << QStringLiteral("\n") << control;
    QTest::newRow("tab") << QStringLiteral("\t") << control;
    // FTP ends a command at the line break and RETR is one of its commands, so sent as it stands
    // this name would read as two lines.
    QTest::newRow("lf-in-name") << QStringLiteral("file\nRETR x") << control;
    // 31 is the last control character before the blank; 127 in the next row stands apart from
    // that range and needs its own test.
    QTest::newRow("unit-separator") << QString(QChar(31)) + QStringLiteral("x") << control;
    QTest::newRow("delete") << QStringLiteral("x") + QString(QChar(127)) << control;
    // Half a surrogate pair is no character and has no valid UTF-8 form, so no file name can be
    // made from it.
    QTest::newRow("lone-high-surrogate") << QStringLiteral("a") + QChar(0xD83D) << notAName;
    // The override comes first in the string, but the slash decides the fault. The order of the
    // checks counts, not the position of the characters.
    QTest::newRow("separator-beats-disguise") << U(0x202E) + QStringLiteral("a/b") << notAName;

    // Names that could pass for other names: the bidirectional controls reorder what follows
    // ("invoice\u202Etxt.exe" shows as "invoiceexe.txt"), the invisible ones vanish, the
    // separators break the line.
    QTest::newRow("right-to-left-override")
        << QStringLiteral("invoice") + U(0x202E) + QStringLiteral("txt.exe") << disguising;
    QTest::newRow("left-to-right-embedding") << U(0x202A) + QStringLiteral("a") << disguising;
    QTest::newRow("pop-directional-formatting") << QStringLiteral("a") + U(0x202C) << disguising;
    QTest::newRow("left-to-right-isolate") << QStringLiteral("a") + U(0x2066) << disguising;
    QTest::newRow("pop-directional-isolate") << QStringLiteral("a") + U(0x2069) << disguising;
    QTest::newRow("right-to-left-mark") << QStringLiteral("a") + U(0x200F) << disguising;
    QTest::newRow("arabic-letter-mark") << QStringLiteral("a") + U(0x061C) << disguising;
    QTest::newRow("zero-width-space") << QStringLiteral("pay") + U(0x200B) + "pal" << disguising;
    QTest::newRow("zero-width-joiner") << QStringLiteral("a") + U(0x200D) + "b" << disguising;
    QTest::newRow("word-joiner") << QStringLiteral("a") + U(0x2060) << disguising;
    QTest::newRow("byte-order-mark") << U(0xFEFF) + QStringLiteral("a.txt") << disguising;
    QTest::newRow("soft-hyphen") << QStringLiteral("pay") + U(0x00AD) + "pal" << disguising;
    // This character takes two UTF-16 units, so a check that looks at single units would see only
    // surrogates and miss it.
    QTest::newRow("tag-character") << QStringLiteral("a") + U(0xE0041) << disguising;
    QTest::newRow("line-separator") << QStringLiteral("a") + U(0x2028) + "b" << disguising;
    QTest::newRow("paragraph-separator") << QStringLiteral("a") + U(0x2029) + "b" << disguising;
    // Together with the separator row this settles that disguise is reported only when neither of
    // the other two faults is present.
    QTest::newRow("control-beats-disguise") << U(0x202E) + QStringLiteral("\n") << control;

    // One byte more than the file system stores: refused before anything is fetched.
    QTest::newRow("256-bytes-ascii") << QString(256, QLatin1Char('a')) << tooLong;
    QTest::newRow("300-bytes-ascii") << QString(296, QLatin1Char('a')) + ".bin" << tooLong;
    QTest::newRow("258-bytes-three-byte") << Repeated(QString::fromUtf8("日"), 86) << tooLong;
    // 64 * 4 = 256 bytes, one emoji more than fits, in only 128 UTF-16 units.
    QTest::newRow("256-bytes-four-byte") << Repeated(QString::fromUtf8("😀"), 64) << tooLong;
    // 253 + 2 + 1 = 256 bytes, but exactly 255 UTF-16 units. A limit applied to the units would
    // let this name through.
    QTest::newRow("256-bytes-mixed")
        << QString(253, QLatin1Char('a')) + QString::fromUtf8("ä") + "b" << tooLong;
}

// The three functions must agree: no local name, the expected fault, and a message that is not
// empty.
void TestLocalName::refused() {
    QFETCH(QString, name);
    QFETCH(LocalNameFault, fault);
    QCOMPARE(LocalNameFor(name), std::nullopt);
    QCOMPARE(CheckLocalName(name), fault);
    QVERIFY(!LocalNameRefusal(name).isEmpty());
}

// The message names the file as it can be read and says what is wrong with it.
void TestLocalName::refusalSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // The message starts with the name as VisibleName shows it, so a plain name appears unchanged
    // and a line feed appears as its code.
    QTest::newRow("slash") << "a/b"
                           << "a/b cannot be stored: it is no file name inside the local folder.";
    QTest::newRow("line-feed") << "a\nb"
                               << QString::fromUtf8(
                                      "a\u2039U+000A\u203Ab cannot be stored: it "
                                      "is no file name inside the local folder.");
    QTest::newRow("override") << QStringLiteral("x") + U(0x202E) + "y"
                              << QString::fromUtf8(
                                     "x\u2039U+202E\u203Ay cannot be stored: its name holds "
                                     "characters that hide or reorder its text, so it could pass "
                                     "for another name.");
    // The name is 2 + 254 = 256 bytes long. Its "%2" looks like a place marker of QString::arg and
    // has to survive the building of the message, which also fills in the byte count.
    QTest::newRow("too-long-with-percent")
        << QStringLiteral("%2") + QString(254, QLatin1Char('b'))
        << QStringLiteral("%2") + QString(254, QLatin1Char('b')) +
               " cannot be stored: its name takes 256 bytes, "
               "and the local file system holds names of at "
               "most 255.";
    // A name without fault gives an empty message, so an empty result can be read as "nothing to
    // refuse".
    QTest::newRow("fine") << "a.txt" << QString();
}

void TestLocalName::refusalSaysWhy() {
    QFETCH(QString, name);
    // QTEST compares with the column of that name in the current row, so the expected text needs
    // no QFETCH.
    QTEST(LocalNameRefusal(name), "message");
}

void TestLocalName::visibleName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString open = QString::fromUtf8("\u2039");
    const QString close = QString::fromUtf8("\u203A");
    // Builds the visible form of a character, for example U+202E between the two angle marks. The
    // code is written in capitals with at least four digits.
    auto esc = [&](const char* hex) { return open + "U+" + QLatin1String(hex) + close; };
    QTest::newRow("plain") << "report.txt"
                           << "report.txt";
    QTest::newRow("letters-and-emoji")
        << QString::fromUtf8("Grüße_日本語_😀 ملف") << QString::fromUtf8("Grüße_日本語_😀 ملف");
    QTest::newRow("override") << QStringLiteral("invoice") + U(0x202E) + "txt.exe"
                              << "invoice" + esc("202E") + "txt.exe";
    QTest::newRow("isolates") << U(0x2066) + "a" + U(0x2069) << esc("2066") + "a" + esc("2069");
    QTest::newRow("zero-width-and-bom") << "a" + U(0x200B) + U(0xFEFF) + "b"
                                        << "a" + esc("200B") + esc("FEFF") + "b";
    QTest::newRow("separators") << "a" + U(0x2028) + U(0x2029) << "a" + esc("2028") + esc("2029");
    // The length of 4 keeps the trailing NUL in the string. The expected text follows the order of
    // the input, so carriage return (000D) comes before line feed (000A).
    QTest::newRow("tab-cr-lf-nul") << QString::fromLatin1("\t\r\n\0", 4)
                                   << esc("0009") + esc("000D") + esc("000A") + esc("0000");
    QTest::newRow("delete-and-c1") << QStringLiteral("\x7f") + QChar(0x85) + QChar(0x9B)
                                   << esc("007F") + esc("0085") + esc("009B");
    QTest::newRow("tag-beyond-bmp") << "a" + U(0xE0041) << "a" + esc("E0041");
    // The x and the reversed order keep the two halves from forming a pair. Each is then shown by
    // its own value instead of being dropped or replaced.
    QTest::newRow("lone-surrogates")
        << QString(QChar(0xDC00)) + "x" + QChar(0xD800) << esc("DC00") + "x" + esc("D800");
    // A name that spells an escape itself shows differently from the character it spells.
    QTest::newRow("spelled-escape") << "a" + esc("202E") + "b"
                                    << "a" + esc("2039") + "U+202E" + close + "b";
    // Only the opening mark is escaped. A closing mark alone cannot be mistaken for an escape, as
    // nothing opened one.
    QTest::newRow("closing-mark-alone") << "a" + close << "a" + close;
}

void TestLocalName::visibleName() {
    QFETCH(QString, name);
    QTEST(VisibleName(name), "shown");
}

void TestLocalName::targetPath_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/home/u/dl"
                           << "a.txt"
                           << "/home/u/dl/a.txt";
    // A slash at the end of the folder is not doubled.
    QTest::newRow("trailing-slash") << "/home/u/dl/"
                                    << "a.txt"
                                    << "/home/u/dl/a.txt";
    QTest::newRow("root") << "/"
                          << "a.txt"
                          << "/a.txt";
    // An empty folder means the current one. Putting a slash before the name here would point to
    // the root instead.
    QTest::newRow("current") << ""
                             << "a.txt"
                             << "a.txt";
    QTest::newRow("blanks") << "/tmp/my dir"
                            << "b c"
                            << "/tmp/my dir/b c";
}

void TestLocalName::targetPath() {
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QTEST(LocalTargetPath(directory, name), "path");
}

// A fixture of real folders: the working directory holding some of the work files (not all of
// them exist at every moment), another folder, links to both.
void TestLocalName::workFile_data() {
    QTest::addColumn<QString>("directory");  // relative to the fixture's root; "." the working dir
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("workFile");
    // Each work file name counts in the working directory even when the file does not exist yet.
    // The fixture leaves out at least FTPDATA.TMP, so a check that relied on existing files would
    // fail here.
    for (const QString& name : WorkFileNames()) {
        QTest::newRow(qPrintable(QStringLiteral("work-dir-") + name)) << "work" << name << true;
    }
    QTest::newRow("trailing-slash") << "work/"
                                    << "FTPLOG.TMP" << true;
    QTest::newRow("double-slash-and-dot") << "work//./"
                                          << "FTPCOMM.TMP" << true;
    // The folder has to be resolved before it is compared, since "work/sub/.." and "work" are the
    // same place under different texts.
    QTest::newRow("through-parent") << "work/sub/.."
                                    << "FTPDATA.TMP" << true;
    QTest::newRow("through-linked-folder") << "link-to-work"
                                           << "ftpalias.dat" << true;
    QTest::newRow("linked-folder-trailing-slash") << "link-to-work/"
                                                  << "FTPLOG.TMP" << true;
    // Here neither the folder nor the name gives the file away. The link has to be followed to its
    // target, FTPCOMM.TMP in the working directory.
    QTest::newRow("link-to-work-file") << "other"
                                       << "mine.txt" << true;
    // A hard link has no target to follow. It can be recognised only because both names lead to
    // the same file on disk.
    QTest::newRow("hard-link-to-work-file") << "other"
                                            << "hard.dat" << true;
    QTest::newRow("current-directory") << "."
                                       << "FTPLOG.TMP" << true;
    QTest::newRow("empty-is-current") << ""
                                      << "FTPCOMM.TMP" << true;
    // The temporary folder tells letter case apart, as Linux file systems do.
    QTest::newRow("other-case") << "work"
                                << "ftplog.tmp" << false;
    QTest::newRow("other-case-hotlist") << "work"
                                        << "FTPALIAS.DAT" << false;
    QTest::newRow("longer-name") << "work"
                                 << "FTPLOG.TMP.old" << false;
    QTest::newRow("trailing-blank") << "work"
                                    << "FTPDATA.TMP " << false;
    // The same name in another folder belongs to the user and is not a work file.
    QTest::newRow("other-folder") << "other"
                                  << "FTPLOG.TMP" << false;
    QTest::newRow("subfolder") << "work/sub"
                               << "ftpalias.dat" << false;
    // A folder that does not exist cannot be resolved, and the answer must then be no, without an
    // error.
    QTest::newRow("missing-folder") << "nowhere"
                                    << "FTPLOG.TMP" << false;
    QTest::newRow("user-file-in-work-dir") << "work"
                                           << "report.txt" << false;
}

void TestLocalName::workFile() {
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(bool, workFile);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir r(root.path());
    QVERIFY(r.mkpath(QStringLiteral("work/sub")));
    QVERIFY(r.mkpath(QStringLiteral("other")));
    const QString work = r.filePath(QStringLiteral("work"));
    // FTPDATA.TMP is left out on purpose: it is the work file that must be recognised without
    // being there.
    for (const char* existing : {"FTPLOG.TMP", "FTPCOMM.TMP", "ftpalias.dat", "report.txt"}) {
        QFile f(QDir(work).filePath(QLatin1String(existing)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QVERIFY(QFile::link(work, r.filePath(QStringLiteral("link-to-work"))));
    QVERIFY(QFile::link(QDir(work).filePath(QStringLiteral("FTPCOMM.TMP")),
                        r.filePath(QStringLiteral("other/mine.txt"))));
    // A hard link needs both names on one file system, which holds because both lie below the same
    // temporary folder.
    QCOMPARE(::link(QFile::encodeName(QDir(work).filePath(QStringLiteral("ftpalias.dat"))),
                    QFile::encodeName(r.filePath(QStringLiteral("other/hard.dat")))),
             0);
    // The working directory is named through the link, as a user may have started KESTO there.
    const QString workingDirectory = r.filePath(QStringLiteral("link-to-work"));

    // These rows leave out the working directory argument and make the fixture the current
    // directory of the process, because an empty folder or "." has a meaning only relative to
    // that.
    if (directory.isEmpty() || directory == QLatin1String(".")) {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        // The answer is stored and the old directory restored before comparing. A failing QCOMPARE
        // returns at once and would leave later rows in a folder that is deleted with the fixture.
        const bool found = IsWorkFile(directory, name);
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(found, workFile);
        return;
    }
    // QDir::filePath joins the parts without tidying them, so double slashes, dots and ".." reach
    // IsWorkFile as the row spells them.
    QCOMPARE(IsWorkFile(r.filePath(directory), name, workingDirectory), workFile);
}

void TestLocalName::workFileRefusalShowsName() {
    const QString message = WorkFileRefusal(QStringLiteral("FTPDATA.TMP"));
    QVERIFY(message.startsWith(QStringLiteral("FTPDATA.TMP is not transferred: ")));
    QVERIFY(message.contains(QStringLiteral("work files")));
    // The name goes into this message in its visible form too, so an override character cannot
    // reorder the text around it.
    QVERIFY(WorkFileRefusal(QStringLiteral("a") + QChar(0x202E))
                .startsWith(QStringLiteral("a") + QChar(0x2039) + QStringLiteral("U+202E")));
}

void TestLocalName::freeName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("free");
    // The number goes between the base name and the extension and starts at 1. Later rows with
    // nothing taken also expect (1), so the function never offers the plain name back.
    QTest::newRow("first") << "report.txt" << QStringList{"report.txt"} << "report (1).txt";
    QTest::newRow("next-free") << "report.txt"
                               << QStringList{"report.txt", "report (1).txt", "report (2).txt"}
                               << "report (3).txt";
    // Only the part after the last dot counts as extension, so the number lands after "a.tar".
    QTest::newRow("last-extension") << "a.tar.gz" << QStringList{} << "a.tar (1).gz";
    QTest::newRow("no-extension") << "README" << QStringList{} << "README (1)";
    // A leading dot marks a hidden file and starts no extension. Otherwise the result would be "
    // (1).profile".
    QTest::newRow("dot-file") << ".profile" << QStringList{} << ".profile (1)";
    // The percent signs must come through unchanged, as in the refusal message above.
    QTest::newRow("percent-in-name") << "%2 %3.txt" << QStringList{} << "%2 %3 (1).txt";
}

void TestLocalName::freeName() {
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, free);
    // The function asks about each candidate through the callback, so it needs no knowledge of
    // folders and the test can answer from a list.
    QCOMPARE(kesto::FreeName(name, [&taken](const QString& n) { return taken.contains(n); }), free);
    // Every name taken: none is offered.
    QCOMPARE(kesto::FreeName(name, [](const QString&) { return true; }), QString());
}

// No application object is created, as nothing here needs an event loop. The moc output is
// included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_APPLESS_MAIN(TestLocalName)
#include "tst_localname.moc"
