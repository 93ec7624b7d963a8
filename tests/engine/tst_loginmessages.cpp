// What the user reads when a connection or login fails: the message's first line as the original
// program words it, and below it what to act on (the server's own reply, the host and port with
// the reason the connection failed, how long a silent server was waited for). And what StatusBox
// says while the program waits for the server's greeting.

#include <QTcpServer>
#include <QtTest>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ftp/DataConnection.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// How long the fixture waits for a silent server; the messages say it.
constexpr int kWaitMs = 1500;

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

// A loopback listener that accepts nothing and whose queue of connections waiting to be accepted
// is full: the system drops a new connection's first packet, so a connect to it neither
// succeeds nor fails, as with a host that does not answer.
class FullListener {
  public:
    FullListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        // Connections go in until one stays unanswered: the queue is full from then on. The
        // first always completes (however long a busy machine takes), so the queue holds one.
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(c);
            ::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd done{c, POLLOUT, 0};
            if (::poll(&done, 1, i == 0 ? 10000 : 200) == 0 && i > 0) {
                port_ = ntohs(address.sin_port);
                return;
            }
        }
    }
    ~FullListener() {
        for (const int c : fillers_) {
            ::close(c);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    // 0 when the queue could not be filled.
    [[nodiscard]] quint16 port() const { return port_; }

  private:
    int fd_ = -1;
    std::vector<int> fillers_;
    quint16 port_ = 0;
};

}  // namespace

class TestLoginMessages : public QObject {
    Q_OBJECT
  private slots:
    void serverRefusesOrFallsSilent_data();
    void serverRefusesOrFallsSilent();
    void connectionNotOpened_data();
    void connectionNotOpened();
    void statusWhileConnecting_data();
    void statusWhileConnecting();
    void freshSessionWaitsThirtySeconds();
};

// Against the scripted server: "%1" in a message stands for the server's port.
void TestLoginMessages::serverRefusesOrFallsSilent_data() {
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("message");

    const QString cantOpen = QStringLiteral("Can't Open Connection!\n127.0.0.1 port %1: ");
    QTest::newRow("greeting refused")
        << QJsonObject{{"greeting", "421 Too many users."}}
        << cantOpen + QStringLiteral("the server answered: 421 Too many users.");
    QTest::newRow("greeting never comes")
        << QJsonObject{{"greeting", QJsonValue::Null}}
        << cantOpen + QStringLiteral("connected, but the server sent no greeting in 1.5 seconds.");
    QTest::newRow("greeting cut off")
        << QJsonObject{{"greeting", Chunks({"220 Wel"})}}
        << cantOpen + QStringLiteral("the server's reply stayed unfinished for 1.5 seconds.");
    QTest::newRow("closed before the greeting")
        << QJsonObject{{"greeting", QJsonObject{{"close", true}}}}
        << cantOpen + QStringLiteral("the server closed the connection before its greeting.");

    QTest::newRow("user name refused")
        << QJsonObject{{"commands", QJsonObject{{"USER", "530 Not allowed."}}}}
        << QStringLiteral("User Name Invalid!\nThe server answered: 530 Not allowed.");
    QTest::newRow("user name unanswered")
        << QJsonObject{{"commands", QJsonObject{{"USER", QJsonValue::Null}}}}
        << QStringLiteral("User Name Invalid!\nThe server sent no answer in 1.5 seconds.");
    QTest::newRow("user name answered otherwise")
        << QJsonObject{{"commands", QJsonObject{{"USER", "332 Need account for login."}}}}
        << QStringLiteral("User Name Invalid!\nThe server answered: 332 Need account for login.");
    QTest::newRow("closed after the user name")
        << QJsonObject{{"commands", QJsonObject{{"USER", QJsonObject{{"close", true}}}}}}
        << QStringLiteral("User Name Invalid!\nThe server closed the connection.");

    QTest::newRow("login refused")
        << QJsonObject{{"commands", QJsonObject{{"PASS", "530 Authentication failed."}}}}
        << QStringLiteral("Error during login...\nThe server answered: 530 Authentication failed.");
    QTest::newRow("login refused in several lines")
        << QJsonObject{{"commands",
                        QJsonObject{{"PASS", QJsonObject{{"reply", QJsonArray{"530-Wrong password.",
                                                                              "530 Bye."}}}}}}}
        << QStringLiteral(
               "Error during login...\nThe server answered: 530-Wrong password.\n"
               "530 Bye.");
    // Shown as plain text by the window; control and reordering characters go here already.
    QTest::newRow("refusal with markup and control bytes")
        << QJsonObject{{"commands",
                        QJsonObject{
                            {"PASS", Chunks({Hex("530 <b>No</b> \x1b[1mway\xe2\x80\xae!\r\n")})}}}}
        << QStringLiteral("Error during login...\nThe server answered: 530 <b>No</b> [1mway!");
    QTest::newRow("password unanswered")
        << QJsonObject{{"commands", QJsonObject{{"PASS", QJsonValue::Null}}}}
        << QStringLiteral("Error during login...\nThe server sent no answer in 1.5 seconds.");

    QTest::newRow("system type refused")
        << QJsonObject{{"commands", QJsonObject{{"SYST", "500 SYST not understood."}}}}
        << QStringLiteral(
               "Error getting System Type!\nThe server answered: 500 SYST not "
               "understood.");
    QTest::newRow("system type unanswered")
        << QJsonObject{{"commands", QJsonObject{{"SYST", QJsonValue::Null}}}}
        << QStringLiteral("Error getting System Type!\nThe server sent no answer in 1.5 seconds.");
}

void TestLoginMessages::serverRefusesOrFallsSilent() {
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, message);
    EngineFixture f(kWaitMs);
    auto server = StartScripted(scenario);
    QVERIFY(server);
    QVERIFY(!f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    if (message.contains(QLatin1String("%1"))) {
        message = message.arg(server->port());
    }
    QCOMPARE(f.messages, QStringList{message});
    // The session is over and the window says so.
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
    QCOMPARE(f.view.RemoteHostName, QString());
}

// Connections that never reach an FTP server; "%1" stands for a closed port, or with
// "unanswered" for the port of a listener that never answers.
void TestLoginMessages::connectionNotOpened_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unanswered");

    QTest::newRow("connection refused")
        << QStringLiteral("127.0.0.1:%1")
        << QStringLiteral(
               "Can't Open Connection!\n127.0.0.1 port %1: the connection was refused "
               "(no server listens there).")
        << false;
    // A label longer than 63 characters is no host name: the lookup fails without asking anyone.
    const QString unknown = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");
    QTest::newRow("unknown host")
        << unknown
        << QStringLiteral("Can't Open Connection!\n%1 port 21: no such host.").arg(unknown)
        << false;
    QTest::newRow("unknown host, port given")
        << unknown + QStringLiteral(":2121")
        << QStringLiteral("Can't Open Connection!\n%1 port 2121: no such host.").arg(unknown)
        << false;
    // The host text as the site holds it, shown on one line: its line break written out.
    QTest::newRow("unknown host holding a line break")
        << unknown + QStringLiteral("\nDELE victim")
        << QStringLiteral(
               "Can't Open Connection!\n\"%1\u2039U+000A\u203aDELE victim\" is no host "
               "address: it holds a line break or NUL.")
               .arg(unknown)
        << false;
    QTest::newRow("not a numeric address")
        << QStringLiteral("1-2-3-4")
        << QStringLiteral(
               "Can't Open Connection!\n1-2-3-4 port 21: not an IPv4 address (four "
               "numbers from 0 to 255 with periods between them).")
        << false;
    QTest::newRow("port out of range")
        << QStringLiteral(" 127.0.0.1:99999 ")
        << QStringLiteral(
               "Can't Open Connection!\n\"127.0.0.1:99999\" is no host address: the "
               "port after \":\" must be a number from 1 to 65535.")
        << false;
    QTest::newRow("no host at all") << QString()
                                    << QStringLiteral(
                                           "Can't Open Connection!\n"
                                           "The site has no host address.")
                                    << false;
    QTest::newRow("connection timed out")
        << QStringLiteral("127.0.0.1:%1")
        << QStringLiteral(
               "Can't Open Connection!\n127.0.0.1 port %1: no connection in 1.5 seconds.")
        << true;
}

void TestLoginMessages::connectionNotOpened() {
    QFETCH(QString, host);
    QFETCH(QString, message);
    QFETCH(bool, unanswered);
    std::unique_ptr<FullListener> silent;
    if (unanswered) {
        silent = std::make_unique<FullListener>();
    }
    const quint16 port = silent ? silent->port() : ClosedPort();
    QVERIFY(port != 0);
    EngineFixture f(kWaitMs);
    QVERIFY(!f.Login(host.contains(QLatin1String("%1")) ? host.arg(port) : host,
                     QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.messages,
             QStringList{message.contains(QLatin1String("%1")) ? message.arg(port) : message});
    QVERIFY(!f.statusTrail.join(QLatin1Char('|')).contains(QLatin1String("Connected..")));
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
}

// Each step says what the program does while it waits: the lookup for a name, the connection,
// the greeting, the login.
void TestLoginMessages::statusWhileConnecting_data() {
    QTest::addColumn<QString>("host");  // "%1": the server's port
    QTest::addColumn<QStringList>("trail");

    const QStringList connect{QStringLiteral("Opening Connection with Remote Host System"),
                              QStringLiteral("Connected.. waiting for the server's greeting"),
                              QStringLiteral("Logging into Remote Host System")};
    QTest::newRow("numeric address") << QStringLiteral("127.0.0.1:%1") << connect;
    QTest::newRow("host name") << QStringLiteral("localhost:%1")
                               << QStringList{QStringLiteral("Looking up localhost")} + connect;
}

void TestLoginMessages::statusWhileConnecting() {
    QFETCH(QString, host);
    QFETCH(QStringList, trail);
    EngineFixture f(kWaitMs);

    // A server that never greets: StatusBox says what the program waits for until it gives up.
    auto silent = StartScripted({{"greeting", QJsonValue::Null}});
    QVERIFY(silent);
    QVERIFY(!f.Login(host.arg(silent->port()), QStringLiteral("user"), QStringLiteral("pass")));
    QStringList waited = trail.mid(0, trail.size() - 1);
    waited << QStringLiteral("Idle");
    QCOMPARE(f.statusTrail.mid(f.statusTrail.size() - waited.size()), waited);

    // A greeting that comes: every step in its order.
    auto greeting = StartScripted({{"commands", QJsonObject{{"USER", "230 Welcome."}}}});
    QVERIFY(greeting);
    f.statusTrail.clear();
    f.messages.clear();
    QVERIFY(f.Login(host.arg(greeting->port()), QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.statusTrail, trail);
}

// A session and an engine as the program builds them wait 30 seconds for a silent server, and
// the messages say so (every other test sets a shorter wait of its own).
void TestLoginMessages::freshSessionWaitsThirtySeconds() {
    ScopedWorkDir dir;
    Session session;
    RecordingView view;
    Engine engine(session, view);
    QCOMPARE(engine.connection.state.WaitTimeoutMs, 30000);
    QCOMPARE(SilentServer(engine.connection.state),
             QStringLiteral("the server sent nothing for 30 seconds."));
}

QTEST_GUILESS_MAIN(TestLoginMessages)
#include "tst_loginmessages.moc"
