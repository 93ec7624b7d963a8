/*
 * Checks the hotlist file format in both directions: a first line with the number of sites, then
 * five items per site for name, host, user, password and starting directory. Small helpers build
 * site lists and file bytes, so that the table rows stay readable. Writing is strict and always
 * leaves the password empty, while reading accepts looser, hand-edited files. A damaged file is
 * reported as malformed but still yields the sites read before the damage. The field check covers
 * the characters a site may not contain.
 */
#include <QtTest>

#include "rules/HotlistFormat.h"

using kesto::CheckSiteFields;
using kesto::FormatHotlist;
using kesto::ParseHotlist;
using kesto::SiteRecord;

namespace {

// Sites as a flat list of their fields, five per site, so a table row can state them plainly.
QStringList Flatten(const QVector<SiteRecord>& sites) {
    // The order of the fields has to match the one in Sites(), since the rows are compared by
    // position.
    QStringList out;
    for (const SiteRecord& s : sites) {
        out << s.name << s.host << s.user << s.password << s.startDir;
    }
    return out;
}

// The reverse of Flatten(). The loop takes whole groups of five, so an empty list gives no sites
// and fields left over at the end are dropped.
QVector<SiteRecord> Sites(const QStringList& flat) {
    QVector<SiteRecord> out;
    for (int i = 0; i + 4 < flat.size(); i += 5) {
        out.append(SiteRecord{flat[i], flat[i + 1], flat[i + 2], flat[i + 3], flat[i + 4]});
    }
    return out;
}

// Each line gets its CR LF, the last one too, as FormatHotlist is expected to write it.
QByteArray Lines(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// A file holding n well-formed sites named s1 .. sn.
QByteArray FileWith(int count, int sites) {
    // The announced count and the number of sites written are separate, so that a file can
    // announce more or fewer than it holds.
    QByteArray out = QByteArray::number(count) + "\r\n";
    for (int k = 1; k <= sites; ++k) {
        out += "\"s" + QByteArray::number(k) + "\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"/\"\r\n";
    }
    return out;
}

}  // namespace

class TestHotlistFormat : public QObject {
    Q_OBJECT
  private slots:
    void format_data();
    void format();
    void parse_data();
    void parse();
    void malformed_data();
    void malformed();
    void roundTripKeepsBytes();
    void checkFields_data();
    void checkFields();
};

// The first line is the count, then follow five quoted items per site, one to a line. An empty
// hotlist is just "0".
void TestHotlistFormat::format_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty-hotlist") << QStringList() << QByteArray("0\r\n");
    QTest::newRow("all-fields-empty")
        << QStringList{"", "", "", "", ""} << Lines({"1", "\"\"", "\"\"", "\"\"", "\"\"", "\"\""});
    // The site has a password, yet its line in the file is an empty pair of quotes.
    QTest::newRow("password-never-written")
        << QStringList{"work", "ftp.example.org", "anna", "s3cret", "/pub"}
        << Lines({"1", "\"work\"", "\"ftp.example.org\"", "\"anna\"", "\"\"", "\"/pub\""});
    QTest::newRow("commas-and-blanks")
        << QStringList{"a, b", "  host  ", "u,", "", " /x "}
        << Lines({"1", "\"a, b\"", "\"  host  \"", "\"u,\"", "\"\"", "\" /x \""});
    // Text is written as UTF-8: the one character U+00E4 becomes the two bytes C3 A4.
    QTest::newRow("utf8-and-ampersand")
        << QStringList{"K\u00e4se & Co", "h", "u", "", ""}
        << Lines({"1", "\"K\xc3\xa4se & Co\"", "\"h\"", "\"u\"", "\"\"", "\"\""});
}

void TestHotlistFormat::format() {
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, bytes);
    QCOMPARE(FormatHotlist(Sites(fields)), bytes);
}

void TestHotlistFormat::parse_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("empty-hotlist") << QByteArray("0\r\n") << QStringList();
    QTest::newRow("count-without-line-end") << QByteArray("0") << QStringList();
    // The count decides how much is read: with 0, even a complete-looking site after it is
    // ignored.
    QTest::newRow("zero-then-further-lines")
        << Lines({"0", "\"a\"", "\"b\"", "\"c\"", "\"\"", "\"e\""}) << QStringList();
    QTest::newRow("all-fields-empty")
        << Lines({"1", "\"\"", "\"\"", "\"\"", "\"\"", "\"\""}) << QStringList{"", "", "", "", ""};
    QTest::newRow("commas-and-blanks-inside-quotes")
        << Lines({"1", "\"a, b\"", "\"  host  \"", "\"u,\"", "\"\"", "\" /x \""})
        << QStringList{"a, b", "  host  ", "u,", "", " /x "};
    // Blanks in front of an item are skipped, whereas those inside quotes belong to the value, as
    // the row above shows.
    QTest::newRow("blanks-before-items")
        << Lines({"  1", "   \"n\"", "\t\"h\"", " \"u\"", " \"\"", "  \"d\""})
        << QStringList{"n", "h", "u", "", "d"};
    // Items are counted, not lines: three on the first line and two on the second make one site.
    QTest::newRow("comma-separates-items-on-a-line")
        << Lines({"1", "\"n\",\"h\", \"u\"", "\"\",\"d\""}) << QStringList{"n", "h", "u", "", "d"};
    // An empty line is an item of its own, here the empty password. Skipping it would shift the
    // directory into the password field.
    QTest::newRow("unquoted-items") << Lines({"1", "name,host", "user", "", "/pub"})
                                    << QStringList{"name", "host", "user", "", "/pub"};
    QTest::newRow("quoted-count") << Lines({"\"1\"", "\"n\"", "\"h\"", "\"u\"", "\"\"", "\"d\""})
                                  << QStringList{"n", "h", "u", "", "d"};
    // A password that someone typed into the file is read, although FormatHotlist would not write
    // it back.
    QTest::newRow("hand-written-password")
        << Lines({"1", "\"n\"", "\"h\"", "\"u\"", "\"pw, with comma\"", "\"\""})
        << QStringList{"n", "h", "u", "pw, with comma", ""};
    QTest::newRow("lf-line-ends") << QByteArray("1\n\"n\"\n\"h\"\n\"u\"\n\"\"\n\"d\"\n")
                                  << QStringList{"n", "h", "u", "", "d"};
    QTest::newRow("text-after-closing-quote-dropped")
        << Lines({"1", "\"n\" x", "\"h\"", "\"u\"", "\"\"", "\"d\""})
        << QStringList{"n", "h", "u", "", "d"};
    // A missing closing quote costs no more than its own line; the next item is not swallowed.
    QTest::newRow("open-quote-ends-at-line-end")
        << Lines({"1", "\"n", "\"h\"", "\"u\"", "\"\"", "\"d\""})
        << QStringList{"n", "h", "u", "", "d"};
    QTest::newRow("utf8") << Lines({"1", "\"K\xc3\xa4se\"", "\"h\"", "\"u\"", "\"\"", "\"\""})
                          << QStringList{"K\u00e4se", "h", "u", "", ""};
    // The three bytes of the mark have to be skipped before the count, or "1" would not be read as
    // a number.
    QTest::newRow("byte-order-mark")
        << QByteArray("\xef\xbb\xbf") + Lines({"1", "\"n\"", "\"h\"", "\"u\"", "\"\"", "\"d\""})
        << QStringList{"n", "h", "u", "", "d"};
    QTest::newRow("anything-after-last-site-ignored")
        << Lines({"1", "\"n\"", "\"h\"", "\"u\"", "\"\"", "\"d\"", "\"stray\"", "junk"})
        << QStringList{"n", "h", "u", "", "d"};
    // Sites are kept in file order, with no merging of equal names and no folding of case.
    QTest::newRow("same-name-twice-and-case")
        << Lines({"3", "\"a\"", "\"1\"", "\"\"", "\"\"", "\"\"", "\"a\"", "\"2\"", "\"\"", "\"\"",
                  "\"\"", "\"A\"", "\"3\"", "\"\"", "\"\"", "\"\""})
        << QStringList{"a", "1", "", "", "", "a", "2", "", "", "", "A", "3", "", "", ""};
}

// The malformed flag is checked first, so that a failure shows the parser's reason instead of a
// difference between lists.
void TestHotlistFormat::parse() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, fields);
    const auto result = ParseHotlist(bytes);
    QVERIFY2(!result.malformed, qPrintable(result.reason));
    QCOMPARE(Flatten(result.sites), fields);
}

void TestHotlistFormat::malformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("empty-file") << QByteArray() << 0 << "empty";
    // mid(3) cuts off the three bytes "2\r\n", so the sites are sound and only the count is wrong.
    // Nothing is loaded without a usable count.
    QTest::newRow("count-not-a-number") << "two\r\n" + FileWith(2, 2).mid(3) << 0 << "\"two\"";
    QTest::newRow("count-with-letters") << "2x\r\n" + FileWith(2, 2).mid(3) << 0 << "\"2x\"";
    QTest::newRow("negative-count") << QByteArray("-1\r\n") << 0 << "not a number";
    // The limit is 100 sites: of the 101 here the first 100 are loaded, and the file is still
    // reported as malformed.
    QTest::newRow("count-above-limit") << FileWith(101, 101) << 100 << "more than 100";
    // Replaces the digit "0" by a count that does not fit 32 bits. It is treated as too large, not
    // as no number, so the three sites present are loaded.
    QTest::newRow("count-far-above-limit")
        << FileWith(0, 3).replace(0, 1, "99999999999") << 3 << "more than 100";
    QTest::newRow("fewer-sites-than-announced") << FileWith(3, 2) << 2 << "holds only 2";
    // The last 10 bytes are the directory line (5), the password line (4) and the line feed after
    // the user. The second site is left with three of its five items and is dropped whole.
    QTest::newRow("last-site-cut-short")
        << FileWith(2, 2).left(FileWith(2, 2).size() - 10) << 1 << "holds only 1";
}

// The number of sites is compared before the loop, which would otherwise index past the end of a
// list that is too short.
void TestHotlistFormat::malformed() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, loaded);
    QFETCH(QString, reasonPart);
    const auto result = ParseHotlist(bytes);
    QVERIFY(result.malformed);
    QVERIFY2(result.reason.contains(reasonPart), qPrintable(result.reason));
    QCOMPARE(result.sites.size(), loaded);
    for (int k = 0; k < loaded; ++k) {
        QCOMPARE(result.sites[k].name, QStringLiteral("s%1").arg(k + 1));
        QCOMPARE(result.sites[k].startDir, QStringLiteral("/"));
    }
}

// Only a file in the form that FormatHotlist writes can come back byte for byte, so the passwords
// are empty here. The 16 line ends are the count plus three sites of five items.
void TestHotlistFormat::roundTripKeepsBytes() {
    const QByteArray file =
        Lines({"3", "\"zeta\"", "\"10.0.0.1\"", "\"anonymous\"", "\"\"", "\"\"", "\"a, b\"",
               "\" ftp.example.org \"", "\"u\"", "\"\"", "\"/pub/x y\"", "\"&Work\"", "\"h:2121\"",
               "\"\"", "\"\"", "\"/\""});
    QCOMPARE(file.count("\r\n"), 16);
    const auto read = ParseHotlist(file);
    QVERIFY(!read.malformed);
    QCOMPARE(read.sites.size(), 3);
    QCOMPARE(FormatHotlist(read.sites), file);
}

// An empty message means that the site can be stored; otherwise the message names the field at
// fault. A quote would end a quoted item early, and a line break would split it over two lines.
void TestHotlistFormat::checkFields_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("plain") << QStringList{"a", "h", "u", "p", "/d"} << QString();
    QTest::newRow("all-empty") << QStringList{"", "", "", "", ""} << QString();
    QTest::newRow("comma-and-ampersand") << QStringList{"a, &b", "h", "u", "p,", ""} << QString();
    QTest::newRow("quote-in-name") << QStringList{"a\"b", "h", "u", "", ""} << "Site Name";
    QTest::newRow("quote-in-dir") << QStringList{"a", "h", "u", "", "/\""} << "Starting Dir";
    // The password is never written to the file: any character a server takes will do.
    QTest::newRow("quote-in-password") << QStringList{"a", "h", "u", "p\"w\"", ""} << QString();
    QTest::newRow("cr-in-user") << QStringList{"a", "h", "u\r", "", ""} << "User Name";
    QTest::newRow("lf-in-host") << QStringList{"a", "h\nPASS x", "u", "", ""} << "Host Address";
    // The freedom of the password ends at NUL. It is built from a QChar because a literal would
    // end there and leave the field empty.
    QTest::newRow("nul-in-password")
        << QStringList{"a", "h", "u", QString(QChar(0)), ""} << "Password";
}

void TestHotlistFormat::checkFields() {
    QFETCH(QStringList, fields);
    QFETCH(QString, messagePart);
    const QString message = CheckSiteFields(Sites(fields).first());
    // The empty case needs its own branch: any message contains the empty string, so the check
    // below would pass even when a good site is refused.
    if (messagePart.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
    } else {
        QVERIFY2(message.contains(messagePart), qPrintable(message));
    }
}

QTEST_APPLESS_MAIN(TestHotlistFormat)
#include "tst_hotlistformat.moc"
