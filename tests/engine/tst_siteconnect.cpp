// Choosing a site in the CONNECTION menu: which site is found, what reaches the server, the
// starting directory, and the refusals, against the scripted server on loopback.

#include <QTcpServer>
#include <QtTest>
#include <memory>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using kesto::test::Run;
using kesto::test::StartScripted;

namespace {

SiteRecord Site(const QString& name, const QString& host, const QString& user,
                const QString& dir = {}) {
    return SiteRecord{name, host, user, QStringLiteral("pass"), dir};
}

// Any user name logs in with the password "pass"; /pub holds one directory and one file.
QJsonObject Scenario() {
    return {
        {"user", QJsonValue::Null},
        {"dirs", QJsonObject{{"/pub",
                              "drwxr-xr-x   2 ftp ftp     4096 Jan 01  2024 sub\r\n"
                              "-rw-r--r--   1 ftp ftp       12 Jan 01  2024 a.txt\r\n"}}},
    };
}

// The USER command of the login (at a bare host AUTH TLS comes before it).
QByteArray UserSent(const QList<QByteArray>& commands) {
    for (const QByteArray& c : commands) {
        if (c.startsWith("USER ")) {
            return c;
        }
    }
    return {};
}

QList<QByteArray> Verbs(const QList<QByteArray>& commands) {
    QList<QByteArray> out;
    for (const QByteArray& c : commands) {
        const qsizetype blank = c.indexOf(' ');
        out << (blank < 0 ? c : c.left(blank));
    }
    return out;
}

}  // namespace

class TestSiteConnect : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void menuMirrorsTable();
    void firstSiteOfTheNameWins_data();
    void firstSiteOfTheNameWins();
    void startingDirectory_data();
    void startingDirectory();
    void refusedWhileAnOperationRuns();
    void newConnectClosesTheOldOne();
    void failedConnectStops();

  private:
    void useSites(const QVector<SiteRecord>& sites) {
        fx_->session.SiteTable = sites;
        fx_->engine->sites.SyncSiteMenu();
    }
    // What choosing the site entry at this place of the CONNECTION menu (from 1) does.
    void choose(int entry) {
        QVERIFY(entry >= 1 && entry <= fx_->view.sites.size());
        Run(fx_->engine->ConnectToSite(fx_->view.sites[entry - 1]));
    }

    std::unique_ptr<test::EngineFixture> fx_;
};

void TestSiteConnect::init() {
    fx_ = std::make_unique<test::EngineFixture>();
    fx_->engine->sites.StartUp();
}

void TestSiteConnect::cleanup() {
    fx_.reset();
}

void TestSiteConnect::menuMirrorsTable() {
    const QStringList& entries = fx_->view.sites;
    QCOMPARE(entries, QStringList());  // no hotlist: no site entry
    useSites({Site("b&eta", "h", "u"), Site("alpha", "h", "u"), Site("", "h", "u")});
    QCOMPARE(entries, (QStringList{"b&eta", "alpha", ""}));
    // A site gone from the middle: the last entry goes, the others show the rows.
    fx_->session.SiteTable.removeAt(1);
    fx_->engine->sites.SyncSiteMenu();
    QCOMPARE(entries, (QStringList{"b&eta", ""}));
    fx_->session.SiteTable.clear();
    fx_->engine->sites.SyncSiteMenu();
    QCOMPARE(entries, QStringList());
}

void TestSiteConnect::firstSiteOfTheNameWins_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("user");
    QTest::newRow("same-name-second-entry") << QStringList{"dup", "dup"} << 2 << QByteArray("u1");
    QTest::newRow("same-name-first-entry") << QStringList{"dup", "dup"} << 1 << QByteArray("u1");
    QTest::newRow("letter-case-differs") << QStringList{"alpha", "Alpha"} << 2 << QByteArray("u2");
    QTest::newRow("ampersand-in-name") << QStringList{"x", "&Work"} << 2 << QByteArray("u2");
}

void TestSiteConnect::firstSiteOfTheNameWins() {
    QFETCH(QStringList, names);
    QFETCH(int, entry);
    QFETCH(QByteArray, user);
    auto server = StartScripted(Scenario());
    QVERIFY(server);
    useSites({Site(names[0], server->host(), "u1", "/pub"),
              Site(names[1], server->host(), "u2", "/pub")});
    choose(entry);
    QCOMPARE(fx_->messages, QStringList());
    QCOMPARE(fx_->conn.SiteUser, QString::fromLatin1(user));
    QCOMPARE(fx_->conn.SiteHost, server->host());
    QCOMPARE(fx_->conn.SitePassword, QStringLiteral("pass"));
    QCOMPARE(UserSent(server->commands()), "USER " + user);
    QCOMPARE(fx_->view.RemoteHostName, server->host());
}

void TestSiteConnect::startingDirectory_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QList<QByteArray>>("verbs");
    QTest::addColumn<QString>("shown");
    // FEAT, OPTS and EPSV are refused: PASV follows as it always did.
    const QList<QByteArray> login{"USER", "PASS", "FEAT", "OPTS", "SYST"};
    QTest::newRow("empty-stays-at-login")
        << QString() << login + QList<QByteArray>{"PWD", "EPSV", "PASV", "LIST"} << "/";
    QTest::newRow("pub") << "/pub"
                         << login + QList<QByteArray>{"CWD", "PWD", "EPSV", "PASV", "LIST"}
                         << "/pub";
}

void TestSiteConnect::startingDirectory() {
    QFETCH(QString, dir);
    QFETCH(QList<QByteArray>, verbs);
    QFETCH(QString, shown);
    auto server = StartScripted(Scenario());
    QVERIFY(server);
    // A plain site: the verbs on the wire are exactly the plain login's and the directory's.
    useSites({Site("site", "ftp://" + server->host(), "anna", dir)});
    choose(1);
    QCOMPARE(fx_->messages, QStringList());
    QCOMPARE(Verbs(server->commands()).mid(0, verbs.size()), verbs);
    if (!dir.isEmpty()) {
        QCOMPARE(server->commands().value(5), "CWD " + dir.toUtf8());
    }
    QCOMPARE(fx_->view.CurrentDirectoryBox, shown);
    if (!dir.isEmpty()) {
        QCOMPARE(fx_->RemoteFileItems().size(), 1);
        QVERIFY(fx_->RemoteFileItems()[0].startsWith(QStringLiteral("a.txt")));
    }
    // The throughput showed while the listing arrived; afterwards the whole group is hidden.
    QVERIFY(!fx_->view.ThroughputVisible());
    QVERIFY(!fx_->conn.OperationRunning);
}

void TestSiteConnect::refusedWhileAnOperationRuns() {
    auto server = StartScripted(Scenario());
    QVERIFY(server);
    useSites({Site("site", server->host(), "anna")});
    fx_->conn.SiteHost = QStringLiteral("earlier");
    fx_->conn.OperationRunning = true;
    choose(1);
    QVERIFY(fx_->StatusText() != QStringLiteral("Idle"));
    QCOMPARE(fx_->conn.SiteHost, QStringLiteral("earlier"));
    QVERIFY(fx_->conn.OperationRunning);
    // Nothing is on its way to the server either: no connection was even begun.
    QCOMPARE(fx_->engine->net.OpenSocketCount(), 0);
    QCOMPARE(server->events(QStringLiteral("connect")).size(), 0);
}

void TestSiteConnect::newConnectClosesTheOldOne() {
    auto first = StartScripted(Scenario());
    auto second = StartScripted(Scenario());
    QVERIFY(first && second);
    useSites({Site("one", first->host(), "u1"), Site("two", second->host(), "u2")});
    choose(1);
    QCOMPARE(UserSent(first->commands()), QByteArray("USER u1"));
    QCOMPARE(first->events(QStringLiteral("close")).size(), 0);
    choose(2);
    QCOMPARE(fx_->messages, QStringList());
    QCOMPARE(UserSent(second->commands()), QByteArray("USER u2"));
    QVERIFY(first->waitForEvent(QStringLiteral("close")));
    QCOMPARE(first->events(QStringLiteral("close")).value(0).value("by").toString(),
             QStringLiteral("client"));
    QCOMPARE(fx_->view.RemoteHostName, second->host());
}

void TestSiteConnect::failedConnectStops() {
    // A port where nobody listens: the login reports it, nothing more is tried.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    probe.close();
    useSites({Site("nowhere", host, "u", "/pub")});
    choose(1);
    // The message names the site's own host and port, and why nothing answered there.
    QCOMPARE(fx_->messages,
             QStringList{QStringLiteral("Can't Open Connection!\n127.0.0.1 port %1: the connection "
                                        "was refused (no server listens there).")
                             .arg(port)});
    QCOMPARE(fx_->StatusText(), QStringLiteral("Idle"));
    QVERIFY(!fx_->view.ThroughputVisible());
    QVERIFY(!fx_->conn.OperationRunning);
}

QTEST_MAIN(TestSiteConnect)
#include "tst_siteconnect.moc"
