#include <QtTest>

#include "session/HostText.h"

using kesto::HostText;
using kesto::ParseDottedAddress;
using kesto::ParseHostText;

class TestHostText : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void dotted_data();
    void dotted();
};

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
    QTest::newRow("port-leading-zero") << "host:0021" << true << "host" << 21 << true;
    QTest::newRow("hyphens-are-numeric") << "1-2-3-4" << true << "1-2-3-4" << 21 << false;
    QTest::newRow("one-letter") << "a" << true << "a" << 21 << true;
    QTest::newRow("underscore") << "_x" << true << "_x" << 21 << true;
    QTest::newRow("letter-at-end") << "10.0.0.1x" << true << "10.0.0.1x" << 21 << true;
    QTest::newRow("out-of-range-still-numeric")
        << "10.0.0.256" << true << "10.0.0.256" << 21 << false;
    // A second colon stays in the host part, and a colon there makes it a name.
    QTest::newRow("two-colons") << "1.2.3.4:5:21" << true << "1.2.3.4:5" << 21 << true;
    QTest::newRow("blanks-around")
        << "  ftp.example.org  " << true << "ftp.example.org" << 21 << true;
    QTest::newRow("blanks-before-port")
        << " 127.0.0.1 :2121 " << true << "127.0.0.1" << 2121 << false;
    QTest::newRow("blank-inside-is-numeric") << "10.0. 0.1" << true << "10.0. 0.1" << 21 << false;

    QTest::newRow("empty") << "" << false << "" << 21 << false;
    QTest::newRow("only-blanks") << "   " << false << "" << 21 << false;
    QTest::newRow("port-only") << ":21" << false << "" << 21 << false;
    QTest::newRow("port-zero") << "host:0" << false << "host" << 21 << true;
    QTest::newRow("port-too-big") << "host:70000" << false << "host" << 21 << true;
    QTest::newRow("port-far-too-big") << "host:99999999999" << false << "host" << 21 << true;
    QTest::newRow("port-empty") << "host:" << false << "host" << 21 << true;
    QTest::newRow("port-letters") << "host:ftp" << false << "host" << 21 << true;
    QTest::newRow("port-signed") << "host:+21" << false << "host" << 21 << true;
    QTest::newRow("port-blank-inside") << "host:2 1" << false << "host" << 21 << true;
}

void TestHostText::parse() {
    QFETCH(QString, text);
    const HostText h = ParseHostText(text);
    QTEST(h.valid, "valid");
    QTEST(h.host, "host");
    QTEST(int(h.port), "port");
    QTEST(h.isName, "isName");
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
    QTest::newRow("leading-zero") << "010.0.0.1" << quint32(0);
    QTest::newRow("long-part") << "1.2.3.0004" << quint32(0);
    QTest::newRow("blank-inside") << "10.0. 0.1" << quint32(0);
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
