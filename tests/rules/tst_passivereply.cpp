/*
 * Checks how the port is taken from an FTP server's answer to PASV (227) and to EPSV (229). Both
 * parsers get the raw reply bytes and return an optional quint16, empty where the reply cannot be
 * used. The 227 rows are split into usable, unusable and very large replies, while the 229 rows
 * are all in one table. Where good and bad replies share a table, -1 stands for "no port", a value
 * no quint16 can have.
 */
#include <QtTest>

#include "rules/PassiveReply.h"

using kesto::ParseExtendedPassiveReply;
using kesto::ParsePassiveReply;

// Each test slot has a partner of the same name ending in _data, which Qt Test calls first to get
// the rows.
class TestPassiveReply : public QObject {
    Q_OBJECT
  private slots:
    void usablePort_data();
    void usablePort();
    void unusableReply_data();
    void unusableReply();
    void hugeReplies_data();
    void hugeReplies();
    void extendedReply_data();
    void extendedReply();
};

// The last two of the six numbers are the high and low byte of the port: 19,137 means 19 * 256 +
// 137 = 5001. The expected values are written as that sum so a row can be compared with its reply.
void TestPassiveReply::usablePort_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << QByteArray("227 Entering Passive Mode (10,1,2,3,19,137)\r\n")
                           << 19 * 256 + 137;
    // 195 * 256 + 80 is 50000, above 32767, so a signed 16-bit value on the way would turn it
    // negative.
    QTest::newRow("above-signed-16-bit")
        << QByteArray("227 Entering Passive Mode (10,0,0,5,195,80)\r\n") << 195 * 256 + 80;
    QTest::newRow("highest") << QByteArray("227 ok (1,2,3,4,255,255)\r\n") << 65535;
    QTest::newRow("blanks-after-commas")
        << QByteArray("227 Entering Passive Mode (10, 0, 0, 5, 4, 1)\r\n") << 4 * 256 + 1;
    // Blanks on either side of a number are allowed; one between its digits is not, as
    // unusableReply_data() shows.
    QTest::newRow("blanks-around-numbers")
        << QByteArray("227 x ( 10 ,0,0,5 , 4 , 1 )\r\n") << 4 * 256 + 1;
    QTest::newRow("full-stop-after")
        << QByteArray("227 Entering Passive Mode (10,0,0,5,4,1).\r\n") << 4 * 256 + 1;
    // The first parenthesis after the code counts and the rest of the line is ignored. Taking the
    // last one would give 99 * 256 + 99.
    QTest::newRow("text-after-paren")
        << QByteArray("227 Entering Passive Mode (10,0,0,5,4,1) (99,99,99,99,99,99)\r\n")
        << 4 * 256 + 1;
    // The four address numbers do not affect the result, even when they are all 0. The port is 0 *
    // 256 + 21.
    QTest::newRow("address-ignored") << QByteArray("227 ok (0,0,0,0,0,21)\r\n") << 21;
    // Only both port bytes being 0 makes the port unusable. A low byte of 0 alone is fine: 1 * 256
    // + 0 = 256.
    QTest::newRow("low-byte-zero") << QByteArray("227 ok (127,0,0,1,1,0)\r\n") << 256;
    QTest::newRow("no-line-end") << QByteArray("227 ok (127,0,0,1,4,1)") << 4 * 256 + 1;
    // Up to three digits are accepted and read as decimal, so 004,001 is 4 and 1.
    QTest::newRow("leading-zeros") << QByteArray("227 ok (127,0,0,1,004,001)\r\n") << 4 * 256 + 1;
    // A late reply ahead of the 227 line must not lend its parenthesis.
    QTest::newRow("stale-paren-before-227")
        << QByteArray(
               "226 Transfer complete (0.1 s)\r\n227 Entering Passive Mode (10,0,0,5,4,1)\r\n")
        << 4 * 256 + 1;
}

void TestPassiveReply::usablePort() {
    QFETCH(QByteArray, reply);
    QFETCH(int, port);
    const std::optional<quint16> got = ParsePassiveReply(reply);
    // Checked before the value is read, because dereferencing an empty optional is undefined.
    QVERIFY(got.has_value());
    QCOMPARE(int(*got), port);
}

// Replies that must give no port at all, not a best guess from the part that can be read.
void TestPassiveReply::unusableReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no-parens") << QByteArray("227 Entering Passive Mode 10,1,2,3,19,137\r\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("five-numbers") << QByteArray("227 ok (10,1,2,3,19)\r\n");
    // A seventh number rejects the reply; the first six are not used on their own.
    QTest::newRow("seven-numbers") << QByteArray("227 ok (10,1,2,3,19,137,1)\r\n");
    QTest::newRow("no-close") << QByteArray("227 ok (10,1,2,3,19,137\r\n");
    // The group ends at the first closing parenthesis, after three numbers. The numbers behind it
    // must not be added to make six.
    QTest::newRow("close-before-fifth-comma") << QByteArray("227 ok (10,1,2) 3,19,137)\r\n");
    // Without the range check, 256 * 256 + 1 would be 65537, which wraps to port 1 in 16 bits.
    QTest::newRow("port-number-256") << QByteArray("227 ok (10,1,2,3,256,1)\r\n");
    QTest::newRow("low-byte-256") << QByteArray("227 ok (10,1,2,3,1,256)\r\n");
    // The address is not used, yet its numbers must still be in the range 0 to 255.
    QTest::newRow("address-number-300") << QByteArray("227 ok (10,300,2,3,19,137)\r\n");
    QTest::newRow("negative") << QByteArray("227 ok (10,1,2,3,-1,137)\r\n");
    // General number parsers often accept a sign; here digits alone are allowed.
    QTest::newRow("plus-sign") << QByteArray("227 ok (10,1,2,3,+1,137)\r\n");
    // The form is right and both bytes are in range, but port 0 is nothing to connect to.
    QTest::newRow("port-zero") << QByteArray("227 ok (10,1,2,3,0,0)\r\n");
    QTest::newRow("empty-number") << QByteArray("227 ok (10,1,2,3,,137)\r\n");
    QTest::newRow("letters-after-digits") << QByteArray("227 ok (10,1,2,3,19x,137)\r\n");
    QTest::newRow("blank-inside-number") << QByteArray("227 ok (10,1,2,3,1 9,137)\r\n");
    // The value would be 19, but a number may have at most three digits. The limit also keeps long
    // runs of digits from overflowing.
    QTest::newRow("four-digit-number") << QByteArray("227 ok (10,1,2,3,0019,137)\r\n");
    QTest::newRow("wide-number") << QByteArray("227 ok (10,1,2,3,99999999999999999999,1)\r\n");
    static const char garbage[] = "227 \xff\xfe(\x01,\x80,\0,\x7f,\xc3\xa9,\x1b)";
    // The length is passed explicitly because the text has a zero byte inside, where a plain
    // QByteArray(garbage) would stop. The - 1 leaves out the terminating zero.
    QTest::newRow("garbage-bytes") << QByteArray(garbage, sizeof garbage - 1);
    QTest::newRow("only-paren") << QByteArray("227 (");
}

void TestPassiveReply::unusableReply() {
    QFETCH(QByteArray, reply);
    QVERIFY(!ParsePassiveReply(reply).has_value());
}

void TestPassiveReply::hugeReplies_data() {
    // Several MiB, as a hostile server may send; the parser must read them in one linear pass.
    const qsizetype big = 4 * 1024 * 1024;
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("port");
    QTest::newRow("commas-without-close") << "227 (" + QByteArray(big, ',') << -1;
    // Each parenthesis could be the start of a group. Searching to the end again from each of the
    // 4194304 would take quadratic time.
    QTest::newRow("opens-without-close") << "227 " + QByteArray(big, '(') << -1;
    // The five numbers before it are good; the sixth has 4 MiB of digits and must be refused
    // without overflow.
    QTest::newRow("long-number") << "227 (1,2,3,4,5," + QByteArray(big, '7') + ")" << -1;
    // A long stretch before the group is no reason to give up: the port 1025 must still be found.
    QTest::newRow("blanks-then-valid") << "227 " + QByteArray(big, ' ') + "(10,0,0,5,4,1)\r\n"
                                       << 4 * 256 + 1;
    QTest::newRow("long-text-after") << "227 (10,0,0,5,4,1)" + QByteArray(big, ',') << 4 * 256 + 1;
}

void TestPassiveReply::hugeReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(int, port);
    const std::optional<quint16> got = ParsePassiveReply(reply);
    QCOMPARE(got.has_value() ? int(*got) : -1, port);
}

// EPSV's answer: -1 where the reply cannot be used, so the operation ends instead of connecting
// anywhere else.
void TestPassiveReply::extendedReply_data() {
    // The form is "(", three equal delimiters, the port, the same delimiter, ")". Unlike in the
    // 227 reply, the port is one decimal number and not two bytes.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("port");
    QTest::newRow("vsftpd") << QByteArray("229 Entering Extended Passive Mode (|||6446|)\r\n")
                            << 6446;
    QTest::newRow("pyftpdlib") << QByteArray("229 Entering extended passive mode (|||40163|).\r\n")
                               << 40163;
    QTest::newRow("other-delimiter") << QByteArray("229 ok (!!!2121!)\r\n") << 2121;
    QTest::newRow("tilde-delimiter") << QByteArray("229 ok (~~~2121~)\r\n") << 2121;
    // The closing parenthesis itself is the delimiter here: three before 2121, one after it, and
    // the last one closes the group. A parser that cut the text at the first ")" would find
    // nothing.
    QTest::newRow("paren-delimiter") << QByteArray("229 ok ()))2121))\r\n") << 2121;
    QTest::newRow("highest") << QByteArray("229 ok (|||65535|)\r\n") << 65535;
    QTest::newRow("lowest") << QByteArray("229 ok (|||1|)\r\n") << 1;
    // Five digits are the limit, leading zeros included, so 02121 passes while 006446 further down
    // does not.
    QTest::newRow("leading-zero") << QByteArray("229 ok (|||02121|)\r\n") << 2121;
    QTest::newRow("no-line-end") << QByteArray("229 ok (|||2121|)") << 2121;
    QTest::newRow("text-after") << QByteArray("229 ok (|||2121|) (|||9|)\r\n") << 2121;
    // The line starting "229-" opens a multi-line reply and holds no group; the port comes from
    // the line after it.
    QTest::newRow("multi-line") << QByteArray(
                                       "229-Extended passive next\r\n229 Entering (|||2121|)\r\n")
                                << 2121;
    QTest::newRow("stale-paren-before-229")
        << QByteArray("226 Transfer complete (0.1 s)\r\n229 Entering (|||2121|)\r\n") << 2121;

    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("no-parens") << QByteArray("229 Entering Extended Passive Mode |||6446|\r\n")
                               << -1;
    QTest::newRow("missing-bars") << QByteArray("229 ok (6446)\r\n") << -1;
    QTest::newRow("two-bars-before") << QByteArray("229 ok (||6446|)\r\n") << -1;
    // The fourth bar stands where the first digit must be, so the port is missing. The extra bar
    // is not skipped.
    QTest::newRow("four-bars-before") << QByteArray("229 ok (||||6446|)\r\n") << -1;
    QTest::newRow("no-bar-after") << QByteArray("229 ok (|||6446)\r\n") << -1;
    QTest::newRow("no-close") << QByteArray("229 ok (|||6446|\r\n") << -1;
    // All four delimiters must be the same character, the one after the port included.
    QTest::newRow("mixed-delimiters") << QByteArray("229 ok (|!|6446|)\r\n") << -1;
    QTest::newRow("other-delimiter-after") << QByteArray("229 ok (|||6446!)\r\n") << -1;
    // The layout fits with a blank as the delimiter, but a blank is not accepted as one.
    QTest::newRow("blank-delimiter") << QByteArray("229 ok (   6446 )\r\n") << -1;
    QTest::newRow("digit-delimiter") << QByteArray("229 ok (1116446 1)\r\n") << -1;
    QTest::newRow("port-zero") << QByteArray("229 ok (|||0|)\r\n") << -1;
    // One above the highest port. Cut down to 16 bits it would become 0.
    QTest::newRow("port-above-65535") << QByteArray("229 ok (|||65536|)\r\n") << -1;
    QTest::newRow("port-far-above") << QByteArray("229 ok (|||99999999999999999999|)\r\n") << -1;
    QTest::newRow("port-six-digits") << QByteArray("229 ok (|||006446|)\r\n") << -1;
    QTest::newRow("port-empty") << QByteArray("229 ok (||||)\r\n") << -1;
    QTest::newRow("text-instead-of-number") << QByteArray("229 ok (|||port|)\r\n") << -1;
    QTest::newRow("letters-after-digits") << QByteArray("229 ok (|||64x|)\r\n") << -1;
    QTest::newRow("blank-before-port") << QByteArray("229 ok (||| 6446|)\r\n") << -1;
    QTest::newRow("signed-port") << QByteArray("229 ok (|||+6446|)\r\n") << -1;
    QTest::newRow("negative-port") << QByteArray("229 ok (|||-6446|)\r\n") << -1;
    // EPRT's fields have no place in the answer: an address there would point elsewhere.
    QTest::newRow("address-given") << QByteArray("229 ok (|2|::1|6446|)\r\n") << -1;
    QTest::newRow("protocol-given") << QByteArray("229 ok (|1||6446|)\r\n") << -1;
    // The numbers of a 227 reply: 25 * 256 + 46 would be 6446, but this parser must not read the
    // older form.
    QTest::newRow("pasv-form") << QByteArray("229 ok (127,0,0,1,25,46)\r\n") << -1;
    QTest::newRow("only-paren") << QByteArray("229 (") << -1;
    // The input ends just where the port should begin, so the end must be checked before the next
    // byte is read.
    QTest::newRow("cut-after-bars") << QByteArray("229 (|||") << -1;
    static const char garbage[] = "229 \xff(\xff\xff\xff\x31\xff)";
    // Three equal bytes, the digit 1 and the same byte again: the layout fits, but a delimiter
    // outside ASCII is refused. The digit is written as \x31 because a plain 1 after \xff would be
    // read as part of that escape.
    QTest::newRow("high-byte-delimiter") << QByteArray(garbage, sizeof garbage - 1) << -1;
    const qsizetype big = 4 * 1024 * 1024;
    QTest::newRow("huge-number") << "229 (|||" + QByteArray(big, '7') + "|)" << -1;
    QTest::newRow("huge-blanks-then-valid") << "229 " + QByteArray(big, ' ') + "(|||2121|)\r\n"
                                            << 2121;
}

void TestPassiveReply::extendedReply() {
    QFETCH(QByteArray, reply);
    QFETCH(int, port);
    const std::optional<quint16> got = ParseExtendedPassiveReply(reply);
    // An empty result is turned into -1, so one comparison covers both the good and the bad rows.
    QCOMPARE(got.has_value() ? int(*got) : -1, port);
}

QTEST_APPLESS_MAIN(TestPassiveReply)
#include "tst_passivereply.moc"
