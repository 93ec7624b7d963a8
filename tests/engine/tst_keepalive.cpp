// Long idle sessions. With the keep-alive interval shortened, NOOPs arrive while the session sits
// idle and never while an operation runs; a command given while a NOOP is on its way still runs.
// A server that ends an idle session (a 421, the connection closed or reset, no answer to the
// NOOP) leaves the window in "Idle" with a note in StatusBox and in the log, and the next command
// offers to connect to the same site again, back in the directory the lists showed.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeView>
#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MainControls.h"

using namespace kesto;
using namespace kesto::test;

namespace {

constexpr int kIntervalMs = 100;
const QString kSite = QStringLiteral("idle site");
const QString kClosed = QStringLiteral("Idle: the server closed the connection");
const QString kOffer = QStringLiteral("The server closed the connection to %1. Connect again?");

QByteArray Pattern(qsizetype n) {
    QByteArray data(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        data[i] = char((i * 7 + i / 13) & 0xff);
    }
    return data;
}

// A server with /pub (holding a file and the folder "inner") and the given commands.
QJsonObject Scenario(const QJsonObject& commands) {
    return {{"files", QJsonObject{{"/pub/a.bin", Base64(Pattern(2000))},
                                  {"/pub/inner/b.txt", QStringLiteral("bee")}}},
            {"commands", commands},
            {"connections", 0}};
}

struct IdleFixture : EngineFixture {
    explicit IdleFixture(int waitTimeoutMs = 5000) : EngineFixture(waitTimeoutMs) {
        conn.KeepAliveIntervalMs = kIntervalMs;
    }
    // The site in the hotlist, chosen as from the CONNECTION menu: login and /pub listed.
    bool connect(const ServerProcess& server) {
        session.SiteTable = {SiteRecord{kSite, server.host(), QStringLiteral("user"),
                                        QStringLiteral("pass"), QStringLiteral("/pub")}};
        Run(engine->ConnectToSite(kSite));
        return messages.isEmpty() && view.RemoteFile(QStringLiteral("a.bin")).size == 2000;
    }
    bool download(const QString& name) {
        Transfer(DirectionDownload, {name});
        return ReadAll(QDir(localPath).filePath(name)) == Pattern(2000);
    }
    [[nodiscard]] QByteArray log() const { return ReadAll(session.LogFileName); }
};

int CountOf(const QList<QByteArray>& lines, const QByteArray& line) {
    return int(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

class TestKeepAlive : public QObject {
    Q_OBJECT
  private slots:
    void noopsWhileIdle_data();
    void noopsWhileIdle();
    void noNoopDuringTransfer();
    void keepAliveOff();
    void idleEnd_data();
    void idleEnd();
    void nextCommandOffersReconnect_data();
    void nextCommandOffersReconnect();
    void windowShowsTheNote();
};

void TestKeepAlive::noopsWhileIdle_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::newRow("answered") << QJsonObject();
    // A server that does not know NOOP still saw the connection in use.
    QTest::newRow("refused") << QJsonObject{{"NOOP", QStringLiteral("500 NOOP not understood.")}};
}

// NOOPs come one interval after another while nothing runs, and downloads given in between run
// whole, never refused as busy, whether or not a NOOP is on its way.
void TestKeepAlive::noopsWhileIdle() {
    QFETCH(QJsonObject, commands);
    auto server = StartScripted(Scenario(commands));
    QVERIFY(server);
    IdleFixture f;
    QVERIFY(f.connect(*server));
    QVERIFY(server->waitForReceived("NOOP\r\nNOOP\r\nNOOP\r\n"));
    const QList<QByteArray> wire = server->commands();
    const qsizetype list = wire.indexOf(QByteArray("LIST"));
    QVERIFY(list > 0);
    for (const QByteArray& c : wire.mid(list + 1)) {
        QCOMPARE(c, QByteArray("NOOP"));
    }
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
    QVERIFY(f.conn.SessionOpen);

    for (int i = 0; i < 5; ++i) {
        QVERIFY(f.download(QStringLiteral("a.bin")));
        QFile::remove(QDir(f.localPath).filePath(QStringLiteral("a.bin")));
        QTest::qWait(kIntervalMs / 2 * i);
    }
    QCOMPARE(f.messages, QStringList());
    QVERIFY(!f.statusTrail.join(QLatin1Char('|')).contains(QLatin1String("Busy")));
    QVERIFY(f.conn.SessionOpen);
    QCOMPARE(CountOf(server->commands(), "RETR a.bin"), 5);
}

// A transfer that lasts many intervals: no NOOP from its first command to its last byte, and
// they come again afterwards.
void TestKeepAlive::noNoopDuringTransfer() {
    auto server = StartScripted(Scenario(
        {{"RETR", QJsonArray{QJsonObject{{"chunk_size", 200}, {"interval", 2 * kIntervalMs}}}}}));
    QVERIFY(server);
    IdleFixture f;
    QVERIFY(f.connect(*server));
    QVERIFY(server->waitForReceived("NOOP\r\n"));
    QVERIFY(f.download(QStringLiteral("a.bin")));
    const qsizetype noopsBefore = CountOf(server->commands(), "NOOP");
    QTRY_VERIFY_WITH_TIMEOUT(CountOf(server->commands(), "NOOP") > noopsBefore, kEventWaitMs);
    QCOMPARE(f.messages, QStringList());

    // The commands of the download stand together, and every NOOP after them came once the data
    // had all been sent.
    const QList<QByteArray> wire = server->commands();
    const qsizetype type = wire.indexOf(QByteArray("TYPE I"));
    QVERIFY(type > 0);
    QCOMPARE(wire.mid(type, 3), (QList<QByteArray>{"TYPE I", "PASV", "RETR a.bin"}));
    double sentAt = -1;
    for (const QJsonObject& e : server->events(QStringLiteral("data-sent"))) {
        if (e.value(QStringLiteral("verb")).toString() == QLatin1String("RETR")) {
            sentAt = e.value(QStringLiteral("t")).toDouble();
        }
    }
    QVERIFY(sentAt > 0);
    double typeAt = -1;
    for (const QJsonObject& e : server->events(QStringLiteral("command"))) {
        const QString line = e.value(QStringLiteral("line")).toString();
        const double t = e.value(QStringLiteral("t")).toDouble();
        if (line == QLatin1String("TYPE I")) {
            typeAt = t;
        } else if (line == QLatin1String("NOOP") && typeAt >= 0) {
            QVERIFY2(t >= sentAt, "a NOOP came while the download ran");
        }
    }
}

// Switched off, the session sends nothing while idle.
void TestKeepAlive::keepAliveOff() {
    auto server = StartScripted(Scenario({}));
    QVERIFY(server);
    IdleFixture f;
    f.conn.KeepAlive = false;
    QVERIFY(f.connect(*server));
    QTest::qWait(10 * kIntervalMs);
    QCOMPARE(CountOf(server->commands(), "NOOP"), 0);
    QVERIFY(f.conn.SessionOpen);
}

void TestKeepAlive::idleEnd_data() {
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("why");  // the note after "Idle: "
    // Once the listing's operation is over: the test gives the signal then.
    auto afterListing = [](const QJsonObject& late) {
        QJsonObject action = late;
        action.insert(QStringLiteral("after_signal"), QStringLiteral("idle"));
        return QJsonObject{{"LIST", QJsonArray{QJsonObject{{"late", action}}}}};
    };
    const QString closed = QStringLiteral("the server closed the connection");
    const QString ended = QStringLiteral("the server ended the session (421 Idle too long.)");
    QTest::newRow("closed") << false << afterListing({{"close", true}}) << closed;
    QTest::newRow("reset") << false << afterListing({{"rst", true}}) << closed;
    QTest::newRow("421-then-closed")
        << false << afterListing({{"reply", "421 Idle too long."}, {"close", true}}) << ended;
    QTest::newRow("421-left-open")
        << false << afterListing({{"reply", "421 Idle too long."}}) << ended;
    QTest::newRow("noop-answered-421-then-closed")
        << true
        << QJsonObject{{"NOOP", QJsonObject{{"reply", "421 Idle too long."}, {"close", true}}}}
        << ended;
    QTest::newRow("noop-answered-421-left-open")
        << true << QJsonObject{{"NOOP", "421 Idle too long."}} << ended;
    QTest::newRow("noop-closed") << true
                                 << QJsonObject{{"NOOP",
                                                 QJsonObject{{"silent", true}, {"close", true}}}}
                                 << closed;
    QTest::newRow("noop-reset") << true
                                << QJsonObject{{"NOOP",
                                                QJsonObject{{"silent", true}, {"rst", true}}}}
                                << closed;
    QTest::newRow("noop-unanswered") << true << QJsonObject{{"NOOP", QJsonValue::Null}}
                                     << QStringLiteral("the server stopped answering");
    // What the server says is shown as one plain line.
    QTest::newRow("421-with-controls")
        << true
        << QJsonObject{{"NOOP", QJsonObject{{"chunks", QJsonArray{Hex("421 Bye\x1b[2J \xe2\x80\xae"
                                                                      "evil\r\n")}},
                                            {"close", true}}}}
        << QStringLiteral("the server ended the session (421 Bye [2J  evil)");
}

void TestKeepAlive::idleEnd() {
    QFETCH(bool, keepAlive);
    QFETCH(QJsonObject, commands);
    QFETCH(QString, why);
    auto server = StartScripted(Scenario(commands));
    QVERIFY(server);
    IdleFixture f(1000);
    f.conn.KeepAlive = keepAlive;
    QVERIFY(f.connect(*server));
    QVERIFY(!f.conn.OperationRunning);
    QVERIFY(server->signal("idle"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.conn.SessionOpen, kEventWaitMs);

    const QString note = QStringLiteral("Idle: ") + why;
    QCOMPARE(f.StatusText(), note);
    QVERIFY(f.log().contains(("Session ended while idle: " + why + ".\r\n").toUtf8()));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.conn.ControlSocket, NoSocket);
    QCOMPARE(f.engine->net.OpenSocketCount(), 0);
    QCOMPARE(f.view.RemoteHostName, QString());
    QCOMPARE(f.RemoteFileItems(), QStringList());
    QCOMPARE(f.RemoteDirectoryItems(), QStringList());
    // Nothing is sent after the end.
    const qsizetype sent = server->commands().size();
    QTest::qWait(3 * kIntervalMs);
    QCOMPARE(server->commands().size(), sent);
}

void TestKeepAlive::nextCommandOffersReconnect_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("connect-again") << true;
    QTest::newRow("declined") << false;
}

// The server drops the session while the user looks at /pub/inner; the next TRANSFER asks, and
// on Yes logs in again, changes to /pub/inner and uploads there.
void TestKeepAlive::nextCommandOffersReconnect() {
    QFETCH(bool, yes);
    QTemporaryDir uploads;
    auto server = StartScripted(
        {{"files", QJsonObject{{"/pub/a.bin", Base64(Pattern(2000))},
                               {"/pub/inner/b.txt", QStringLiteral("bee")}}},
         {"upload_dir", uploads.path()},
         {"commands",
          QJsonObject{{"LIST", QJsonArray{QJsonObject(),
                                          QJsonObject{{"late", QJsonObject{{"after_signal", "idle"},
                                                                           {"close", true}}}}}}}}});
    QVERIFY(server);
    IdleFixture f;
    f.conn.KeepAlive = false;
    QVERIFY(f.connect(*server));
    Run(f.engine->OpenRemoteDirectory(f.view.RemoteFolder(QStringLiteral("inner"))));
    QCOMPARE(f.view.CurrentDirectoryBox, QStringLiteral("/pub/inner"));
    QVERIFY(!f.conn.OperationRunning);
    QVERIFY(server->signal("idle"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.conn.SessionOpen, kEventWaitMs);
    QCOMPARE(f.StatusText(), kClosed);

    const QByteArray data = Pattern(3000);
    {
        QFile up(QDir(f.localPath).filePath(QStringLiteral("up.bin")));
        QVERIFY(up.open(QIODevice::WriteOnly));
        up.write(data);
    }
    f.answerYes = yes;
    f.session.TransferDirection = DirectionUpload;
    Run(f.engine->Transfer(f.session.TransferDirection, {}, {QStringLiteral("up.bin")},
                           f.localPath));
    QCOMPARE(f.questions, QStringList{kOffer.arg(kSite)});
    QCOMPARE(f.messages, QStringList());
    if (!yes) {
        QCOMPARE(server->events(QStringLiteral("connect")).size(), 1);
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QCOMPARE(f.StatusText(), kClosed);
        QVERIFY(!QFileInfo::exists(QDir(uploads.path()).filePath(QStringLiteral("up.bin"))));
        return;
    }
    QCOMPARE(server->events(QStringLiteral("connect")).size(), 2);
    QVERIFY(f.conn.SessionOpen);
    QCOMPARE(f.view.CurrentDirectoryBox, QStringLiteral("/pub/inner"));
    QCOMPARE(f.RemoteFileItems(), QStringList{FileItemText(QStringLiteral("b.txt"), 3)});
    QCOMPARE(ReadAll(QDir(uploads.path()).filePath(QStringLiteral("up.bin"))), data);
    const QList<QByteArray> second =
        server->commands().mid(server->commands().lastIndexOf(QByteArray("USER user")));
    QCOMPARE(second.mid(0, 6), (QList<QByteArray>{"USER user", "PASS pass", "FEAT", "OPTS UTF8 ON",
                                                  "SYST", "CWD /pub/inner"}));
    QVERIFY(second.contains("STOR up.bin"));

    // The offer was for that one command only.
    Run(f.engine->Transfer(f.session.TransferDirection, {}, {QStringLiteral("up.bin")},
                           f.localPath));
    QCOMPARE(f.questions.size(), 1);
}

// The real window: StatusBox shows the note, the remote side is empty, and READFILE offers to
// connect again.
void TestKeepAlive::windowShowsTheNote() {
    auto server = StartScripted(
        {{"user", QJsonValue::Null},
         {"files", QJsonObject{{"/a.txt", QStringLiteral("a")}}},
         {"commands",
          QJsonObject{{"LIST", QJsonArray{QJsonObject{{"late", QJsonObject{{"after_signal", "idle"},
                                                                           {"close", true}}}}}}}}});
    QVERIFY(server);
    ProgramFixture w;
    QVERIFY(w.touch(QStringLiteral("ftpalias.dat"), "1\r\n\"" + kSite.toUtf8() + "\"\r\n\"" +
                                                        server->host().toUtf8() +
                                                        "\"\r\n\"user\"\r\n\"\"\r\n\"\"\r\n"));
    w.build();
    w.messages.clear();
    QVERIFY(w.c().FTPSite.size() > 1);
    w.c().FTPSite.at(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(
        ItemTexts(w.c().RemoteHostFiles).size() == 1 && !w.conn().OperationRunning, kEventWaitMs);
    QCOMPARE(w.c().RemoteHostName->text(), server->host());
    QVERIFY(server->signal("idle"));

    QTRY_COMPARE_WITH_TIMEOUT(w.c().StatusBox->text(), kClosed, kEventWaitMs);
    QCOMPARE(w.c().RemoteHostName->text(), QString());
    QCOMPARE(ItemTexts(w.c().RemoteHostFiles), QStringList());
    QCOMPARE(w.messages, QStringList());

    w.answerYes = false;
    w.c().READFILE->trigger();
    QVERIFY(w.settle());
    QCOMPARE(w.questions, QStringList{kOffer.arg(kSite)});
    QCOMPARE(w.c().StatusBox->text(), kClosed);
}

QTEST_MAIN(TestKeepAlive)
#include "tst_keepalive.moc"
