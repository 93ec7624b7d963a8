// Reaching servers on today's networks: IPv6 addresses in the host text, a name whose addresses
// are tried in the order they come until one answers, data connections to the address the
// control connection reached, and the extended passive mode (EPSV) first, with PASV after a
// refusal on IPv4 and never on IPv6. A server of the old kind, which refuses all that is new,
// sees the wire it always saw once the refusals are past.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include "rules/ReplyCodes.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QString kNoPassive = QStringLiteral("Error-Cannot use PASV port connection!");
const QString kCantOpen = QStringLiteral("Can't Open Connection!");
const QString kV4 = QStringLiteral("127.0.0.1");
const QString kV6 = QStringLiteral("::1");

QByteArray RandomBytes(qsizetype n, quint32 seed) {
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : data) {
        c = char(random.bounded(256));
    }
    return data;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The verbs of the command lines the server received after the login's SYST.
QList<QByteArray> VerbsAfterLogin(const ServerProcess& server) {
    const QList<QByteArray> all = server.commands();
    const qsizetype syst = all.indexOf(QByteArray("SYST"));
    QList<QByteArray> verbs;
    for (const QByteArray& line : all.mid(syst < 0 ? 0 : syst + 1)) {
        verbs << line.split(' ').value(0);
    }
    return verbs;
}

// A port on 127.0.0.1 where nobody listens: taken from a listener that is closed again.
quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

const QString kListed = QStringLiteral("listed.bin");

// A scripted server with one file in its home, listening on `address`.
std::unique_ptr<ServerProcess> Scripted(const QString& address, QJsonObject extra = {}) {
    extra.insert(QStringLiteral("address"), address);
    extra.insert(QStringLiteral("files"), QJsonObject{{kListed, QStringLiteral("0123456789")}});
    return StartScripted(extra);
}

}  // namespace

class TestNetwork : public QObject {
    Q_OBJECT
  private slots:
    void realServersOverIPv6_data();
    void realServersOverIPv6();
    void hostForms_data();
    void hostForms();
    void severalAddresses_data();
    void severalAddresses();
    void noAddressAnswers_data();
    void noAddressAnswers();
    void passiveOrder_data();
    void passiveOrder();
    void oldServerKeepsItsWire();
};

void TestNetwork::realServersOverIPv6_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
}

// Login, listing, download and upload on ::1, byte for byte; the data goes over EPSV (their PASV
// answers cannot be used there).
void TestNetwork::realServersOverIPv6() {
    QFETCH(QString, server);
    if (!HasIPv6Loopback()) {
        QSKIP("this machine has no IPv6 loopback (::1)");
    }
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray offered = RandomBytes(300 * 1024 + 7, 15);
    QVERIFY(WriteFile(root.filePath(QStringLiteral("offered.bin")), offered));
    const bool vsftpd = server == QLatin1String("vsftpd");
    auto process = vsftpd ? StartVsftpd(root.path(), {}, kV6)
                          : StartPyftpdlib(root.path(), QStringLiteral("user"),
                                           QStringLiteral("pass"), {}, kV6);
    QVERIFY(process);
    QVERIFY(process->host().startsWith(QLatin1String("[::1]:")));

    EngineFixture f;
    QVERIFY(f.Login(process->host(), vsftpd ? QStringLiteral("anonymous") : QStringLiteral("user"),
                    vsftpd ? QStringLiteral("x@y") : QStringLiteral("pass")));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.conn.RemoteAddress, kV6);
    QVERIFY(f.conn.RemoteIsIPv6);
    // What the two servers offer (measured): pyftpdlib lists UTF8 and refuses OPTS UTF8 ON,
    // vsftpd takes OPTS and lists no UTF8; names are UTF-8 with both.
    QVERIFY(f.conn.Features.listed);
    QVERIFY(f.conn.Features.epsv);
    QVERIFY(f.conn.Features.size);
    QVERIFY(f.conn.Features.restStream);
    QCOMPARE(f.conn.Features.utf8, !vsftpd);
    QCOMPARE(f.conn.Features.mlst, !vsftpd);
    QVERIFY(f.conn.Utf8Names);

    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.messages, QStringList());
    const ListingEntry entry = f.view.RemoteFile(QStringLiteral("offered.bin"));
    QCOMPARE(entry.size, qint64(offered.size()));

    f.session.CurrentFile = 1;
    f.session.FileCount = 1;
    QVERIFY(Run(f.engine->connection.download.DownloadFile(entry, f.localPath)));
    QCOMPARE(ReadAll(QDir(f.localPath).filePath(QStringLiteral("offered.bin"))), offered);

    const QByteArray sent = RandomBytes(200 * 1024 + 3, 16);
    QVERIFY(WriteFile(QDir(f.localPath).filePath(QStringLiteral("sent.bin")), sent));
    if (vsftpd) {
        QCOMPARE(Run(f.engine->connection.control.Exchange(QStringLiteral("CWD incoming"),
                                                           {ReplyCode::FileActionDone})),
                 WaitResult::Done);
    }
    QVERIFY(Run(f.engine->connection.upload.UploadFile(QStringLiteral("sent.bin"), f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(QDir(process->uploadDir()).filePath(QStringLiteral("sent.bin"))), sent);
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
}

void TestNetwork::hostForms_data() {
    QTest::addColumn<QString>("address");  // where the server listens
    QTest::addColumn<QString>("text");     // the host text, "{port}" standing for its port
    QTest::newRow("ipv4") << kV4 << QStringLiteral("127.0.0.1:{port}");
    // The system's host table names localhost; whichever address it gives first, one answers.
    QTest::newRow("name") << kV4 << QStringLiteral("localhost:{port}");
    QTest::newRow("ipv6-brackets") << kV6 << QStringLiteral("[::1]:{port}");
    QTest::newRow("ipv6-brackets-blanks") << kV6 << QStringLiteral("  [::1]:{port}  ");
    QTest::newRow("ipv6-written-out") << kV6 << QStringLiteral("[0:0:0:0:0:0:0:1]:{port}");
    QTest::newRow("ipv6-scheme") << kV6 << QStringLiteral("ftp://[::1]:{port}/");
}

// Each form reaches the server, the listing's data connection goes to the same address, and the
// host label shows the text as typed.
void TestNetwork::hostForms() {
    QFETCH(QString, address);
    QFETCH(QString, text);
    if (address == kV6 && !HasIPv6Loopback()) {
        QSKIP("this machine has no IPv6 loopback (::1)");
    }
    auto server = Scripted(address, {{"epsv", true}});
    QVERIFY(server);
    const QString host =
        QString(text).replace(QStringLiteral("{port}"), QString::number(server->port()));
    EngineFixture f;
    QVERIFY(f.Login(host, QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.view.RemoteHostName, host);
    QCOMPARE(QHostAddress(f.conn.RemoteAddress), QHostAddress(address));
    QCOMPARE(f.conn.RemoteIsIPv6, address == kV6);
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.view.RemoteFile(kListed).size, qint64(10));
    QCOMPARE(VerbsAfterLogin(*server), (QList<QByteArray>{"PWD", "EPSV", "LIST"}));
}

void TestNetwork::severalAddresses_data() {
    QTest::addColumn<QString>("address");  // where the server listens
    QTest::addColumn<QStringList>("addresses");
    // Linux routes all of 127/8 to the loopback, and nobody listens on 127.0.0.2.
    QTest::newRow("nobody-on-another-loopback-first") << kV4 << QStringList{"127.0.0.2", kV4};
    QTest::newRow("nobody-on-ipv6-first") << kV4 << QStringList{kV6, kV4};
    QTest::newRow("nobody-on-ipv4-first") << kV6 << QStringList{kV4, kV6};
    QTest::newRow("two-nobody-first") << kV4 << QStringList{"127.0.0.3", "127.0.0.2", kV4};
}

// A name whose first addresses nobody answers on still connects on the one that does, and the
// data connection goes there too.
void TestNetwork::severalAddresses() {
    QFETCH(QString, address);
    QFETCH(QStringList, addresses);
    if ((address == kV6 || addresses.contains(kV6)) && !HasIPv6Loopback()) {
        QSKIP("this machine has no IPv6 loopback (::1)");
    }
    auto server = Scripted(address, {{"epsv", true}});
    QVERIFY(server);
    EngineFixture f;
    QList<QHostAddress> known;
    for (const QString& a : std::as_const(addresses)) {
        known << QHostAddress(a);
    }
    f.engine->connection.login.KnownHosts.insert(QStringLiteral("several.kesto.test"), known);
    const QString host = QStringLiteral("several.kesto.test:%1").arg(server->port());

    QVERIFY(f.Login(host, QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.engine->connection.login.Addresses(), known);
    QCOMPARE(QHostAddress(f.conn.RemoteAddress), QHostAddress(address));
    QCOMPARE(server->events(QStringLiteral("connect")).size(), 1);
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.view.RemoteFile(kListed).size, qint64(10));
}

void TestNetwork::noAddressAnswers_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("reason");  // below the message, "{port}" standing for the port
    const QString refused = QStringLiteral("the connection was refused (no server listens there)");
    QTest::newRow("every-address-refuses")
        << QStringList{"127.0.0.2", kV4}
        << QStringLiteral(
               "nobody.kesto.test port {port}: none of its addresses answered "
               "(127.0.0.2: %1; 127.0.0.1: %1).")
               .arg(refused);
    QTest::newRow("no-address") << QStringList{}
                                << QStringLiteral(
                                       "nobody.kesto.test port {port}: the host has no "
                                       "address.");
}

// When no address answers, or the name has none, the login says so and leaves no socket.
void TestNetwork::noAddressAnswers() {
    QFETCH(QStringList, addresses);
    QFETCH(QString, reason);
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    EngineFixture f;
    QList<QHostAddress> known;
    for (const QString& a : std::as_const(addresses)) {
        known << QHostAddress(a);
    }
    f.engine->connection.login.KnownHosts.insert(QStringLiteral("nobody.kesto.test"), known);
    QVERIFY(!f.Login(QStringLiteral("nobody.kesto.test:%1").arg(port), QStringLiteral("user"),
                     QStringLiteral("pass")));
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(MessageMatches(f.messages.first(), kCantOpen + QLatin1Char('\n') + reason),
             qPrintable(f.messages.first()));
    QCOMPARE(f.conn.ControlSocket, NoSocket);
    QCOMPARE(f.engine->net.OpenSocketCount(), 0);
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
    QVERIFY(!f.conn.SessionOpen);
}

void TestNetwork::passiveOrder_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QList<QByteArray>>("verbs");  // after the login, for two listings
    QTest::addColumn<QStringList>("messages");
    const QJsonObject knowsEpsv{{"epsv", true}};
    auto epsv = [](const QJsonValue& first) {
        return QJsonObject{{"epsv", true}, {"commands", QJsonObject{{"EPSV", QJsonArray{first}}}}};
    };
    const QList<QByteArray> extended{"PWD", "EPSV", "LIST", "PWD", "EPSV", "LIST"};
    // Refused once: PASV now and for the rest of the session.
    const QList<QByteArray> fallsBack{"PWD", "EPSV", "PASV", "LIST", "PWD", "PASV", "LIST"};
    // Failed once in another way: that listing ends, the next one asks EPSV again.
    const QList<QByteArray> triesAgain{"PWD", "EPSV", "PWD", "EPSV", "LIST"};

    QTest::newRow("epsv-accepted") << kV4 << knowsEpsv << extended << QStringList();
    QTest::newRow("epsv-500") << kV4 << epsv("500 EPSV not understood.") << fallsBack
                              << QStringList();
    QTest::newRow("epsv-501") << kV4 << epsv("501 Syntax error in arguments.") << fallsBack
                              << QStringList();
    QTest::newRow("epsv-502-as-unknown") << kV4 << QJsonObject() << fallsBack << QStringList();
    // The message gives the reason below it ("{port}": the port the reply named).
    auto answered = [](const QString& reply) {
        return kNoPassive + QStringLiteral("\nThe server answered: ") + reply;
    };
    QTest::newRow("epsv-425") << kV4 << epsv("425 Cannot open a passive connection.") << triesAgain
                              << QStringList{answered("425 Cannot open a passive connection.")};
    QTest::newRow("epsv-550") << kV4 << epsv("550 Not now.") << triesAgain
                              << QStringList{answered("550 Not now.")};
    QTest::newRow("epsv-unanswered")
        << kV4 << epsv(QJsonValue::Null) << triesAgain
        << QStringList{kNoPassive + QStringLiteral("\nThe server sent no answer in 1.5 seconds.")};
    QTest::newRow("epsv-nobody-at-port")
        << kV4 << epsv(QJsonObject{{"listen", false}}) << triesAgain
        << QStringList{kNoPassive +
                       QStringLiteral("\nThe data connection to 127.0.0.1 port {port} (from "
                                      "the server's passive reply) failed: the connection was "
                                      "refused (no server listens there).")};
    // On IPv6 PASV has no use: EPSV alone, and a refusal ends each listing.
    QTest::newRow("ipv6-epsv-accepted") << kV6 << knowsEpsv << extended << QStringList();
    QTest::newRow("ipv6-epsv-refused")
        << kV6 << QJsonObject() << QList<QByteArray>{"PWD", "EPSV", "PWD", "EPSV"}
        << QStringList{answered("502 Command not implemented."),
                       answered("502 Command not implemented.")};
    QTest::newRow("ipv6-epsv-500-once") << kV6 << epsv("500 EPSV not understood.") << triesAgain
                                        << QStringList{answered("500 EPSV not understood.")};
}

void TestNetwork::passiveOrder() {
    QFETCH(QString, address);
    QFETCH(QJsonObject, scenario);
    QFETCH(QList<QByteArray>, verbs);
    QFETCH(QStringList, messages);
    if (address == kV6 && !HasIPv6Loopback()) {
        QSKIP("this machine has no IPv6 loopback (::1)");
    }
    auto server = Scripted(address, scenario);
    QVERIFY(server);
    EngineFixture f(1500);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(VerbsAfterLogin(*server), verbs);
    QCOMPARE(f.messages.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QVERIFY2(MessageMatches(f.messages.at(i), messages.at(i)), qPrintable(f.messages.at(i)));
    }
    // The session lives on whatever the passive step met, and the second listing shows the file
    // wherever a data connection could be had.
    QVERIFY(f.conn.SessionOpen);
    QCOMPARE(f.view.RemoteFile(kListed).size, verbs.endsWith("LIST") ? qint64(10) : qint64(0));
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
}

// A site on a server that refuses FEAT, OPTS and EPSV: past the refusals the wire is the one
// such a server always saw (USER, PASS, SYST, CWD, PWD, PASV, LIST), and a download after it asks
// PASV straight away.
void TestNetwork::oldServerKeepsItsWire() {
    auto server = StartScripted({{"files", QJsonObject{{"/pub/old.txt", QStringLiteral("old")}}}});
    QVERIFY(server);
    EngineFixture f;
    // A plain site (ftp://): a bare host would ask AUTH TLS first.
    f.session.SiteTable = {
        SiteRecord{QStringLiteral("old"), QStringLiteral("ftp://") + server->host(),
                   QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("/pub")}};
    Run(f.engine->ConnectToSite(QStringLiteral("old")));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.view.RemoteFile(QStringLiteral("old.txt")).size, qint64(3));
    f.Transfer(DirectionDownload, {QStringLiteral("old.txt")});
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(QDir(f.localPath).filePath(QStringLiteral("old.txt"))), QByteArray("old"));

    const QList<QByteArray> wire = server->commands();
    QCOMPARE(wire, (QList<QByteArray>{"USER user", "PASS pass", "FEAT", "OPTS UTF8 ON", "SYST",
                                      "CWD /pub", "PWD", "EPSV", "PASV", "LIST", "TYPE I", "PASV",
                                      "RETR old.txt"}));
    QList<QByteArray> asBefore = wire;
    for (const char* refused : {"FEAT", "OPTS UTF8 ON", "EPSV"}) {
        asBefore.removeAll(refused);
    }
    QCOMPARE(asBefore, (QList<QByteArray>{"USER user", "PASS pass", "SYST", "CWD /pub", "PWD",
                                          "PASV", "LIST", "TYPE I", "PASV", "RETR old.txt"}));
    QVERIFY(!f.conn.Features.listed);
    QVERIFY(!f.conn.Utf8Names);
    QVERIFY(f.conn.ExtendedPassiveRefused);
}

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
