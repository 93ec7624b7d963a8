/*
 * Checks how one line of a machine-readable FTP listing (MLSD or MLST) becomes a ListingEntry,
 * with the raw perm and unique facts returned beside it in MachineFacts. lines() takes
 * hand-written rows and feeds a single line to InterpretMachineListingLine() at a time.
 * realServers() instead sends whole stored answers through a ListingLineReader, which calls back
 * with the lines, and compares the entries, written out as text, with a sorted list. In both, a
 * line that yields no entry is recognised by the kind EntryNone.
 */
#include <QtTest>

#include "rules/ListingLine.h"
#include "rules/MachineListing.h"
#include "support/TestSupport.h"

using kesto::EntryDirectory;
using kesto::EntryFile;
using kesto::EntryLink;
using kesto::EntryNone;
using kesto::InterpretMachineListingLine;
using kesto::ListingEntry;
using kesto::MachineFacts;
using kesto::NameEncoding;

namespace {

// Expected times are built in UTC, so the rows give the same result whatever time zone the test
// machine is set to. Left-out parts mean midnight: Utc(2027, 1, 1) is 2027-01-01 00:00:00.000.
QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// "kind|name|size|permissions|time", Latin-1 names marked with " (latin1)".
QString Written(const ListingEntry& e) {
    // Kinds other than folder and link fall through to "f", EntryNone included, so callers must
    // sort out EntryNone before they write an entry.
    const char* kind = e.kind == EntryDirectory ? "d" : e.kind == EntryLink ? "l" : "f";
    // The first arg() call fills %1 to %3 together, the next puts the size in %4, and the last
    // fills %5 and %6. A folder comes out as "d|shared|4096|rwxrwxr-x|2026-01-02T03:04:05Z".
    // ISODate drops milliseconds, and an invalid time leaves the last field empty.
    return QStringLiteral("%1|%2%3|%4|%5|%6")
        .arg(QLatin1String(kind), e.name,
             e.encoding == NameEncoding::Latin1 ? QStringLiteral(" (latin1)") : QString())
        .arg(e.size)
        .arg(e.permissions, e.modified.toString(Qt::ISODate));
}

}  // namespace

// Qt Test finds the private slots by name: lines_data() supplies the rows for lines(), and
// realServers_data() those for realServers(). A pair must keep the same stem, or the test loses
// its rows.
class TestMachineListing : public QObject {
    Q_OBJECT
  private slots:
    void lines_data();
    void lines();
    void realServers_data();
    void realServers();
};

// Lines as servers write them, and the shapes a careless reader gets wrong.
void TestMachineListing::lines_data() {
    // A row fills these columns by position, so the order and types of the values streamed with <<
    // must match the columns. The kind travels as an int, which is why rows cast the enumerators;
    // a bare "" arrives as an empty QString.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("permissions");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QString>("perm");
    QTest::addColumn<QByteArray>("unique");
    // The time that "modify=20260102030405" stands for, shared by many rows.
    const QDateTime when = Utc(2026, 1, 2, 3, 4, 5);
    // A default QDateTime is invalid. It is the expected value where the time fact is absent or
    // cannot be read.
    const QDateTime unknown;
    // Expects EntryNone and every other field empty, even where the line holds facts that read
    // well on their own. A refused line must not leave half its values behind, neither in the
    // entry nor in the facts.
    const auto nothing = [](const char* row, const QByteArray& line) {
        QTest::newRow(row) << line << int(EntryNone) << "" << qint64(0) << ""
                           << "" << QDateTime() << "" << QByteArray();
    };

    // Two different things are checked here: "perm" is the server's own fact, passed on as
    // written, while "permissions" is derived from the Unix mode. Without a mode fact it stays
    // empty.
    QTest::newRow("pyftpdlib-file")
        << QByteArray(
               "modify=20260102030405;perm=radfwMT;size=3;type=file;unique=fe00ga80033; "
               "notes.txt")
        << int(EntryFile) << "notes.txt" << qint64(3) << ""
        << "" << when << "radfwMT" << QByteArray("fe00ga80033");
    // The mode has Python's "0o" prefix. After it, 775 is read as octal: 7 gives rwx, 7 gives rwx
    // and 5 gives r-x.
    QTest::newRow("pyftpdlib-python-octal-mode")
        << QByteArray(
               "modify=20260102030405;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga800d5;"
               "unix.gid=0;unix.mode=0o775;unix.uid=0; shared")
        << int(EntryDirectory) << "shared" << qint64(4096) << ""
        << "rwxrwxr-x" << when << "eldfmMTcp" << QByteArray("fe00ga800d5");
    // "sizd" is not taken for the size, so the folder ends with 0 and not 4096. In 02775 the
    // leading 2 is the set-group-id bit, which turns the group's x into s: rwxrwsr-x.
    QTest::newRow("pureftpd-setgid-folder-sizd")
        << QByteArray(
               "type=dir;sizd=4096;modify=20260102030405;UNIX.mode=02775;UNIX.uid=0;"
               "UNIX.gid=0;unique=fe00ga80088; shared")
        << int(EntryDirectory) << "shared" << qint64(0) << ""
        << "rwxrwsr-x" << when << "" << QByteArray("fe00ga80088");
    // Nothing follows the colon of "slink:", so the entry is still a link but its target is empty.
    // The size=9 is dropped, since a link is expected to report 0.
    QTest::newRow("pureftpd-link-without-target")
        << QByteArray(
               "type=OS.unix=slink:;size=9;modify=20250714093000;UNIX.mode=0777;UNIX.uid=0;"
               "UNIX.gid=0;unique=fe00ga8008a; latest")
        << int(EntryLink) << "latest" << qint64(0) << ""
        << "rwxrwxrwx" << Utc(2025, 7, 14, 9, 30) << "" << QByteArray("fe00ga8008a");
    // This server spells the type "symlink" and not "slink:"; both must give EntryLink. The owner
    // and group facts are passed over, and the unique value keeps its upper case.
    QTest::newRow("proftpd-symlink")
        << QByteArray(
               "modify=20250714093000;perm=adfr;size=9;type=OS.unix=symlink;"
               "unique=FE00UA84002;UNIX.group=0;UNIX.groupname=nogroup;UNIX.mode=0777;"
               "UNIX.owner=0;UNIX.ownername=nobody; latest")
        << int(EntryLink) << "latest" << qint64(0) << ""
        << "rwxrwxrwx" << Utc(2025, 7, 14, 9, 30) << "adfr" << QByteArray("FE00UA84002");
    // The leading 1 of 01777 is the sticky bit, shown as t in place of the last x. The size is 0
    // here because no size fact is given at all.
    QTest::newRow("proftpd-sticky-folder-without-size")
        << QByteArray(
               "modify=20260102030405;perm=flcdmpe;type=dir;unique=FE00UA8400D;"
               "UNIX.mode=01777; tmp")
        << int(EntryDirectory) << "tmp" << qint64(0) << ""
        << "rwxrwxrwt" << when << "flcdmpe" << QByteArray("FE00UA8400D");
    // What follows "slink:" up to the semicolon is the target, slashes included.
    QTest::newRow("link-with-target")
        << QByteArray("type=OS.unix=slink:/etc/motd;modify=20260102030405; motd") << int(EntryLink)
        << "motd" << qint64(0) << "/etc/motd"
        << "" << when << "" << QByteArray();
    // The later type replaces the earlier one completely. The target read from the first must go
    // too, or a folder would carry a link's target.
    QTest::newRow("second-type-fact-stands-instead")
        << QByteArray("type=OS.unix=slink:/etc/motd;modify=20260102030405;type=dir; motd")
        << int(EntryDirectory) << "motd" << qint64(0) << ""
        << "" << when << "" << QByteArray();
    // Fact names and the value DIR are matched without regard to case, while the name "Pub" keeps
    // its capital.
    QTest::newRow("facts-in-any-case")
        << QByteArray("Type=DIR;Modify=20260102030405;Unix.Mode=0755; Pub") << int(EntryDirectory)
        << "Pub" << qint64(0) << ""
        << "rwxr-xr-x" << when << "" << QByteArray();
    QTest::newRow("no-facts-but-the-type")
        << QByteArray("type=file; x") << int(EntryFile) << "x" << qint64(0) << ""
        << "" << unknown << "" << QByteArray();
    // The blank ends the last fact just as a semicolon would. The size is 5 * 1024^3, more than 32
    // bits can hold.
    QTest::newRow("last-fact-without-semicolon")
        << QByteArray("size=5368709120;type=file x") << int(EntryFile) << "x"
        << qint64(5368709120LL) << ""
        << "" << unknown << "" << QByteArray();
    // The name is everything after the first blank: blanks, ";" and "=" are its own.
    QTest::newRow("name-with-semicolon-equals-blank")
        << QByteArray("type=file;size=1;modify=20260102030405; a;b=c d.txt") << int(EntryFile)
        << "a;b=c d.txt" << qint64(1) << ""
        << "" << when << "" << QByteArray();
    // Two blanks follow the facts: the first separates, the second is part of the name. Trimming
    // the name would make it point at another file.
    QTest::newRow("name-with-leading-blank")
        << QByteArray("type=file;size=1;modify=20260102030405;  lead") << int(EntryFile) << " lead"
        << qint64(1) << ""
        << "" << when << "" << QByteArray();
    // The bytes c3 a9 are one character in UTF-8, so the expected name has é and not two Latin-1
    // letters.
    QTest::newRow("name-utf8") << QByteArray("type=file;size=1; caf\xc3\xa9.txt") << int(EntryFile)
                               << QStringLiteral("café.txt") << qint64(1) << ""
                               << "" << unknown << "" << QByteArray();
    // Digits after the dot are a fraction of a second: .678 becomes 678 ms.
    QTest::newRow("time-with-fraction")
        << QByteArray("type=file;modify=20260102030405.678; f") << int(EntryFile) << "f"
        << qint64(0) << ""
        << "" << Utc(2026, 1, 2, 3, 4, 5, 678) << "" << QByteArray();
    // Seven digits are more than a QDateTime can keep; .1234567 comes down to 123 ms and the time
    // stays valid.
    QTest::newRow("time-with-long-fraction")
        << QByteArray("type=file;modify=20260102030405.1234567; f") << int(EntryFile) << "f"
        << qint64(0) << ""
        << "" << Utc(2026, 1, 2, 3, 4, 5, 123) << "" << QByteArray();
    // QTime has no second 60, so 23:59:60 on 31 December must be carried over by hand. It becomes
    // midnight of 1 January 2027 and not an unknown time.
    QTest::newRow("time-leap-second") << QByteArray("type=file;modify=20261231235960; f")
                                      << int(EntryFile) << "f" << qint64(0) << ""
                                      << "" << Utc(2027, 1, 1) << "" << QByteArray();
    // A full path is kept as the name; it is not cut down to "notes.txt".
    QTest::newRow("mlst-line-names-a-path")
        << QByteArray("modify=20260102030405;perm=adfr;size=3;type=file; /pub/notes.txt")
        << int(EntryFile) << "/pub/notes.txt" << qint64(3) << ""
        << "" << when << "adfr" << QByteArray();
    // Read all the same, without what cannot be read.
    QTest::newRow("time-cut-short")
        << QByteArray("type=file;modify=2026010203; f") << int(EntryFile) << "f" << qint64(0) << ""
        << "" << unknown << "" << QByteArray();
    // An impossible month makes the time unknown. It is not carried into the next year as the leap
    // second is.
    QTest::newRow("time-month-13") << QByteArray("type=file;modify=20261302030405; f")
                                   << int(EntryFile) << "f" << qint64(0) << ""
                                   << "" << unknown << "" << QByteArray();
    // The offset is neither applied nor cut off: with anything but a fraction after the seconds,
    // the time counts as unknown.
    QTest::newRow("time-in-a-zone") << QByteArray("type=file;modify=20260102030405+0100; f")
                                    << int(EntryFile) << "f" << qint64(0) << ""
                                    << "" << unknown << "" << QByteArray();
    // The number must be good to its end. "12k" gives 0 and not 12.
    QTest::newRow("size-not-a-number")
        << QByteArray("type=file;size=12k; f") << int(EntryFile) << "f" << qint64(0) << ""
        << "" << unknown << "" << QByteArray();
    // Twenty nines do not fit in a qint64; the size falls back to 0 and does not wrap or stick at
    // the maximum.
    QTest::newRow("size-beyond-64-bits") << QByteArray("type=file;size=99999999999999999999; f")
                                         << int(EntryFile) << "f" << qint64(0) << ""
                                         << "" << unknown << "" << QByteArray();
    // 9 and 8 are not octal digits, so the mode is dropped whole and no permissions are made from
    // the leading "06".
    QTest::newRow("mode-not-octal")
        << QByteArray("type=file;UNIX.mode=0698; f") << int(EntryFile) << "f" << qint64(0) << ""
        << "" << unknown << "" << QByteArray();
    // Nothing to show.
    nothing("current-folder", "type=cdir;sizd=4096;modify=20270103064133;UNIX.mode=0755; .");
    nothing("parent-folder", "type=pdir;sizd=4096;modify=20270103064133;UNIX.mode=0755; ..");
    nothing("current-folder-by-path", "type=cdir;perm=el; /pub");
    // The type alone would let this through as a folder; here it is the name "." that rules it
    // out.
    nothing("dot-named-folder", "type=dir; .");
    nothing("device", "type=OS.unix=chr-13/29;modify=20260102030405; tty0");
    nothing("other-os-type", "type=OS.z/OS=PDS; LIB");
    // The kind comes from the type fact. Without it the line is refused, though its name, size and
    // time can be read.
    nothing("no-type", "size=3;modify=20260102030405; notes.txt");
    // Without a blank there is no telling where the facts end, so "notes.txt" is not taken for the
    // name.
    nothing("no-blank", "type=file;size=3;notes.txt");
    nothing("empty-name", "type=file;size=3; ");
    // The line starts with the separating blank: the fact list is empty, and so there is no type
    // either.
    nothing("facts-left-out", " notes.txt");
    nothing("empty-line", "");
}

void TestMachineListing::lines() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, target);
    QFETCH(QString, permissions);
    QFETCH(QDateTime, modified);
    QFETCH(QString, perm);
    QFETCH(QByteArray, unique);
    // Whatever the entry held before is gone.
    ListingEntry entry{EntryFile, QStringLiteral("left over"), 77};
    // The entry and the facts start out full of old values, as when a caller reuses them. A row
    // without a mode then passes only if the permissions are cleared as well.
    entry.permissions = QStringLiteral("rwxrwxrwx");
    MachineFacts facts{QStringLiteral("old"), "old"};
    InterpretMachineListingLine(line, entry, &facts);
    // QCOMPARE leaves the function at the first mismatch, so a wrong kind is reported before the
    // fields that would differ because of it.
    QCOMPARE(entry.kind, kind);
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.size, size);
    QCOMPARE(entry.target, target);
    QCOMPARE(entry.permissions, permissions);
    QCOMPARE(entry.modified, modified);
    // Validity is compared on its own too, so that rows expecting an unknown time insist on an
    // invalid QDateTime.
    QCOMPARE(entry.modified.isValid(), modified.isValid());
    QCOMPARE(facts.perm, perm);
    QCOMPARE(facts.unique, unique);
}

// MLSD answers captured from Debian's pyftpdlib (its default facts, and with UNIX.mode asked for
// by OPTS MLST), pure-ftpd 1.0.50 and proftpd 1.3.8 on loopback, for one folder: files with blanks,
// ";" and "=" in their names, a leading blank, names in UTF-8 and in Latin-1, a sparse 5 GiB file,
// folders with set-group-id and sticky bits, links to a file, to a folder and to nothing.
// pyftpdlib follows links (and leaves the broken one out, and names with bytes that are not
// UTF-8 it writes with "?"); the others list them as links.
void TestMachineListing::realServers_data() {
    // The fixture is a file name under tests/rules/listings, and the entries have the form that
    // Written() produces. Their order here does not matter, since realServers() sorts both sides.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("entries");
    const QString at = QStringLiteral("2026-01-02T03:04:05Z");
    const QString old = QStringLiteral("2025-07-14T09:30:00Z");
    // The two bars after the size enclose empty permissions, as this answer has no mode fact.
    // "latest" and "publink" show the size and time of what they point at, because the server
    // followed them.
    QTest::newRow("pyftpdlib") << "mlsd-pyftpdlib.txt"
                               << QStringList{
                                      "d|shared|4096||" + at,   "f|latest|3||" + at,
                                      "f|café.txt|1||" + at,    "f|run.sh|10||" + at,
                                      "f|a;b=c d.txt|1||" + at, "f|big.img|5368709120||" + at,
                                      "f| lead|1||" + at,       "d|tmp|4096||" + at,
                                      "f|empty|0||" + at,       "f|notes.txt|3||" + at,
                                      "f|caf?.txt|1||" + at,    "f|my file.txt|1||" + at,
                                      "d|pub|4096||" + at,      "d|publink|4096||" + at};
    // With the mode present the permissions are filled in. "shared" and "tmp" show plain x where
    // the other servers' rows have s and t.
    QTest::newRow("pyftpdlib-unix-mode")
        << "mlsd-pyftpdlib-unix-mode.txt"
        << QStringList{"d|shared|4096|rwxrwxr-x|" + at,   "f|latest|3|rw-r--r--|" + at,
                       "f|café.txt|1|rw-r--r--|" + at,    "f|run.sh|10|rwxr-xr-x|" + at,
                       "f|a;b=c d.txt|1|rw-r--r--|" + at, "f|big.img|5368709120|rw-r--r--|" + at,
                       "f| lead|1|rw-r--r--|" + at,       "d|tmp|4096|rwxrwxrwx|" + at,
                       "f|empty|0|rw-r--r--|" + at,       "f|notes.txt|3|rw-r--r--|" + at,
                       "f|caf?.txt|1|rw-r--r--|" + at,    "f|my file.txt|1|rw-------|" + at,
                       "d|pub|4096|rwxr-xr-x|" + at,      "d|publink|4096|rwxr-xr-x|" + at};
    // Shared by the two servers that list links as links. Links and folders have size 0 here, and
    // a link has its own older time, not that of its target.
    const QStringList linked{"d|shared|0|rwxrwsr-x|" + at,
                             "l|latest|0|rwxrwxrwx|" + old,
                             "f|café.txt|1|rw-r--r--|" + at,
                             "f|run.sh|10|rwxr-xr-x|" + at,
                             "f|a;b=c d.txt|1|rw-r--r--|" + at,
                             "f|big.img|5368709120|rw-r--r--|" + at,
                             "f| lead|1|rw-r--r--|" + at,
                             "d|tmp|0|rwxrwxrwt|" + at,
                             "f|empty|0|rw-r--r--|" + at,
                             "f|notes.txt|3|rw-r--r--|" + at,
                             "f|café.txt (latin1)|1|rw-r--r--|" + at,
                             "f|my file.txt|1|rw-------|" + at,
                             "d|pub|0|rwxr-xr-x|" + at,
                             "l|publink|0|rwxrwxrwx|" + old};
    // The row extends a copy, because << appends in place and the plain list is needed again for
    // the next row. The last two string literals join into one entry.
    QTest::newRow("pureftpd") << "mlsd-pureftpd.txt"
                              << (QStringList(linked) << "l|broken|0|rwxrwxrwx|" + old
                                                      << "d|incoming|0|rwxrwxrwx|"
                                                         "2027-01-03T06:41:33Z");
    QTest::newRow("proftpd") << "mlsd-proftpd.txt" << linked;
}

void TestMachineListing::realServers() {
    QFETCH(QString, fixture);
    QFETCH(QStringList, entries);
    const QByteArray data =
        kesto::test::ReadAll(kesto::test::SourceDir() + "/tests/rules/listings/" + fixture);
    // Stops here on an empty fixture, which would otherwise show up as a confusing list of missing
    // entries.
    QVERIFY(!data.isEmpty());
    QStringList got;
    kesto::ListingLineReader reader;
    // A failing QCOMPARE in this lambda returns from the lambda and not from realServers(). The
    // failure is still recorded, but the remaining lines are read as well.
    const auto line = [&got](QByteArrayView bytes) {
        ListingEntry entry;
        InterpretMachineListingLine(bytes, entry);
        if (entry.kind != EntryNone) {
            got << Written(entry);
            // Every name goes back to the server in the bytes it came in.
            QCOMPARE(entry.nameBytes(), bytes.sliced(bytes.indexOf(' ') + 1).toByteArray());
        }
    };
    // finishLines() must come after the data is fed and before the comparison, with the same
    // callback, so that a line it still delivers is counted.
    reader.feedLines(data, line);
    reader.finishLines(line);
    // Servers list a folder in their own order, so both lists are sorted first. Sorting keeps
    // duplicates, so an entry reported twice still fails.
    got.sort();
    entries.sort();
    QCOMPARE(got, entries);
}

// Runs the tests without creating an application object. The .moc file included after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestMachineListing)
#include "tst_machinelisting.moc"
