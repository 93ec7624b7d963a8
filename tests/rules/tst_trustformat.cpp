/*
 * Table-driven checks of the rules for the file of remembered certificates: parsing it, writing it
 * back, looking a server up, remembering one and showing a fingerprint. The *_data slots fill the
 * rows that the slot of the same name then fetches one by one. Results are flattened to lines of
 * text by Entries() and to line numbers by ProblemLines(), so a row states what it expects as
 * plain lists and a failure prints readably. parse() goes beyond its row: it writes the result out
 * and parses it again, so a row added there also tests the writer. The tests touch no file and no
 * network; the bytes are built in memory.
 */
#include <QtTest>

#include "rules/TrustFormat.h"

using kesto::CanWritePlain;
using kesto::CanWriteTrusted;
using kesto::FindTrusted;
using kesto::FormatFingerprint;
using kesto::FormatTrustFile;
using kesto::ParseTrustFile;
using kesto::PlainServer;
using kesto::RememberTrusted;
using kesto::RewriteKeepsEveryLine;
using kesto::TrustedCertificate;
using kesto::TrustParseResult;

namespace {

// 64 digits, so 32 bytes, the length of a SHA-256 digest. Both constants must stay in lower case:
// the expected lines are compared with toHex(), which gives lower-case digits.
const QByteArray kHexA("3f2a000102030405060708090a0b0c0d0e0f101112131415161718191a1b1cff");
const QByteArray kHexB("9b07ffeeddccbbaa99887766554433221100112233445566778899aabbccdd01");

// The entries keep their order in the list, so comparing two results also compares the order. The
// digest is turned back into hex, which is why upper-case or colon-separated input ends up looking
// the same here.
QStringList Entries(const QList<TrustedCertificate>& entries) {
    QStringList out;
    for (const TrustedCertificate& e : entries) {
        out << QStringLiteral("%1 %2 %3")
                   .arg(e.host)
                   .arg(e.port)
                   .arg(QString::fromLatin1(e.sha256.toHex()));
    }
    return out;
}

// The certificates, then the servers used without encryption ("host port plain").
QStringList Entries(const TrustParseResult& r) {
    // Certificates come first here wherever their lines stood in the file, so a row cannot check
    // the order of a certificate relative to a plain server, only the order within each kind.
    QStringList out = Entries(r.entries);
    for (const PlainServer& p : r.plain) {
        out << QStringLiteral("%1 %2 plain").arg(p.host).arg(p.port);
    }
    return out;
}

// Line numbers count from 1 and include good lines: in the row "malformed-among-good" the bad line
// is the second of three, and the list is {2}.
QList<int> ProblemLines(const TrustParseResult& r) {
    QList<int> out;
    for (const auto& p : r.problems) {
        out << p.line;
    }
    return out;
}

// fromHex() turns two digits into one byte and does not check the length, so a shortened hex text
// makes an entry with a shortened digest. The row "short-digest" of writable_data() builds on
// that.
TrustedCertificate Entry(const QString& host, quint16 port, const QByteArray& hex) {
    return {host, port, QByteArray::fromHex(hex)};
}

}  // namespace

// One slot, or one pair of data and test slots, for each rule. The slots share no members, so they
// can run alone or in another order.
class TestTrustFormat : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void lookup_data();
    void lookup();
    void writable_data();
    void writable();
    void rememberReplaces();
    void fingerprint();
    void rewriteKeepsEveryLine_data();
    void rewriteKeepsEveryLine();
};

// A row is the file's bytes, the lines expected from Entries() and the numbers of the lines
// refused. A row with a refused line still lists what the other lines must give.
void TestTrustFormat::parse_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<int>>("problemLines");
    const QString a = QString::fromLatin1(kHexA);
    const QString b = QString::fromLatin1(kHexB);

    QTest::newRow("empty") << QByteArray() << QStringList{} << QList<int>{};
    QTest::newRow("name") << "ftp.example.org:21 " + kHexA + "\n"
                          << QStringList{"ftp.example.org 21 " + a} << QList<int>{};
    QTest::newRow("v4-and-v6") << "127.0.0.1:990 " + kHexA + "\n[::1]:2121 " + kHexB + "\n"
                               << QStringList{"127.0.0.1 990 " + a, "::1 2121 " + b}
                               << QList<int>{};
    QTest::newRow("v6-zone") << "[fe80::1%eth0]:21 " + kHexA + "\n"
                             << QStringList{"fe80::1%eth0 21 " + a} << QList<int>{};
    // The expected digest is the lower-case text although the file holds upper case: the case of
    // the digits must not make a different certificate.
    QTest::newRow("upper-case-digest") << "host:21 " + kHexA.toUpper() + "\n"
                                       << QStringList{"host 21 " + a} << QList<int>{};
    // Builds the form a fingerprint is shown in, 3F:2A:00 and so on, by going through the bytes. A
    // user can thus paste a shown fingerprint into the file.
    QTest::newRow("colon-pairs") << "host:21 " + QByteArray::fromHex(kHexA).toHex(':').toUpper() +
                                        "\n"
                                 << QStringList{"host 21 " + a} << QList<int>{};
    QTest::newRow("crlf-tabs-and-blanks") << "  host:21\t\t" + kHexA + "  \r\n"
                                          << QStringList{"host 21 " + a} << QList<int>{};
    QTest::newRow("no-final-line-end")
        << "host:21 " + kHexA << QStringList{"host 21 " + a} << QList<int>{};
    QTest::newRow("comments-and-blank-lines")
        << "# remembered\n\n   \n#host:22 " + kHexB + "\nhost:21 " + kHexA + "\n"
        << QStringList{"host 21 " + a} << QList<int>{};
    // Three lines give two entries. The second line matches the first without regard to case, so
    // its digest (b) replaces a, while the place and the spelling "host" of the first line stay.
    // The third has another port and is an entry of its own.
    QTest::newRow("later-line-replaces")
        << "host:21 " + kHexA + "\nHOST:21 " + kHexB + "\nhost:2121 " + kHexA + "\n"
        << QStringList{"host 21 " + b, "host 2121 " + a} << QList<int>{};
    // The literal is cut after \xbc because a hex escape takes as many hex digits as follow; the
    // "c" of "cher" would otherwise become part of the escape.
    QTest::newRow("utf8-name") << QByteArray(
                                      "b\xc3\xbc"
                                      "cher.example:21 ") +
                                      kHexA + "\n"
                               << QStringList{QStringLiteral("bücher.example 21 ") + a}
                               << QList<int>{};

    // Malformed lines are reported by number and left out; the rest still counts.
    QTest::newRow("malformed-among-good")
        << "host:21 " + kHexA + "\nnot a line at all\nhost2:21 " + kHexB + "\n"
        << QStringList{"host 21 " + a, "host2 21 " + b} << QList<int>{2};
    QTest::newRow("no-port") << "host " + kHexA + "\n" << QStringList{} << QList<int>{1};
    QTest::newRow("port-zero") << "host:0 " + kHexA + "\n" << QStringList{} << QList<int>{1};
    // One above 65535, the largest port. Cut down to 16 bits it would become 0, so the range has
    // to be checked before the number is narrowed.
    QTest::newRow("port-too-big") << "host:65536 " + kHexA + "\n" << QStringList{} << QList<int>{1};
    // Without brackets the text cannot be split with certainty: "::1:21" is also a valid IPv6
    // address by itself.
    QTest::newRow("v6-without-brackets") << "::1:21 " + kHexA + "\n"
                                         << QStringList{} << QList<int>{1};
    QTest::newRow("v6-brackets-no-port") << "[::1] " + kHexA + "\n"
                                         << QStringList{} << QList<int>{1};
    QTest::newRow("v6-bad-address") << "[::g]:21 " + kHexA + "\n" << QStringList{} << QList<int>{1};
    QTest::newRow("scheme") << "ftps://host:990 " + kHexA + "\n" << QStringList{} << QList<int>{1};
    QTest::newRow("sftp-scheme") << "sftp://host:22 " + kHexA + "\n"
                                 << QStringList{} << QList<int>{1};
    QTest::newRow("colon-in-name") << "a:b:21 " + kHexA + "\n" << QStringList{} << QList<int>{1};
    // chopped(2) takes off two digits, leaving 31 whole bytes; the next row adds one byte to make
    // 33. Only the exact length passes.
    QTest::newRow("digest-short") << "host:21 " + kHexA.chopped(2) + "\n"
                                  << QStringList{} << QList<int>{1};
    QTest::newRow("digest-long") << "host:21 " + kHexA + "00\n" << QStringList{} << QList<int>{1};
    // One digit is exchanged for "g", so the length is still 64 and only the check of the digits
    // can refuse the line. QByteArray::fromHex() alone would skip such a character.
    QTest::newRow("digest-not-hex") << "host:21 " + kHexA.chopped(1) + "g\n"
                                    << QStringList{} << QList<int>{1};
    QTest::newRow("digest-bad-separator")
        << "host:21 " + QByteArray::fromHex(kHexA).toHex('-') + "\n"
        << QStringList{} << QList<int>{1};
    // 40 digits make 20 bytes, the length of a SHA-1 digest. It is valid hex, so it must fall to
    // the length check.
    QTest::newRow("sha1-length") << QByteArray("host:21 ") + QByteArray(40, 'a') + "\n"
                                 << QStringList{} << QList<int>{1};
    QTest::newRow("three-fields") << "host:21 " + kHexA + " extra\n"
                                  << QStringList{} << QList<int>{1};
    QTest::newRow("only-host") << QByteArray("host:21\n") << QStringList{} << QList<int>{1};
    QTest::newRow("control-character") << "ho\x01st:21 " + kHexA + "\n"
                                       << QStringList{} << QList<int>{1};
    // The length 9 is given because the text holds a NUL: ho, NUL, st, colon, 21 and the blank.
    // Without it QByteArray would stop at the NUL and the row would test "ho" instead.
    QTest::newRow("nul-inside") << QByteArray("ho\0st:21 ", 9) + kHexA + "\n"
                                << QStringList{} << QList<int>{1};
    QTest::newRow("lone-cr-is-no-line-end") << "host:21 " + kHexA + "\rhost2:21 " + kHexB + "\n"
                                            << QStringList{} << QList<int>{1};
    // Servers the user chose to use without encryption.
    QTest::newRow("plain-server") << QByteArray("old.example.org:21 plain\n")
                                  << QStringList{"old.example.org 21 plain"} << QList<int>{};
    QTest::newRow("plain-beside-certificate")
        << "host:21 " + kHexA + "\n[::1]:2121 plain\n"
        << QStringList{"host 21 " + a, "::1 2121 plain"} << QList<int>{};
    // As with certificates, the name is compared without regard to case and the first spelling is
    // the one that stays.
    QTest::newRow("plain-twice-kept-once") << QByteArray("old:21 plain\nOLD:21 plain\n")
                                           << QStringList{"old 21 plain"} << QList<int>{};
    QTest::newRow("plain-other-port-apart")
        << QByteArray("old:21 plain\nold:2121 plain\n")
        << QStringList{"old 21 plain", "old 2121 plain"} << QList<int>{};
    // Only the word "plain" in the digest's place allows a server without encryption. Another word
    // must be reported, not taken as consent.
    QTest::newRow("other-word-than-plain")
        << QByteArray("host:21 clear\n") << QStringList{} << QList<int>{1};
    QTest::newRow("plain-without-port")
        << QByteArray("host plain\n") << QStringList{} << QList<int>{1};
}

// Runs one row through the parser, then through writer and parser again. The second half has no
// column of its own: it must hold for whatever the row's file gave, also when that is nothing.
void TestTrustFormat::parse() {
    QFETCH(QByteArray, file);
    const TrustParseResult r = ParseTrustFile(file);
    QTEST(Entries(r), "entries");
    QTEST(ProblemLines(r), "problemLines");
    for (const auto& p : r.problems) {
        // The wording is left free, but a refused line must come with a reason to show.
        QVERIFY(!p.reason.isEmpty());
    }
    // What was read is written again and reads back the same.
    for (const TrustedCertificate& e : r.entries) {
        // What the parser accepts, the writer must accept too; otherwise an entry read from the
        // file could not be kept at the next write.
        QVERIFY(CanWriteTrusted(e));
    }
    for (const PlainServer& p : r.plain) {
        QVERIFY(CanWritePlain(p));
    }
    const QByteArray written = FormatTrustFile(r.entries, r.plain);
    const TrustParseResult again = ParseTrustFile(written);
    QCOMPARE(Entries(again), Entries(r));
    QVERIFY(again.problems.isEmpty());
    // Writing what was read back gives the same bytes, so repeated rewrites do not change the file
    // any further.
    QCOMPARE(FormatTrustFile(again.entries, again.plain), written);
}

// The rows are looked up in the three entries that lookup() builds. An empty digest stands for
// "must not be found".
void TestTrustFormat::lookup_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("hex");  // empty: not remembered
    QTest::newRow("exact") << "ftp.example.org" << 21 << kHexA;
    QTest::newRow("name-other-case") << "FTP.Example.ORG" << 21 << kHexA;
    QTest::newRow("other-port") << "ftp.example.org" << 990 << QByteArray();
    QTest::newRow("other-name") << "ftp2.example.org" << 21 << QByteArray();
    // No entry holds this address, and a lookup must not match it to a name: a certificate is
    // remembered for the host as it was given.
    QTest::newRow("address-is-not-the-name") << "192.0.2.7" << 21 << QByteArray();
    // The long spelling of ::1. It must find the entry "::1", so IPv6 addresses are compared by
    // value and not as text.
    QTest::newRow("v6-same-value") << "0:0:0:0:0:0:0:1" << 2121 << kHexB;
    QTest::newRow("v6-other-port") << "::1" << 21 << QByteArray();
    // The zone belongs to the address: fe80::1 on eth1 may be another machine than fe80::1 on
    // eth0. The row after it shows that the case of the address does not matter.
    QTest::newRow("v6-zone-differs") << "fe80::1%eth1" << 21 << QByteArray();
    QTest::newRow("v6-zone-same") << "FE80::1%eth0" << 21 << kHexA;
}

void TestTrustFormat::lookup() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, hex);
    const QList<TrustedCertificate> entries{Entry("ftp.example.org", 21, kHexA),
                                            Entry("::1", 2121, kHexB),
                                            Entry("fe80::1%eth0", 21, kHexA)};
    const std::optional<QByteArray> found = FindTrusted(entries, host, quint16(port));
    // Checked before the digest, so a row that expects nothing fails when something is found, and
    // the other way round.
    QCOMPARE(found.has_value(), !hex.isEmpty());
    if (found) {
        QCOMPARE(found->toHex(), hex);
    }
}

// The refused hosts are texts that would not read back as the same entry: a blank or a line end
// splits the line, a leading # makes it a comment, and a colon in a name is refused by the parser.
void TestTrustFormat::writable_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("writable");
    QTest::newRow("name") << "ftp.example.org" << 21 << kHexA << true;
    QTest::newRow("v6") << "::1" << 21 << kHexA << true;
    QTest::newRow("empty-host") << "" << 21 << kHexA << false;
    QTest::newRow("blank-in-host") << "ftp example" << 21 << kHexA << false;
    QTest::newRow("line-end-in-host") << "ftp\nexample" << 21 << kHexA << false;
    QTest::newRow("comment-sign") << "#host" << 21 << kHexA << false;
    QTest::newRow("colon-in-name") << "a:b" << 21 << kHexA << false;
    QTest::newRow("port-zero") << "host" << 0 << kHexA << false;
    // 40 digits are 20 bytes, which the parser would refuse on the next read.
    QTest::newRow("short-digest") << "host" << 21 << kHexA.left(40) << false;
}

void TestTrustFormat::writable() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, hex);
    QTEST(CanWriteTrusted(Entry(host, quint16(port), hex)), "writable");
}

void TestTrustFormat::rememberReplaces() {
    QList<TrustedCertificate> entries;
    RememberTrusted(entries, Entry("host", 21, kHexA));
    RememberTrusted(entries, Entry("other", 21, kHexA));
    // Differs from the first entry in case only, so it must replace the digest in place. The list
    // stays at two entries, with "host" still first and still spelled as it was.
    RememberTrusted(entries, Entry("HOST", 21, kHexB));  // a changed certificate, trusted anew
    QCOMPARE(Entries(entries), (QStringList{"host 21 " + QString::fromLatin1(kHexB),
                                            "other 21 " + QString::fromLatin1(kHexA)}));
}

// Expects upper-case digits in pairs with colons between them and none at the end: 32 pairs and 31
// colons.
void TestTrustFormat::fingerprint() {
    QCOMPARE(FormatFingerprint(QByteArray::fromHex(kHexA)),
             QStringLiteral("3F:2A:00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10:11:12:13:14:"
                            "15:16:17:18:19:1A:1B:1C:FF"));
}

// Whether a rewrite of the file from what it read gives back every line of it: the store copies
// a file before a rewrite that would not.
void TestTrustFormat::rewriteKeepsEveryLine_data() {
    // The rows are compared with the one rewrite that rewriteKeepsEveryLine() builds: the line "#
    // c", then the entries for a.example and b.example.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("kept");
    const QByteArray a = "a.example:21 " + kHexA;
    const QByteArray b = "b.example:21 " + kHexB;
    QTest::newRow("own-form") << QByteArray("# c\n" + a + "\n" + b + "\n") << true;
    // The line ends differ from the rewrite's and there are blank lines, and "# c" is absent. It
    // still counts as kept: line ends and blank lines carry nothing, and the rewrite may hold more
    // lines than the file.
    QTest::newRow("crlf-and-blank-lines") << QByteArray(a + "\r\n\r\n  \n" + b + "\r\n") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("a-comment-of-its-own") << QByteArray("# mine\n" + a + "\n") << false;
    // Two blanks instead of one. The parser would read the same entry, but the line as the user
    // wrote it would be gone, so the answer is false.
    QTest::newRow("a-line-changed") << QByteArray("a.example:21  " + kHexA + "\n") << false;
    QTest::newRow("a-line-more") << QByteArray(a + "\nnot an entry\n") << false;
}

void TestTrustFormat::rewriteKeepsEveryLine() {
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);
    // Put together from the real writer's output, so the rows also depend on the form in which
    // FormatTrustFile() writes an entry.
    const QByteArray rewrite =
        "# c\n" + FormatTrustFile({Entry(QStringLiteral("a.example"), 21, kHexA),
                                   Entry(QStringLiteral("b.example"), 21, kHexB)});
    QCOMPARE(RewriteKeepsEveryLine(file, rewrite), kept);
}

// No application object is made: nothing here needs an event loop. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestTrustFormat)
#include "tst_trustformat.moc"
