// Connect, login and disconnect against the scripted server and the real ones, with what lands
// on the wire, in the status line, in FTPLOG.TMP and in FTPCOMM.TMP.

#include <QDir>
#include <QDirIterator>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include "rules/ListingLine.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QString kOpening = QStringLiteral("Opening Connection with Remote Host System");
// While the greeting is awaited, StatusBox says so.
const QString kConnected = QStringLiteral("Connected.. waiting for the server's greeting");
const QString kLoggingIn = QStringLiteral("Logging into Remote Host System");
const QString kCantOpen = QStringLiteral("Can't Open Connection!");

// A loopback port nobody listens on.
quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

class TestLogin : public QObject {
    Q_OBJECT
  private slots:
    void loginAgainstServers_data();
    void loginAgainstServers();
    void greetingForms_data();
    void greetingForms();
    void userAnsweredWithLoggedIn();
    void systemTypeFromItsLine_data();
    void systemTypeFromItsLine();
    void failuresEndTheSession_data();
    void failuresEndTheSession();
    void unreachableHostsEndInMessage_data();
    void unreachableHostsEndInMessage();
    void windowStaysLiveWhileWaiting();
    void lineBreakInUserNameIsRefused();
    void logAndTraceHoldWhatArrived();
    void logStartsAnewEachRun();
    void viewLogResumesAppending();
    void disconnectSendsQuitAndEmptiesPanes();
    void disconnectWithoutConnectionEndsAtOnce();
};

void TestLogin::loginAgainstServers_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("scripted") << "scripted";
    QTest::newRow("pyftpdlib") << "pyftpdlib";
    QTest::newRow("vsftpd") << "vsftpd";
}

void TestLogin::loginAgainstServers() {
    QFETCH(QString, server);
    EngineFixture f;
    QTemporaryDir root;
    std::unique_ptr<ServerProcess> srv;
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    if (server == QLatin1String("scripted")) {
        srv = StartScripted();
    } else if (server == QLatin1String("pyftpdlib")) {
        password = QStringLiteral("s3cret-word");
        srv = StartPyftpdlib(root.path(), user, password);
    } else {
        user = QStringLiteral("anonymous");
        password = QStringLiteral("guest@example.org");
        srv = StartVsftpd(root.path());
    }
    QVERIFY(srv);
    // The scripted row checks the wire byte for byte: a plain site, which never asks AUTH TLS.
    const QString host =
        server == QLatin1String("scripted") ? QStringLiteral("ftp://") + srv->host() : srv->host();
    QVERIFY(f.Login(host, user, password));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.conn.SystemType, QStringLiteral("UNIX"));
    QCOMPARE(f.view.RemoteHostName, host);
    QCOMPARE(f.engine->connection.control.State(), std::uint16_t(ControlIdle));
    // The status texts come in the order of the steps.
    QCOMPARE(f.statusTrail.mid(f.statusTrail.indexOf(kOpening), 3),
             (QStringList{kOpening, kConnected, kLoggingIn}));
    if (server == QLatin1String("scripted")) {
        // The scripted server refuses FEAT and OPTS as a server of the old kind would.
        QCOMPARE(srv->commands(),
                 (QList<QByteArray>{"USER user", "PASS pass", "FEAT", "OPTS UTF8 ON", "SYST"}));
        QCOMPARE(srv->received(),
                 QByteArray("USER user\r\nPASS pass\r\nFEAT\r\nOPTS UTF8 ON\r\nSYST\r\n"));
    }
}

void TestLogin::greetingForms_data() {
    QTest::addColumn<QJsonValue>("greeting");
    QTest::addColumn<int>("minimumWaitMs");
    QTest::newRow("multi-line") << QJsonValue(Chunks({"220-Welcome to the test server\r\n220-",
                                                      Delay(400), "second line\r\n220 ready\r\n"}))
                                << 400;
    QTest::newRow("split-inside-code")
        << QJsonValue(Chunks({"22", Delay(400), "0 ready\r\n"})) << 400;
    QTest::newRow("single-bytes") << QJsonValue(
                                         Chunks({"2", Delay(50), "2", Delay(50), "0", Delay(50),
                                                 " ", Delay(50), "o", Delay(50), "k\r\n"}))
                                  << 250;
    // A preliminary reply whose text quotes the awaited code: only the 220 line ends the wait.
    QTest::newRow("code-quoted-in-text-first")
        << QJsonValue(Chunks(
               {"120 Service ready in a moment, expect 220 soon\r\n", Delay(400), "220 ready\r\n"}))
        << 400;
}

void TestLogin::greetingForms() {
    QFETCH(QJsonValue, greeting);
    QFETCH(int, minimumWaitMs);
    EngineFixture f;
    auto srv = StartScripted({{"greeting", greeting}});
    QVERIFY(srv);
    QElapsedTimer t;
    t.start();
    QVERIFY(f.Login(QStringLiteral("ftp://") + srv->host(), "user", "pass"));
    // USER (at a plain site the first command) went out only once the greeting's last line had
    // arrived.
    QVERIFY(t.elapsed() >= minimumWaitMs);
    QCOMPARE(srv->commands().value(0), QByteArray("USER user"));
    QCOMPARE(f.messages, QStringList());
}

void TestLogin::userAnsweredWithLoggedIn() {
    EngineFixture f;
    auto srv = StartScripted({{"commands", QJsonObject{{"USER", "230 Welcome, no password."}}}});
    QVERIFY(srv);
    QVERIFY(f.Login(QStringLiteral("ftp://") + srv->host(), "user", "pass"));
    QCOMPARE(srv->commands(), (QList<QByteArray>{"USER user", "FEAT", "OPTS UTF8 ON", "SYST"}));
}

void TestLogin::systemTypeFromItsLine_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("systemType");
    QTest::newRow("unix") << "215 UNIX Type: L8"
                          << "UNIX";
    QTest::newRow("windows") << "215 Windows_NT"
                             << "Wind";
    QTest::newRow("serv-u") << "215 MS-Windows"
                            << "MS-W";
    QTest::newRow("blanks-kept") << "215   x"
                                 << "  x";
    QTest::newRow("after-continuation") << "215-Remote system\r\n215 UNIX emulated"
                                        << "UNIX";
}

void TestLogin::systemTypeFromItsLine() {
    QFETCH(QString, reply);
    QFETCH(QString, systemType);
    EngineFixture f;
    auto srv = StartScripted({{"commands", QJsonObject{{"SYST", reply}}}});
    QVERIFY(srv);
    QVERIFY(f.Login(srv->host(), "user", "pass"));
    QCOMPARE(f.conn.SystemType, systemType);
}

void TestLogin::failuresEndTheSession_data() {
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("message");
    QTest::newRow("greeting-refused")
        << QJsonObject{{"greeting", "421 Too many users."}} << kCantOpen;
    QTest::newRow("greeting-never-comes")
        << QJsonObject{{"greeting", QJsonValue::Null}} << kCantOpen;
    QTest::newRow("closed-at-once")
        << QJsonObject{{"greeting", QJsonObject{{"close", true}}}} << kCantOpen;
    QTest::newRow("user-refused") << QJsonObject{{"commands",
                                                  QJsonObject{{"USER", "530 Not allowed."}}}}
                                  << "User Name Invalid!";
    QTest::newRow("user-unanswered")
        << QJsonObject{{"commands", QJsonObject{{"USER", QJsonValue::Null}}}}
        << "User Name Invalid!";
    QTest::newRow("password-refused")
        << QJsonObject{{"commands", QJsonObject{{"PASS", "530 Login incorrect."}}}}
        << "Error during login...";
    QTest::newRow("closed-after-user")
        << QJsonObject{{"commands", QJsonObject{{"USER", QJsonObject{{"close", true}}}}}}
        << "User Name Invalid!";
    QTest::newRow("system-type-refused")
        << QJsonObject{{"commands", QJsonObject{{"SYST", "500 SYST not understood."}}}}
        << "Error getting System Type!";
}

void TestLogin::failuresEndTheSession() {
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, message);
    EngineFixture f(1500);
    auto srv = StartScripted(scenario);
    QVERIFY(srv);
    f.engine->connection.remote.ShowListingEntry(QStringLiteral("stale"), EntryFile, 5);
    QVERIFY(!f.Login(srv->host(), "user", "pass"));
    // The reason below the first line is tst_loginmessages' concern; here the session's end is.
    QCOMPARE(FirstLines(f.messages), QStringList{message});
    // The session is over, the program is not: panes emptied, status back to idle.
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
    QCOMPARE(f.view.RemoteHostName, QString());
    QCOMPARE(f.RemoteFileItems(), QStringList());
    QCOMPARE(f.engine->net.OpenSocketCount(), 0);
    QVERIFY(!f.statusTrail.isEmpty());
    // The next login works in the same window.
    auto good = StartScripted();
    QVERIFY(good);
    f.messages.clear();
    QVERIFY(f.Login(good->host(), "user", "pass"));
    QCOMPARE(f.messages, QStringList());
}

void TestLogin::unreachableHostsEndInMessage_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("refused-port") << QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
    // A label longer than 63 characters is no host name: the lookup fails without asking anyone.
    QTest::newRow("unknown-name") << QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");
    QTest::newRow("bad-numeric") << QStringLiteral("1-2-3-4");
    QTest::newRow("bad-port") << QStringLiteral("127.0.0.1:99999");
}

void TestLogin::unreachableHostsEndInMessage() {
    QFETCH(QString, host);
    EngineFixture f(3000);
    QVERIFY(!f.Login(host, "user", "pass"));
    QCOMPARE(FirstLines(f.messages), QStringList{kCantOpen});
    QVERIFY(!f.statusTrail.contains(kConnected));
    QCOMPARE(f.view.RemoteHostName, QString());
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
}

void TestLogin::windowStaysLiveWhileWaiting() {
    EngineFixture f(1500);
    auto srv = StartScripted({{"greeting", QJsonValue::Null}});
    QVERIFY(srv);
    // Timers (and so input and painting) keep running while the greeting is awaited. How many
    // of them fire is the machine's business: a few inside the wait show that it lets them.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (f.conn.WaitsRunning > 0) {
            ++ticks;
        }
    });
    timer.start(50);
    QVERIFY(!f.Login(srv->host(), "user", "pass"));
    QVERIFY(ticks >= 3);
    QCOMPARE(FirstLines(f.messages), QStringList{kCantOpen});
}

void TestLogin::lineBreakInUserNameIsRefused() {
    EngineFixture f(1500);
    auto srv = StartScripted();
    QVERIFY(srv);
    QVERIFY(!f.Login(srv->host(), "user\r\nDELE important", "pass"));
    QVERIFY(!f.messages.isEmpty());
    QVERIFY(!srv->received().contains("DELE"));
    QVERIFY(!srv->received().contains("USER"));
}

void TestLogin::logAndTraceHoldWhatArrived() {
    EngineFixture f;
    const QString password = QStringLiteral("pw-never-on-disk");
    // Each reply in one block, so the log's lines can be predicted exactly.
    auto srv = StartScripted(
        {{"password", password},
         {"greeting", "220 ready"},
         {"commands", QJsonObject{{"SYST", "215 UNIX Type: L8"},
                                  {"QUIT", QJsonObject{{"reply", "221 Bye"}, {"close", true}}}}}});
    QVERIFY(srv);
    // A plain site: the log holds exactly the commands and replies of the plain login.
    QVERIFY(f.Login(QStringLiteral("ftp://") + srv->host(), "user", password));
    // The trace holds the bytes since the last command.
    QCOMPARE(ReadAll(f.workDir.file("FTPCOMM.TMP")), QByteArray("215 UNIX Type: L8\r\n"));
    Run(f.engine->connection.login.Disconnect());
    f.engine->ShutDown();

    const QByteArray log = ReadAll(f.workDir.file("FTPLOG.TMP"));
    const QList<QByteArray> lines = log.split('\n');
    QVERIFY(log.startsWith("Started "));
    // A plain session is said so, once the greeting is in.
    const QByteArray expectedBody =
        "220 ready\r\n\r\n"
        "*** Not encrypted: plain FTP, as the site's address (ftp://) asks: the password and the "
        "files cross the network readable.\r\n"
        "USER user\r\n"
        "331 Password required for user.\r\n\r\n"
        "PASS ****\r\n"
        "230 User user logged in.\r\n\r\n"
        "FEAT\r\n"
        "502 Command not implemented.\r\n\r\n"
        "OPTS UTF8 ON\r\n"
        "502 Command not implemented.\r\n\r\n"
        "SYST\r\n"
        "215 UNIX Type: L8\r\n\r\n"
        "QUIT\r\n"
        "221 Bye\r\n\r\n";
    const qsizetype bodyStart = log.indexOf("\r\n") + 2;
    const qsizetype closing = log.lastIndexOf("Closed ");
    QCOMPARE(log.mid(bodyStart, closing - bodyStart), expectedBody);
    // The closing line carries the long date and no time.
    const QByteArray closingLine = log.mid(closing);
    QCOMPARE(closingLine,
             "Closed " +
                 QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat).toUtf8() +
                 "\r\n");
    // The commands sent are logged as sent, the password as asterisks: it is in no file KESTO
    // wrote.
    QVERIFY(!AllFileBytes(f.workDir.path()).contains(password.toUtf8()));
}

void TestLogin::logStartsAnewEachRun() {
    ScopedWorkDir dir;
    {
        QFile old(dir.file("FTPLOG.TMP"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("Started long ago\r\n220 old\r\n\r\nClosed long ago\r\n");
    }
    ConnectionLog log(QStringLiteral("FTPLOG.TMP"));
    QVERIFY(log.Open());
    log.Close();
    const QByteArray text = ReadAll(dir.file("FTPLOG.TMP"));
    QVERIFY(text.startsWith("Started "));
    QCOMPARE(text.count("\r\n"), 1);
    QVERIFY(!text.contains("old"));
}

void TestLogin::viewLogResumesAppending() {
    EngineFixture f;
    auto srv = StartScripted({{"greeting", "220 ready"}});
    QVERIFY(srv);
    f.engine->ViewLog();
    QCOMPARE(f.viewed, QStringList{QStringLiteral("FTPLOG.TMP")});
    // Logging goes on after the viewer was opened: the next blocks are appended.
    QVERIFY(f.Login(srv->host(), "user", "pass"));
    const QByteArray log = ReadAll(f.workDir.file("FTPLOG.TMP"));
    QVERIFY(log.startsWith("Started "));
    QVERIFY(log.contains("\r\n220 ready\r\n\r\n"));
}

void TestLogin::disconnectSendsQuitAndEmptiesPanes() {
    EngineFixture f;
    auto srv = StartScripted();
    QVERIFY(srv);
    QVERIFY(f.Login(srv->host(), "user", "pass"));
    f.engine->connection.remote.ShowListingEntry(QStringLiteral("pub"), EntryDirectory, 0);
    f.engine->connection.remote.ShowListingEntry(QStringLiteral("a.txt"), EntryFile, 12);
    f.view.ShowCurrentDirectory(QStringLiteral("/pub"));
    QCOMPARE(f.RemoteFileItems().size(), 1);
    Run(f.engine->connection.login.Disconnect());
    QVERIFY(srv->received().endsWith("QUIT\r\n"));
    QVERIFY(f.conn.Reply.hasCode(221));
    QCOMPARE(f.RemoteDirectoryItems(), QStringList());
    QCOMPARE(f.RemoteFileItems(), QStringList());
    QCOMPARE(f.view.RemoteHostName, QString());
    // The last remote directory stays shown.
    QCOMPARE(f.view.CurrentDirectoryBox, QStringLiteral("/pub"));
    QCOMPARE(f.messages, QStringList());
}

void TestLogin::disconnectWithoutConnectionEndsAtOnce() {
    EngineFixture f(30000);
    QElapsedTimer t;
    t.start();
    Run(f.engine->connection.login.Disconnect());
    // No server, no wait: it must not sit out the wait time.
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(f.messages, QStringList());
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
