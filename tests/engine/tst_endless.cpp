// Servers that never end their answer: continuation lines without a last line, stray lines, or
// complete replies that are not the awaited one, streamed for ever, or a reply that trickles in a
// line at a time. The wait ends once the answer passes its bound, or the reply its deadline, as a
// failed reply: the operation's message, the session ended, and only a bounded part of the
// stream read (and logged).

#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

enum class Operation { Login, Listing, Download, Upload };

// Far more than any bound: before the wait gave up on a stream, it would have read all of it.
constexpr qint64 kStreamLines = 1'000'000;

QJsonObject Endless(const QString& first, const QString& unit) {
    return QJsonObject{{"chunks", QJsonArray{first, Repeat(unit, kStreamLines)}}};
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The wait of the trickle cases, and the pause between the lines: well inside it, so the silence
// never runs out, and a reply of 120 lines lasts ten times the deadline of four waits.
constexpr int kTrickleWaitMs = 3000;
constexpr int kTrickleIntervalMs = 500;
constexpr int kTrickleLines = 120;

// A multi-line reply that ends, but only after a line every kTrickleIntervalMs for a minute.
QJsonObject Trickle(const QString& code) {
    QJsonArray parts;
    for (int i = 0; i < kTrickleLines; ++i) {
        parts << QStringLiteral("%1-still coming (%2)\r\n").arg(code).arg(i)
              << Delay(kTrickleIntervalMs);
    }
    parts << QStringLiteral("%1 Done at last.\r\n").arg(code);
    return QJsonObject{{"chunks", parts}};
}

// Runs the operation against the scenario and checks what every case shares: one message, the
// step's own with why it failed, the session over, and the log bounded.
void RunAndCheck(Operation operation, QJsonObject scenario, QString message, int waitMs) {
    scenario.insert(QStringLiteral("files"), QJsonObject{{"a.txt", "alpha\r\n"}});
    auto server = StartScripted(scenario);
    QVERIFY(server);
    EngineFixture f(waitMs);

    const bool loggedIn = f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass"));
    QCOMPARE(loggedIn, operation != Operation::Login);
    switch (operation) {
        case Operation::Login:
            break;
        case Operation::Listing:
            Run(f.engine->connection.remote.DirectoryDoubleClicked(ListingEntry()));
            break;
        case Operation::Download:
            Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
            QCOMPARE(f.RemoteFileItems().size(), 1);
            f.Transfer(DirectionDownload, {QStringLiteral("a.txt")});
            QVERIFY(!QFile::exists(f.workDir.file(QStringLiteral("a.txt"))));
            break;
        case Operation::Upload:
            QVERIFY(WriteFile(f.workDir.file(QStringLiteral("up.bin")), "to the server\n"));
            f.Transfer(DirectionUpload, {QStringLiteral("up.bin")});
            break;
    }

    // One message, the step's own with why it failed, and the session is over.
    if (message.contains(QLatin1String("%1"))) {
        message = message.arg(server->port());
    }
    QCOMPARE(f.messages, QStringList{message});
    QCOMPARE(f.conn.ControlSocket, NoSocket);
    QCOMPARE(f.view.RemoteHostName, QString());
    QCOMPARE(f.view.listing.files.size(), 0);
    QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
    // Reading stopped near the bound: the log holds the start and little more than one answer.
    const qint64 logged = QFileInfo(f.session.LogFileName).size();
    QVERIFY2(logged < 2 * ReplyBuffer::MaxAnswerBytes, QByteArray::number(logged).constData());
}

}  // namespace

Q_DECLARE_METATYPE(Operation)

class TestEndless : public QObject {
    Q_OBJECT
  private slots:
    void endlessAnswerEndsTheSession_data();
    void endlessAnswerEndsTheSession();
    void trickleEndsAtTheDeadline_data();
    void trickleEndsAtTheDeadline();
};

void TestEndless::endlessAnswerEndsTheSession_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("message");  // "%1": the server's port

    QTest::newRow("greeting-continuation-lines")
        << Operation::Login
        << QJsonObject{{"greeting", Endless("220-Welcome\r\n", "220-and welcome again\r\n")}}
        << QStringLiteral(
               "Can't Open Connection!\n127.0.0.1 port %1: the server's reply grew past 256 KiB "
               "without ending.");
    QTest::newRow("user-continuation-lines")
        << Operation::Login
        << QJsonObject{{"commands", QJsonObject{{"USER", Endless("331-Password, please\r\n",
                                                                 "331-and once more\r\n")}}}}
        << QStringLiteral(
               "User Name Invalid!\nThe server's reply grew past 256 KiB without ending.");
    // Complete replies, none of them the awaited one: the reason names none of them as the answer.
    QTest::newRow("user-complete-replies-not-awaited")
        << Operation::Login
        << QJsonObject{{"commands",
                        QJsonObject{{"USER", Endless("200 NOOP ok.\r\n", "200 NOOP ok.\r\n")}}}}
        << QStringLiteral(
               "User Name Invalid!\nThe server's answer did not end: more than 1024 KiB came "
               "without the awaited reply.");
    // FEAT's answer: the login says which answer was too long.
    QTest::newRow("feat-continuation-lines")
        << Operation::Login
        << QJsonObject{{"commands",
                        QJsonObject{{"FEAT", Endless("211-Features:\r\n", " FEATURE\r\n")}}}}
        << QStringLiteral(
               "Error during login...\nThe server's answer to FEAT was too long (over 256 KiB), "
               "so the connection was dropped.");
    QTest::newRow("pasv-continuation-lines")
        << Operation::Listing
        << QJsonObject{{"commands",
                        QJsonObject{{"PASV", Endless("227-Entering Passive Mode\r\n",
                                                     "227-(127,0,0,1,4,1) once more\r\n")}}}}
        << QStringLiteral(
               "Error-Cannot use PASV port connection!\nThe server's reply grew past 256 KiB "
               "without ending.");
    QTest::newRow("retr-stray-lines")
        << Operation::Download
        << QJsonObject{{"commands", QJsonObject{{"RETR", Endless("150 Opening.\r\n",
                                                                 "the data is on its way\r\n")}}}}
        << QStringLiteral("Transfer of a.txt failed: the server's reply did not end.");
    QTest::newRow("retr-complete-replies-not-awaited")
        << Operation::Download
        << QJsonObject{{"commands", QJsonObject{{"RETR", Endless("150 Opening.\r\n",
                                                                 "227 Entering Passive Mode "
                                                                 "(127,0,0,1,4,1).\r\n")}}}}
        << QStringLiteral("Transfer of a.txt failed: the server's reply did not end.");
    QTest::newRow("stor-complete-replies-not-awaited")
        << Operation::Upload
        << QJsonObject{{"commands", QJsonObject{{"STOR", Endless("150 Ok to send data.\r\n",
                                                                 "200 NOOP ok.\r\n")}}}}
        << QStringLiteral("Transfer of up.bin failed: the server's reply did not end.");
}

void TestEndless::endlessAnswerEndsTheSession() {
    QFETCH(Operation, operation);
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, message);
    RunAndCheck(operation, scenario, message, 5000);
}

// A reply that trickles in, one line well inside the wait time after the other, ends at its
// deadline of four wait times with the step's message saying the reply never ended, however long
// it would have gone on.
void TestEndless::trickleEndsAtTheDeadline_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("message");

    QTest::newRow("opts-utf8")
        << Operation::Login << QJsonObject{{"commands", QJsonObject{{"OPTS", Trickle("200")}}}}
        << QStringLiteral(
               "Error during login...\nThe server's answer to OPTS UTF8 ON never ended (it was "
               "still coming after 12 seconds), so the connection was dropped.");
    QTest::newRow("user")
        << Operation::Login << QJsonObject{{"commands", QJsonObject{{"USER", Trickle("331")}}}}
        << QStringLiteral(
               "User Name Invalid!\nThe server's reply never ended: it was still coming after 12 "
               "seconds.");
    QTest::newRow("pwd") << Operation::Listing
                         << QJsonObject{{"commands", QJsonObject{{"PWD", Trickle("257")}}}}
                         << QStringLiteral(
                                "Error getting current directory!\nThe server's reply never "
                                "ended: it was still coming after 12 seconds.");
    QTest::newRow("retr-final-reply")
        << Operation::Download
        << QJsonObject{{"commands", QJsonObject{{"RETR", QJsonObject{{"final", Trickle("226")}}}}}}
        << QStringLiteral("Transfer of a.txt failed: the server's reply did not end.");
}

void TestEndless::trickleEndsAtTheDeadline() {
    QFETCH(Operation, operation);
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, message);
    RunAndCheck(operation, scenario, message, kTrickleWaitMs);
}

QTEST_MAIN(TestEndless)
#include "tst_endless.moc"
