// READFILE against the scripted server and pyftpdlib: the first selected remote file in ASCII
// type into FTPDATA.TMP, handed to the viewer; what the server was asked; the progress group
// around it; and the read's failures, after which the next read works.

#include <QTemporaryDir>
#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// Lists the server's current directory into the remote lists.
bool ListRemote(EngineFixture& f) {
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    return f.RemoteFileItems().size() > 0;
}

// READFILE with these remote files selected: the window hands over the first of them in the
// list's order. False when a name is not listed.
bool ReadSelected(EngineFixture& f, const QStringList& names) {
    const QVector<ListingEntry> chosen = f.view.RemoteFilesNamed(names);
    if (chosen.size() != names.size()) {
        return false;
    }
    Run(f.engine->connection.textRead.ReadFile(chosen.first()));
    return true;
}

bool Sync(EngineFixture& f) {
    return Run(f.engine->connection.control.Exchange(QStringLiteral("NOOP"), {200})) ==
           WaitResult::Done;
}

QList<QByteArray> Retrieved(const ServerProcess& server) {
    QList<QByteArray> out;
    for (const QByteArray& c : server.commands()) {
        if (c.startsWith("RETR ")) {
            out << c.mid(5);
        }
    }
    return out;
}

}  // namespace

class TestReadFile : public QObject {
    Q_OBJECT
  private slots:
    void reads_data();
    void reads();
    void nothingSelected();
    void textLongerThanListed();
    void faults_data();
    void faults();
    void asciiFromPyftpdlib();
};

void TestReadFile::reads_data() {
    QTest::addColumn<QJsonObject>("files");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("read");
    const QJsonObject three{
        {"a.txt", "alpha\r\n"}, {"b.txt", "bravo\r\nline two\r\n"}, {"c.txt", "charlie\r\n"}};
    QTest::newRow("first-selected-in-list-order")
        << three << QStringList{"c.txt", "b.txt"} << QStringLiteral("b.txt");
    QTest::newRow("long-name-requested-whole")
        << QJsonObject{{"a_rather_long_remote_text_file.txt", "long\r\n"}}
        << QStringList{"a_rather_long_remote_text_file.txt"}
        << QStringLiteral("a_rather_long_remote_text_file.txt");
    QTest::newRow("name-with-blanks")
        << QJsonObject{{"read me.txt", "blank name\r\n"}} << QStringList{"read me.txt"}
        << QStringLiteral("read me.txt");
}

void TestReadFile::reads() {
    QFETCH(QJsonObject, files);
    QFETCH(QStringList, selected);
    QFETCH(QString, read);
    auto server = StartScripted({{"files", files}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(ListRemote(f));

    QVERIFY(ReadSelected(f, selected));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.viewed, QStringList{QStringLiteral("FTPDATA.TMP")});
    QCOMPARE(f.view.viewedTitles, QStringList{read});
    QCOMPARE(ReadAll(f.session.DataFileName), files.value(read).toString().toUtf8());
    QCOMPARE(f.view.counterTrail.value(f.view.counterTrail.size() - 1), QStringLiteral("1 of 1"));

    const QList<QByteArray> commands = server->commands();
    QCOMPARE(commands.mid(commands.size() - 3),
             (QList<QByteArray>{"TYPE A", "PASV", "RETR " + read.toUtf8()}));
    QCOMPARE(Retrieved(*server), QList<QByteArray>{read.toUtf8()});
    // The text stays in the receive file only.
    QVERIFY(!QFileInfo::exists(f.workDir.file(read)));
    QVERIFY(!f.view.ProgressGroupVisible());
    QCOMPARE(f.view.FileNameTransferring, QString());
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    QVERIFY(!f.conn.OperationRunning);
}

void TestReadFile::nothingSelected() {
    auto server = StartScripted({{"files", QJsonObject{{"a.txt", "alpha\r\n"}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(ListRemote(f));
    QVERIFY(Sync(f));
    const qsizetype before = server->commands().size();

    // No selection: the entry handed over is no file.
    Run(f.engine->connection.textRead.ReadFile(ListingEntry()));
    QVERIFY(Sync(f));
    QCOMPARE(server->commands().size(), before + 1);  // the NOOP alone
    QVERIFY(!f.view.ProgressGroupVisible());
    QCOMPARE(f.viewed, QStringList());
    QCOMPARE(f.messages, QStringList());
}

// A server that turns line feeds into CR LF sends more than the listing said: the percentage
// passes 100 %.
void TestReadFile::textLongerThanListed() {
    auto server = StartScripted({
        {"dirs", QJsonObject{{"/",
                              "-rw-r--r--   1 ftp      ftp            10 Dec 21 23:38 "
                              "grow.txt\r\n"}}},
        {"files", QJsonObject{{"grow.txt", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n"}}},
    });
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(ListRemote(f));
    QVERIFY(ReadSelected(f, {QStringLiteral("grow.txt")}));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(f.session.DataFileName).size(), 21);
    QCOMPARE(f.view.PercentLabel(), QStringLiteral("210%"));
}

void TestReadFile::faults_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("received");  // what the receive file holds; null: not looked at
    QTest::addColumn<int>("waitMs");           // the session's wait, and the data's silence

    const QJsonObject builtin;
    auto once = [&](const char* verb, const QJsonValue& fault) {
        return QJsonObject{{QString::fromLatin1(verb), QJsonArray{fault, builtin}}};
    };
    QTest::newRow("type-refused") << once("TYPE", "504 Type not implemented.")
                                  << QStringLiteral(
                                         "Error changing Type to ASCII?\n"
                                         "The server answered: 504 Type not implemented.")
                                  << QByteArray() << 1000;
    QTest::newRow("type-550") << once("TYPE", "550 Not now.")
                              << QStringLiteral(
                                     "Error changing Type to ASCII?\n"
                                     "The server answered: 550 Not now.")
                              << QByteArray() << 1000;
    // The listing that fills the remote list takes the first PASV.
    const QJsonObject secondPasvRefused{
        {"PASV", QJsonArray{builtin, "425 Cannot open passive connection.", builtin}}};
    QTest::newRow("pasv-refused") << secondPasvRefused
                                  << QStringLiteral(
                                         "Error-Cannot use PASV port connection!\n"
                                         "The server answered: 425 Cannot open "
                                         "passive connection.")
                                  << QByteArray() << 1000;
    QTest::newRow("retr-refused")
        << once("RETR", "550 notes.txt: Permission denied.")
        << QStringLiteral("Transfer of notes.txt failed: 550 notes.txt: Permission denied.")
        << QByteArray() << 1000;
    QTest::newRow("retr-cut")
        << once("RETR", QJsonObject{{"cut_after", 3}, {"final", "426 Transfer aborted."}})
        << QStringLiteral("Transfer of notes.txt failed: 426 Transfer aborted.")
        << QByteArray("som") << 1000;
    // The refusal overtakes the data (the server's pause makes sure it is read first); the
    // waits are patient, so nothing here depends on how soon the data follows.
    QTest::newRow("retr-426-before-the-data")
        << once("RETR",
                QJsonObject{
                    {"final_first", true}, {"data_delay", 300}, {"final", "426 Transfer aborted."}})
        << QStringLiteral("Transfer of notes.txt failed: 426 Transfer aborted.")
        << QByteArray("some notes\r\n") << 120000;
    QTest::newRow("retr-never-ends")
        << once("RETR", QJsonObject{{"final", QJsonValue::Null}, {"hold_open", true}})
        << QStringLiteral("Transfer of notes.txt failed: the server sent nothing for 1 second.")
        << QByteArray() << 1000;
}

// A failed read shows one message, hides the progress group, opens no viewer and leaves the
// session ready: the next READFILE shows the text.
void TestReadFile::faults() {
    QFETCH(QJsonObject, commands);
    QFETCH(QString, message);
    QFETCH(QByteArray, received);
    QFETCH(int, waitMs);
    auto server = StartScripted(
        {{"files", QJsonObject{{"notes.txt", "some notes\r\n"}}}, {"commands", commands}});
    QVERIFY(server);
    EngineFixture f(waitMs);
    f.conn.DataDrainMs = waitMs;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(ListRemote(f));

    QVERIFY(ReadSelected(f, {QStringLiteral("notes.txt")}));
    QCOMPARE(f.messages, QStringList{message});
    if (!received.isNull()) {
        QCOMPARE(ReadAll(f.session.DataFileName), received);
    }
    QCOMPARE(f.viewed, QStringList());
    QVERIFY(!f.view.ProgressGroupVisible());
    // The name stays shown after a read that ended early.
    QCOMPARE(f.view.FileNameTransferring, QStringLiteral("notes.txt"));
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    QVERIFY(!f.conn.OperationRunning);

    f.messages.clear();
    QVERIFY(ReadSelected(f, {QStringLiteral("notes.txt")}));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.viewed, QStringList{QStringLiteral("FTPDATA.TMP")});
    QCOMPARE(ReadAll(f.session.DataFileName), QByteArray("some notes\r\n"));
}

// A real server converts the file's line feeds in ASCII type; the client stores what it gets.
void TestReadFile::asciiFromPyftpdlib() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    {
        QFile file(root.filePath(QStringLiteral("unix.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one\ntwo\n");
    }
    auto server = StartPyftpdlib(root.path(), QStringLiteral("user"), QStringLiteral("pass"));
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(ListRemote(f));
    QVERIFY(ReadSelected(f, {QStringLiteral("unix.txt")}));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.viewed, QStringList{QStringLiteral("FTPDATA.TMP")});
    QCOMPARE(ReadAll(f.session.DataFileName), QByteArray("one\r\ntwo\r\n"));
}

QTEST_MAIN(TestReadFile)
#include "tst_readfile.moc"
