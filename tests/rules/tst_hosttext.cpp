/*
 * Table-driven checks of the host text rules: parsing what a user types into host, port, protocol
 * and security, reading IPv4 and IPv6 literals, and putting a port back into a host text. Rows
 * filled in by the _data methods carry the input and the expected outcome, and the test method of
 * the same name runs once per row. Refused inputs have full rows too, because the parser still
 * reports the host, port and scheme it made out. The joining tests feed their results back into
 * ParseHostText, so parser and formatter have to change together. No state passes from one row to
 * the next.
 */
#include <QtTest>

#include "rules/HostText.h"

using kesto::HostProtocol;
using kesto::HostSecurity;
using kesto::HostText;
using kesto::HostTextWithPort;
using kesto::JoinHostPort;
using kesto::ParseDottedAddress;
using kesto::ParseHostText;
using kesto::ParseIPv6Address;

// Makes the two enums known to Qt's meta-type system, so that they can serve as column types and
// be compared through QTEST. The macro has to stand at global scope, ahead of the first addColumn
// with these types.
Q_DECLARE_METATYPE(kesto::HostSecurity)
Q_DECLARE_METATYPE(kesto::HostProtocol)

class TestHostText : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test finds these slots by name: before it runs parse() it calls parse_data() for the
    // rows. A renamed test needs its _data slot renamed too, or it runs without its table.
    void parse_data();
    void parse();
    void forms_data();
    void forms();
    void protocols_data();
    void protocols();
    void ipv6_data();
    void ipv6();
    void joinHostPort_data();
    void joinHostPort();
    void withPort_data();
    void withPort();
    void dotted_data();
    void dotted();
};

// Values must be streamed in the order the columns are added, one per column. A plain string
// literal arrives as a QString, which is why the text columns need no conversion here.
void TestHostText::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("isName");

    QTest::newRow("dotted") << "192.168.0.1" << true << "192.168.0.1" << 21 << false;
    QTest::newRow("name") << "ftp.example.org" << true << "ftp.example.org" << 21 << true;
    QTest::newRow("dotted-with-port") << "127.0.0.1:2121" << true << "127.0.0.1" << 2121 << false;
    QTest::newRow("name-with-port") << "localhost:21" << true << "localhost" << 21 << true;
    QTest::newRow("name-with-high-port")
        << "ftp.example.org:65535" << true << "ftp.example.org" << 65535 << true;
    // Leading zeros do not make the port octal: "0021" is 21, not 17.
    QTest::newRow("port-leading-zero") << "host:0021" << true << "host" << 21 << true;
    // isName tells whether the host needs to be treated as a name, judged by its characters.
    // Digits and hyphens alone do not make one, even though dotted_data expects ParseDottedAddress
    // to give 0 for this same text.
    QTest::newRow("hyphens-are-numeric") << "1-2-3-4" << true << "1-2-3-4" << 21 << false;
    QTest::newRow("one-letter") << "a" << true << "a" << 21 << true;
    QTest::newRow("underscore") << "_x" << true << "_x" << 21 << true;
    // One letter anywhere is enough to turn an otherwise numeric host into a name.
    QTest::newRow("letter-at-end") << "10.0.0.1x" << true << "10.0.0.1x" << 21 << true;
    // The range of an octet plays no part in isName: 256 fits no octet, yet the text counts as
    // numeric and valid. It is ParseDottedAddress that turns it down.
    QTest::newRow("out-of-range-still-numeric")
        << "10.0.0.256" << true << "10.0.0.256" << 21 << false;
    // A second colon stays in the host part, and a colon there makes it a name.
    QTest::newRow("two-colons") << "1.2.3.4:5:21" << true << "1.2.3.4:5" << 21 << true;
    QTest::newRow("blanks-around")
        << "  ftp.example.org  " << true << "ftp.example.org" << 21 << true;
    QTest::newRow("blanks-before-port")
        << " 127.0.0.1 :2121 " << true << "127.0.0.1" << 2121 << false;
    QTest::newRow("blank-inside-is-numeric") << "10.0. 0.1" << true << "10.0. 0.1" << 21 << false;

    // From here on the texts are refused. The port column then holds the default of 21, and the
    // host column what stood before the colon.
    QTest::newRow("empty") << "" << false << "" << 21 << false;
    QTest::newRow("only-blanks") << "   " << false << "" << 21 << false;
    QTest::newRow("port-only") << ":21" << false << "" << 21 << false;
    QTest::newRow("port-zero") << "host:0" << false << "host" << 21 << true;
    // 70000 is above 65535. Cut down to 16 bits it would turn into 4464 and look like a good port,
    // so the range has to be checked before the value is narrowed.
    QTest::newRow("port-too-big") << "host:70000" << false << "host" << 21 << true;
    // This number does not even fit 32 bits, so a failed conversion has to end the same way as a
    // port out of range.
    QTest::newRow("port-far-too-big") << "host:99999999999" << false << "host" << 21 << true;
    QTest::newRow("port-empty") << "host:" << false << "host" << 21 << true;
    QTest::newRow("port-letters") << "host:ftp" << false << "host" << 21 << true;
    // Only digits make a port: a sign is refused although the number behind it is in range.
    QTest::newRow("port-signed") << "host:+21" << false << "host" << 21 << true;
    QTest::newRow("port-blank-inside") << "host:2 1" << false << "host" << 21 << true;
}

// QTEST looks up the expected value by column name and wants the same type on both sides, hence
// the cast of the port to the int of its column.
void TestHostText::parse() {
    QFETCH(QString, text);
    const HostText h = ParseHostText(text);
    QTEST(h.valid, "valid");
    QTEST(h.host, "host");
    QTEST(int(h.port), "port");
    QTEST(h.isName, "isName");
}

// The schemes, brackets and bare IPv6 addresses; every row names the form and its outcome.
void TestHostText::forms_data() {
    // This table adds isIPv6 and security to the columns of parse_data. Security follows from the
    // scheme alone: Auto without one, whatever the port.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("isName");
    QTest::addColumn<bool>("isIPv6");
    QTest::addColumn<HostSecurity>("security");
    const auto Auto = HostSecurity::Auto;
    const auto Plain = HostSecurity::Plain;
    const auto Explicit = HostSecurity::ExplicitTls;
    const auto Implicit = HostSecurity::ImplicitTls;

    QTest::newRow("bare-name-is-auto")
        << "ftp.example.org" << true << "ftp.example.org" << 21 << true << false << Auto;
    QTest::newRow("bare-name-port-is-auto")
        << "ftp.example.org:2121" << true << "ftp.example.org" << 2121 << true << false << Auto;
    QTest::newRow("ftp-scheme") << "ftp://ftp.example.org" << true << "ftp.example.org" << 21
                                << true << false << Plain;
    QTest::newRow("ftp-scheme-port")
        << "ftp://127.0.0.1:2121" << true << "127.0.0.1" << 2121 << false << false << Plain;
    QTest::newRow("ftpes-scheme") << "ftpes://ftp.example.org" << true << "ftp.example.org" << 21
                                  << true << false << Explicit;
    QTest::newRow("ftpes-scheme-port")
        << "ftpes://localhost:2121" << true << "localhost" << 2121 << true << false << Explicit;
    // Only the ftps scheme moves the default port to 990; ftp and ftpes stay at 21.
    QTest::newRow("ftps-default-990") << "ftps://ftp.example.org" << true << "ftp.example.org"
                                      << 990 << true << false << Implicit;
    // A given port replaces the default but not the security: port 21 under ftps is still implicit
    // TLS.
    QTest::newRow("ftps-port-given") << "ftps://ftp.example.org:21" << true << "ftp.example.org"
                                     << 21 << true << false << Implicit;
    // The scheme is matched without regard to case, while the host keeps the case it was typed in.
    QTest::newRow("scheme-upper-case")
        << "FTPES://Host.Example" << true << "Host.Example" << 21 << true << false << Explicit;
    // A single slash at the very end is dropped. Anything after a slash makes the text invalid,
    // see scheme-path.
    QTest::newRow("scheme-trailing-slash")
        << "ftp://ftp.example.org/" << true << "ftp.example.org" << 21 << true << false << Plain;
    QTest::newRow("scheme-blanks-around") << "  ftps://ftp.example.org  " << true
                                          << "ftp.example.org" << 990 << true << false << Implicit;

    // The brackets mark where the address ends and the port begins; they are not part of the host
    // that is reported.
    QTest::newRow("v6-bracket-port")
        << "[::1]:2121" << true << "::1" << 2121 << false << true << Auto;
    QTest::newRow("v6-bracket-no-port") << "[::1]" << true << "::1" << 21 << false << true << Auto;
    // A bare address must be recognised as a whole before a port is looked for. Splitting at the
    // last colon first would read "::1" as host ":" with port 1.
    QTest::newRow("v6-bare-loopback") << "::1" << true << "::1" << 21 << false << true << Auto;
    QTest::newRow("v6-bare-link-local")
        << "fe80::1" << true << "fe80::1" << 21 << false << true << Auto;
    // The host stays as typed, without shortening the zeros. Split at its last colon, this text
    // would also pass as a host with port 1.
    QTest::newRow("v6-bare-full") << "2001:db8:0:0:0:0:0:1" << true << "2001:db8:0:0:0:0:0:1" << 21
                                  << false << true << Auto;
    QTest::newRow("v6-bare-v4-mapped")
        << "::ffff:192.0.2.1" << true << "::ffff:192.0.2.1" << 21 << false << true << Auto;
    // The zone stays in the host. ParseIPv6Address is expected to refuse a zone (zone-not-taken),
    // so accepting one is up to the host text parser.
    QTest::newRow("v6-bare-zone") << "fe80::1%eth0" << true << "fe80::1%eth0" << 21 << false << true
                                  << Auto;
    QTest::newRow("v6-bracket-zone-port")
        << "[fe80::1%eth0]:21" << true << "fe80::1%eth0" << 21 << false << true << Auto;
    QTest::newRow("v6-ftps-default-990")
        << "ftps://[2001:db8::7]" << true << "2001:db8::7" << 990 << false << true << Implicit;
    QTest::newRow("v6-ftpes-port")
        << "ftpes://[::1]:2121" << true << "::1" << 2121 << false << true << Explicit;
    QTest::newRow("v6-ftp-bare-address")
        << "ftp://::1" << true << "::1" << 21 << false << true << Plain;
    QTest::newRow("v6-blanks-around") << "  ::1 " << true << "::1" << 21 << false << true << Auto;
    // Not an address as a whole: the last colon still splits off a port, as it always did.
    QTest::newRow("v6-bare-cannot-carry-port")
        << "fe80::1::21" << true << "fe80::1:" << 21 << true << false << Auto;

    // An unknown scheme makes the text invalid, but it is still cut off the host, and the security
    // falls back to Auto.
    QTest::newRow("unknown-scheme")
        << "scp://ftp.example.org" << false << "ftp.example.org" << 21 << true << false << Auto;
    QTest::newRow("http-scheme") << "http://ftp.example.org" << false << "ftp.example.org" << 21
                                 << true << false << Auto;
    QTest::newRow("scheme-no-host") << "ftp://" << false << "" << 21 << false << false << Plain;
    // A port that can be read is reported even though the host is missing: 21 here, not the 990 of
    // the scheme.
    QTest::newRow("scheme-only-port")
        << "ftps://:21" << false << "" << 21 << false << false << Implicit;
    QTest::newRow("scheme-port-zero")
        << "ftpes://host:0" << false << "host" << 21 << true << false << Explicit;
    // 65536 is the first value past the range and would become 0 in 16 bits. The fallback is the
    // default of the scheme, 990, not the general 21.
    QTest::newRow("scheme-port-too-big")
        << "ftps://host:65536" << false << "host" << 990 << true << false << Implicit;
    QTest::newRow("scheme-path") << "ftp://host/pub" << false << "host/pub" << 21 << true << false
                                 << Plain;
    QTest::newRow("scheme-user-info")
        << "ftp://me@host" << false << "me@host" << 21 << true << false << Plain;
    QTest::newRow("scheme-blank-inside")
        << "ftp://ho st" << false << "ho st" << 21 << true << false << Plain;
    QTest::newRow("scheme-blank-before-port")
        << "ftp://host :21" << false << "host " << 21 << true << false << Plain;
    QTest::newRow("scheme-two-colons")
        << "ftp://1.2.3.4:5:21" << false << "1.2.3.4:5" << 21 << true << false << Plain;
    QTest::newRow("scheme-tab-inside")
        << "ftpes://ho\tst" << false << "ho\tst" << 21 << true << false << Explicit;
    // Without the closing bracket there is no telling where the address ends, so no host is
    // reported at all.
    QTest::newRow("v6-bracket-not-closed")
        << "[::1:21" << false << "" << 21 << false << false << Auto;
    // Brackets are for IPv6 only. The text between them is reported but never counted as a name,
    // not even "localhost".
    QTest::newRow("v6-bracket-name")
        << "[localhost]:21" << false << "localhost" << 21 << false << false << Auto;
    QTest::newRow("v6-bracket-v4")
        << "[127.0.0.1]" << false << "127.0.0.1" << 21 << false << false << Auto;
    // Blanks are trimmed around the whole text, not between the brackets, so the host comes back
    // with its blanks and the text is refused.
    QTest::newRow("v6-bracket-blank-inside")
        << "[ ::1 ]:21" << false << " ::1 " << 21 << false << false << Auto;
    // The address itself is good, so isIPv6 stays true while the missing port makes the text
    // invalid. Callers therefore have to look at valid first.
    QTest::newRow("v6-bracket-empty-port")
        << "[::1]:" << false << "::1" << 21 << false << true << Auto;
    QTest::newRow("v6-bracket-port-zero")
        << "[::1]:0" << false << "::1" << 21 << false << true << Auto;
    QTest::newRow("v6-bracket-text-after")
        << "[::1]x" << false << "::1" << 21 << false << true << Auto;
    QTest::newRow("v6-bracket-empty") << "[]:21" << false << "" << 21 << false << false << Auto;
    // A percent sign must be followed by a zone; without one the text does not count as IPv6.
    QTest::newRow("v6-bad-zone") << "[fe80::1%]:21" << false << "fe80::1%" << 21 << false << false
                                 << Auto;

    // A line end or NUL would carry into a command or the log: refused in every form.
    QTest::newRow("lf-inside-bare")
        << "ftp.example\norg" << false << "ftp.example\norg" << 21 << true << false << Auto;
    // A line end at the very end is trimmed like any blank, so only one inside the text leads to a
    // refusal.
    QTest::newRow("cr-lf-after-port") << "host:21\r\n"
                                      << true << "host" << 21 << true << false << Auto;
    QTest::newRow("cr-inside-port")
        << "host:2\r1" << false << "host" << 21 << true << false << Auto;
    // The NUL is added as a QChar, because a plain literal would end at it and the row would test
    // "host" instead.
    QTest::newRow("nul-inside-bare")
        << QStringLiteral("host") + QChar(0) + QStringLiteral("x") << false
        << QStringLiteral("host") + QChar(0) + QStringLiteral("x") << 21 << true << false << Auto;
    QTest::newRow("lf-inside-scheme")
        << "ftps://a\nb" << false << "a\nb" << 990 << true << false << Implicit;
}

void TestHostText::forms() {
    QFETCH(QString, text);
    const HostText h = ParseHostText(text);
    QTEST(h.valid, "valid");
    QTEST(h.host, "host");
    QTEST(int(h.port), "port");
    QTEST(h.isName, "isName");
    QTEST(h.isIPv6, "isIPv6");
    QTEST(h.security, "security");
}

// Which protocol a host text names, with the port each gives by default.
void TestHostText::protocols_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<HostProtocol>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("isIPv6");
    const auto Ftp = HostProtocol::Ftp;
    const auto Sftp = HostProtocol::Sftp;

    // The protocol comes from the scheme alone, and with it the default port: 22 for sftp.
    QTest::newRow("sftp-default-22")
        << "sftp://127.0.0.1" << true << Sftp << "127.0.0.1" << 22 << false;
    QTest::newRow("sftp-name-port")
        << "sftp://files.example.org:2222" << true << Sftp << "files.example.org" << 2222 << false;
    QTest::newRow("sftp-v6-port") << "sftp://[::1]:2222" << true << Sftp << "::1" << 2222 << true;
    QTest::newRow("sftp-v6-default-22")
        << "sftp://[fe80::1%eth0]" << true << Sftp << "fe80::1%eth0" << 22 << true;
    QTest::newRow("sftp-v6-bare") << "sftp://::1" << true << Sftp << "::1" << 22 << true;
    QTest::newRow("sftp-upper-case") << "SFTP://Host" << true << Sftp << "Host" << 22 << false;
    QTest::newRow("sftp-trailing-slash") << "sftp://host/" << true << Sftp << "host" << 22 << false;
    QTest::newRow("sftp-blanks-around")
        << "  sftp://host:22  " << true << Sftp << "host" << 22 << false;
    // The two ports are swapped between the protocols here and in bare-port-22-is-ftp: a port
    // number never decides the protocol.
    QTest::newRow("sftp-port-21-given")
        << "sftp://host:21" << true << Sftp << "host" << 21 << false;
    QTest::newRow("bare-is-ftp") << "host" << true << Ftp << "host" << 21 << false;
    QTest::newRow("bare-port-22-is-ftp") << "host:22" << true << Ftp << "host" << 22 << false;
    // ftps and ftpes differ from ftp in their security, which forms_data covers, not in their
    // protocol.
    QTest::newRow("ftps-is-ftp") << "ftps://host" << true << Ftp << "host" << 990 << false;
    QTest::newRow("ftpes-is-ftp") << "ftpes://host" << true << Ftp << "host" << 21 << false;

    // A refused sftp text still reports Sftp and port 22. Only the unknown scheme in the last row
    // falls back to Ftp and 21.
    QTest::newRow("sftp-no-host") << "sftp://" << false << Sftp << "" << 22 << false;
    QTest::newRow("sftp-port-zero") << "sftp://host:0" << false << Sftp << "host" << 22 << false;
    QTest::newRow("sftp-port-too-big")
        << "sftp://host:65536" << false << Sftp << "host" << 22 << false;
    QTest::newRow("sftp-path") << "sftp://host/home/me" << false << Sftp << "host/home/me" << 22
                               << false;
    QTest::newRow("sftp-user-info")
        << "sftp://me@host" << false << Sftp << "me@host" << 22 << false;
    QTest::newRow("sftp-lf-inside") << "sftp://ho\nst" << false << Sftp << "ho\nst" << 22 << false;
    QTest::newRow("ssh-scheme-unknown") << "ssh://host" << false << Ftp << "host" << 21 << false;
}

void TestHostText::protocols() {
    QFETCH(QString, text);
    const HostText h = ParseHostText(text);
    QTEST(h.valid, "valid");
    QTEST(h.protocol, "protocol");
    QTEST(h.host, "host");
    QTEST(int(h.port), "port");
    QTEST(h.isIPv6, "isIPv6");
}

// The hex digits are wrapped in QByteArray because a bare literal would arrive as a QString and
// not match the column type. They are in lower case, as toHex() gives them.
void TestHostText::ipv6_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");  // hex; empty when the text is no address
    QTest::newRow("loopback") << "::1" << QByteArray("00000000000000000000000000000001");
    // The all-zero address is a valid result of 32 digits, so it cannot be mistaken for the empty
    // value that stands for a refusal.
    QTest::newRow("unspecified") << "::" << QByteArray("00000000000000000000000000000000");
    QTest::newRow("full") << "2001:0db8:0000:0000:0000:ff00:0042:8329"
                          << QByteArray("20010db8000000000000ff0000428329");
    // The same address as in the row above: five groups are written, so the gap fills in the three
    // missing zero groups.
    QTest::newRow("compressed-middle")
        << "2001:db8::ff00:42:8329" << QByteArray("20010db8000000000000ff0000428329");
    QTest::newRow("compressed-end") << "fe80::" << QByteArray("fe800000000000000000000000000000");
    QTest::newRow("upper-case") << "FE80::ABCD" << QByteArray("fe80000000000000000000000000abcd");
    // The shortest gap: seven groups are given and "::" stands for the one that is missing, the
    // seventh of eight.
    QTest::newRow("gap-of-one-group")
        << "1:2:3:4:5:6::8" << QByteArray("00010002000300040005000600000008");
    QTest::newRow("v4-mapped") << "::ffff:192.0.2.1"
                               << QByteArray("00000000000000000000ffffc0000201");
    // Six groups and a dotted tail that counts as two make the full eight, so no gap is needed.
    QTest::newRow("v4-tail-full") << "1:2:3:4:5:6:10.0.0.1"
                                  << QByteArray("0001000200030004000500060a000001");
    QTest::newRow("v4-zeros") << "::0.0.0.0" << QByteArray("00000000000000000000000000000000");

    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("one-colon") << ":" << QByteArray();
    QTest::newRow("three-colons") << ":::" << QByteArray();
    QTest::newRow("two-gaps") << "1::2::3" << QByteArray();
    QTest::newRow("leading-colon") << ":1::2" << QByteArray();
    QTest::newRow("trailing-colon") << "1::2:" << QByteArray();
    QTest::newRow("seven-groups") << "1:2:3:4:5:6:7" << QByteArray();
    QTest::newRow("nine-groups") << "1:2:3:4:5:6:7:8:9" << QByteArray();
    // All eight groups are written, which leaves nothing for the gap to stand for.
    QTest::newRow("gap-with-eight-groups") << "1:2:3:4::5:6:7:8" << QByteArray();
    QTest::newRow("five-hex-digits") << "12345::1" << QByteArray();
    QTest::newRow("not-hex") << "fe80::g" << QByteArray();
    // A dotted part may only be the last piece of an address, neither followed by a group nor by a
    // gap.
    QTest::newRow("v4-not-last") << "::1.2.3.4:1" << QByteArray();
    QTest::newRow("v4-before-gap") << "1.2.3.4::" << QByteArray();
    QTest::newRow("v4-bad-octet") << "::ffff:1.2.3.256" << QByteArray();
    QTest::newRow("v4-only") << "127.0.0.1" << QByteArray();
    // Zone and brackets belong to the host text, not to the address: ParseHostText accepts both
    // forms.
    QTest::newRow("zone-not-taken") << "fe80::1%eth0" << QByteArray();
    QTest::newRow("brackets-not-taken") << "[::1]" << QByteArray();
    QTest::newRow("blank") << ":: 1" << QByteArray();
    QTest::newRow("name") << "localhost" << QByteArray();
}

// Whether there is an address is compared first, so a wrong refusal fails there and is not passed
// over by the condition below. The length of 16 is given because an address may contain zero
// bytes.
void TestHostText::ipv6() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const std::optional<std::array<quint8, 16>> got = ParseIPv6Address(text);
    QCOMPARE(got.has_value(), !bytes.isEmpty());
    if (got) {
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(got->data()), 16).toHex(), bytes);
    }
}

// IPv6 hosts get brackets. Without them "::1" with port 2121 would give "::1:2121", which is
// itself an address and would read back with port 21.
void TestHostText::joinHostPort_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("joined");
    QTest::newRow("name") << "ftp.example.org" << 21 << "ftp.example.org:21";
    QTest::newRow("v4") << "127.0.0.1" << 990 << "127.0.0.1:990";
    QTest::newRow("v6") << "::1" << 2121 << "[::1]:2121";
    QTest::newRow("v6-zone") << "fe80::1%eth0" << 21 << "[fe80::1%eth0]:21";
}

void TestHostText::joinHostPort() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QTEST(JoinHostPort(host, quint16(port)), "joined");
    // What is joined reads back as the same host and port.
    const HostText back = ParseHostText(JoinHostPort(host, quint16(port)));
    QVERIFY(back.valid);
    QCOMPARE(back.host, host);
    QCOMPARE(int(back.port), port);
}

// The result is a normal form: outer blanks and a slash at the end go, an old port is replaced,
// and IPv6 gets brackets.
void TestHostText::withPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("result");
    QTest::newRow("name") << "ftp.example.org" << 2121 << "ftp.example.org:2121";
    QTest::newRow("name with a port: the new one")
        << "ftp.example.org:21" << 2121 << "ftp.example.org:2121";
    QTest::newRow("blanks around") << "  ftp.example.org " << 2121 << "ftp.example.org:2121";
    QTest::newRow("v4") << "127.0.0.1" << 990 << "127.0.0.1:990";
    QTest::newRow("bare v6") << "::1" << 2121 << "[::1]:2121";
    QTest::newRow("bracketed v6 with a port") << "[::1]:21" << 2121 << "[::1]:2121";
    QTest::newRow("v6 with a zone") << "fe80::1%eth0" << 21 << "[fe80::1%eth0]:21";
    QTest::newRow("plain scheme") << "ftp://ftp.example.org" << 2121
                                  << "ftp://ftp.example.org:2121";
    QTest::newRow("explicit TLS, slash at the end")
        << "ftpes://ftp.example.org/" << 2121 << "ftpes://ftp.example.org:2121";
    // The scheme comes back in lower case.
    QTest::newRow("implicit TLS over its 990") << "FTPS://[::1]" << 2990 << "ftps://[::1]:2990";
    // Port 0 means that no port is given: the text stays as it is, its own port included.
    QTest::newRow("port 0 leaves it") << "ftp.example.org:2121" << 0 << "ftp.example.org:2121";
    // A text that does not parse is handed back unchanged rather than repaired, so the error stays
    // visible to whoever parses it next.
    QTest::newRow("no host text leaves it") << "ftp://" << 2121 << "ftp://";
    QTest::newRow("a line break leaves it") << "a\r\nb" << 21 << "a\r\nb";
}

// The quick-connect bar's port joined into its host text: the same host, security and port read
// back.
void TestHostText::withPort() {
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, result);
    QCOMPARE(HostTextWithPort(text, quint16(port)), result);
    const HostText before = ParseHostText(text);
    const HostText after = ParseHostText(result);
    QCOMPARE(after.valid, before.valid);
    // A refused text has no port to compare, and with port 0 the text keeps its own. For these
    // rows only the result and the unchanged validity count.
    if (before.valid && port != 0) {
        QCOMPARE(after.host, before.host);
        QCOMPARE(after.security, before.security);
        QCOMPARE(int(after.port), port);
    }
}

void TestHostText::dotted_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<quint32>("address");
    QTest::newRow("private") << "192.168.0.1" << quint32(0xC0A80001);
    QTest::newRow("loopback") << "127.0.0.1" << quint32(0x7F000001);
    QTest::newRow("broadcast") << "255.255.255.255" << quint32(0xFFFFFFFF);
    QTest::newRow("zeros-inside") << "10.0.0.1" << quint32(0x0A000001);
    QTest::newRow("hyphens") << "1-2-3-4" << quint32(0);
    QTest::newRow("octet-256") << "10.0.0.256" << quint32(0);
    QTest::newRow("octet-999") << "999.0.0.1" << quint32(0);
    QTest::newRow("three-parts") << "10.0.1" << quint32(0);
    QTest::newRow("five-parts") << "1.2.3.4.5" << quint32(0);
    QTest::newRow("trailing-dot") << "1.2.3.4." << quint32(0);
    QTest::newRow("empty-part") << "1..3.4" << quint32(0);
    // Octets are stricter than ports: a leading zero is refused here, while "host:0021" is
    // accepted.
    QTest::newRow("leading-zero") << "010.0.0.1" << quint32(0);
    QTest::newRow("long-part") << "1.2.3.0004" << quint32(0);
    QTest::newRow("blank-inside") << "10.0. 0.1" << quint32(0);
    // Nothing is trimmed at this level, unlike in ParseHostText, so callers have to pass the host
    // without blanks.
    QTest::newRow("trailing-blank") << "10.0.0.1 " << quint32(0);
    QTest::newRow("name") << "localhost" << quint32(0);
    QTest::newRow("empty") << "" << quint32(0);
}

void TestHostText::dotted() {
    QFETCH(QString, host);
    QTEST(ParseDottedAddress(host), "address");
}

QTEST_APPLESS_MAIN(TestHostText)
#include "tst_hosttext.moc"
