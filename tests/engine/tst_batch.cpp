// TRANSFER against the scripted server: the batch in list order with its file counter, in both
// directions; the direction decides which selection moves; failures that do not stop the batch;
// the selection and the local folder as they were when the batch began; and the batch as one
// operation: other remote commands meanwhile are refused, DISCONNECT and EXIT end it at once.

#include <QDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// True while a download's data arrives (the counter from the listing before does not count).
bool Receiving(Engine& engine) {
    return engine.connection.state.DataState == DataReceiving &&
           engine.connection.data.Received() > 0;
}

// Runs `action` once, at the first turn of the event loop at which `ready` holds (the turns of a
// waiting operation included).
class WhenReady {
  public:
    WhenReady(std::function<bool()> ready, std::function<void()> action)
        : ready_(std::move(ready)), action_(std::move(action)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (ready_()) {
                timer_.stop();
                fired = true;
                action_();
            }
        });
        timer_.start();
    }
    bool fired = false;

  private:
    std::function<bool()> ready_;
    std::function<void()> action_;
    QTimer timer_;
};

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray Content(const QString& name, int size = 700) {
    QByteArray data;
    while (data.size() < size) {
        data += name.toUtf8() + ' ';
    }
    return data.left(size);
}

bool Sync(EngineFixture& f) {
    return Run(f.engine->connection.control.Exchange(QStringLiteral("NOOP"), {200})) ==
           WaitResult::Done;
}

// The argument of every command of one verb, in order.
QStringList Arguments(const ServerProcess& server, const QByteArray& verb) {
    QStringList out;
    for (const QByteArray& c : server.commands()) {
        if (c.startsWith(verb + ' ')) {
            out << QString::fromUtf8(c.mid(verb.size() + 1));
        }
    }
    return out;
}

// The names of `list` that are in `chosen`, in the list's order.
QStringList InListOrder(const QStringList& list, const QStringList& chosen) {
    QStringList out;
    for (const QString& name : list) {
        if (chosen.contains(name)) {
            out << name;
        }
    }
    return out;
}

// A scripted server with three remote files (one with a name longer than the item's field),
// an engine logged in with the remote list shown and three local files listed, and the batch
// direction chosen. The selections are kept in the order they were clicked; TRANSFER hands them
// over as the window does, in each list's order.
struct BatchSetup {
    static QStringList RemoteNames() {
        return {QStringLiteral("a.txt"), QStringLiteral("b_with_a_name_longer_than_twenty.txt"),
                QStringLiteral("c.txt")};
    }
    static QStringList LocalNames() {
        return {QStringLiteral("up1.bin"), QStringLiteral("up 2.bin"), QStringLiteral("up3.bin")};
    }

    explicit BatchSetup(QJsonObject scenario = {}, int waitMs = 5000) : f(waitMs) {
        QJsonObject files;
        for (const QString& name : RemoteNames()) {
            files.insert(name, QString::fromUtf8(Content(name)));
        }
        if (!scenario.contains(QStringLiteral("files"))) {
            scenario.insert(QStringLiteral("files"), files);
        }
        server = StartScripted(scenario);
        if (!server || !f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass"))) {
            return;
        }
        Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
        for (const QString& name : LocalNames()) {
            if (!WriteFile(f.workDir.file(name), Content(name))) {
                return;
            }
        }
        ready = f.view.listing.files.size() == 3;
    }

    // Selects all three files of one side (in an order the list does not have) for TRANSFER.
    void choose(bool download) {
        f.session.TransferDirection = download ? DirectionDownload : DirectionUpload;
        const QStringList names = download ? RemoteNames() : LocalNames();
        (download ? remoteSelection : localSelection) = QStringList{names[2], names[0], names[1]};
    }

    // What the window hands to TRANSFER: both selections in list order, and the local folder.
    QVector<ListingEntry> remoteChosen() const { return f.view.RemoteFilesNamed(remoteSelection); }
    QStringList localChosen() const { return InListOrder(LocalNames(), localSelection); }
    void transfer() {
        Run(f.engine->batch.TransferSelectedFiles(remoteChosen(), localChosen(), f.localPath));
    }
    int refreshed() const { return f.view.localRefreshes; }

    EngineFixture f;
    std::unique_ptr<ServerProcess> server;
    QStringList remoteSelection;
    QStringList localSelection;
    bool ready = false;
};

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT
  private slots:
    void listOrderAndCounter_data();
    void listOrderAndCounter();
    void nothingBeforeFocus();
    void nothingSelected_data();
    void nothingSelected();
    void failedFileDoesNotStopBatch_data();
    void failedFileDoesNotStopBatch();
    void serverGoneStopsBatch_data();
    void uploadAsksBeforeReplacing_data();
    void uploadAsksBeforeReplacing();
    void serverGoneStopsBatch();
    void secondOperationRefused_data();
    void secondOperationRefused();
    void endedDuringBatch_data();
    void endedDuringBatch();
    void fixedAtTheStart_data();
    void fixedAtTheStart();
    void directionChoosesTheSelection();
    void imageTypeOncePerSession_data();
    void imageTypeOncePerSession();
};

void TestBatch::listOrderAndCounter_data() {
    QTest::addColumn<bool>("download");
    QTest::newRow("download") << true;
    QTest::newRow("upload") << false;
}

// Selected in the order c, a, b, the files go in the list's order, each under its whole name,
// and the counter shows 1 of 3, 2 of 3, 3 of 3.
void TestBatch::listOrderAndCounter() {
    QFETCH(bool, download);
    BatchSetup b;
    QVERIFY(b.ready);
    b.choose(download);
    // Without the counter the listing before left.
    b.f.view.counterTrail.clear();

    b.transfer();
    QCOMPARE(b.f.messages, QStringList());
    QCOMPARE(b.f.view.counterTrail, (QStringList{"1 of 3", "2 of 3", "3 of 3"}));
    QVERIFY(!b.f.view.ProgressGroupVisible());
    QVERIFY(!b.f.conn.OperationRunning);
    if (download) {
        QCOMPARE(Arguments(*b.server, "RETR"), BatchSetup::RemoteNames());
        for (const QString& name : BatchSetup::RemoteNames()) {
            QCOMPARE(ReadAll(b.f.workDir.file(name)), Content(name));
        }
        QCOMPARE(b.refreshed(), 1);
        QCOMPARE(Arguments(*b.server, "STOR"), QStringList());
    } else {
        QCOMPARE(Arguments(*b.server, "STOR"), BatchSetup::LocalNames());
        for (const QString& name : BatchSetup::LocalNames()) {
            QCOMPARE(ReadAll(b.server->uploadDir() + QLatin1Char('/') + name), Content(name));
        }
        QCOMPARE(b.refreshed(), 0);
        QCOMPARE(Arguments(*b.server, "RETR"), QStringList());
    }
}

void TestBatch::nothingBeforeFocus() {
    BatchSetup b;
    QVERIFY(b.ready);
    b.choose(true);
    b.f.session.TransferDirection = DirectionNone;
    QVERIFY(Sync(b.f));
    const qsizetype before = b.server->commands().size();

    b.transfer();
    QVERIFY(Sync(b.f));
    QCOMPARE(b.server->commands().size(), before + 1);  // the NOOP alone
    QCOMPARE(b.refreshed(), 0);
    QVERIFY(!b.f.view.ProgressGroupVisible());
    QCOMPARE(b.f.messages, QStringList());
}

void TestBatch::nothingSelected_data() {
    QTest::addColumn<bool>("download");
    QTest::newRow("download") << true;
    QTest::newRow("upload") << false;
}

// The group shows and hides at once; in the download direction the local list is read again.
void TestBatch::nothingSelected() {
    QFETCH(bool, download);
    BatchSetup b;
    QVERIFY(b.ready);
    b.choose(download);
    b.remoteSelection.clear();
    b.localSelection.clear();

    b.transfer();
    QVERIFY(Sync(b.f));
    QCOMPARE(Arguments(*b.server, "RETR"), QStringList());
    QCOMPARE(Arguments(*b.server, "STOR"), QStringList());
    QCOMPARE(b.refreshed(), download ? 1 : 0);
    QVERIFY(!b.f.view.ProgressGroupVisible());
    QCOMPARE(b.f.messages, QStringList());
}

void TestBatch::failedFileDoesNotStopBatch_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("message");
    const QJsonObject builtin;
    QTest::newRow("download")
        << true << QJsonObject{{"RETR", QJsonArray{builtin, "550 Permission denied.", builtin}}}
        << QStringLiteral(
               "Transfer of b_with_a_name_longer_than_twenty.txt failed: 550 Permission denied.");
    QTest::newRow("upload")
        << false
        << QJsonObject{{"STOR", QJsonArray{builtin, "553 Could not create file.", builtin}}}
        << QStringLiteral("Transfer of up 2.bin failed: 553 Could not create file.");
}

void TestBatch::failedFileDoesNotStopBatch() {
    QFETCH(bool, download);
    QFETCH(QJsonObject, commands);
    QFETCH(QString, message);
    BatchSetup b({{"commands", commands}});
    QVERIFY(b.ready);
    b.choose(download);

    b.transfer();
    QCOMPARE(b.f.messages, QStringList{message});
    if (download) {
        const QStringList names = BatchSetup::RemoteNames();
        QCOMPARE(Arguments(*b.server, "RETR"), names);
        QCOMPARE(ReadAll(b.f.workDir.file(names[0])), Content(names[0]));
        QVERIFY(!QFileInfo::exists(b.f.workDir.file(names[1])));
        QCOMPARE(ReadAll(b.f.workDir.file(names[2])), Content(names[2]));
    } else {
        const QStringList names = BatchSetup::LocalNames();
        QCOMPARE(Arguments(*b.server, "STOR"), names);
        QCOMPARE(ReadAll(b.server->uploadDir() + QLatin1Char('/') + names[2]), Content(names[2]));
    }
    QVERIFY(!b.f.conn.OperationRunning);
}

void TestBatch::serverGoneStopsBatch_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("message");
    const QString closed = QStringLiteral("failed: the server closed the connection.");
    QTest::newRow("download-close-at-retr")
        << true << QJsonObject{{"RETR", QJsonObject{{"close", true}}}}
        << QStringLiteral("Transfer of a.txt ") + closed;
    QTest::newRow("download-rst-at-retr")
        << true << QJsonObject{{"RETR", QJsonObject{{"rst", true}}}}
        << QStringLiteral("Transfer of a.txt ") + closed;
    QTest::newRow("upload-close-at-stor")
        << false << QJsonObject{{"STOR", QJsonObject{{"close", true}}}}
        << QStringLiteral("Transfer of up1.bin ") + closed;
}

// Once the server has closed the control connection the session is over: the batch stops after
// that file with its one message, instead of one box per file left.
void TestBatch::serverGoneStopsBatch() {
    QFETCH(bool, download);
    QFETCH(QJsonObject, commands);
    QFETCH(QString, message);
    BatchSetup b({{"commands", commands}});
    QVERIFY(b.ready);
    b.choose(download);

    b.transfer();
    QCOMPARE(b.f.messages.size(), 1);
    QVERIFY2(b.f.messages.first().startsWith(message), qPrintable(b.f.messages.first()));
    QCOMPARE(Arguments(*b.server, download ? "RETR" : "STOR").size(), 1);
    QVERIFY(!b.f.conn.OperationRunning);
    QCOMPARE(b.f.StatusText(), QStringLiteral("Idle"));
    QCOMPARE(b.f.RemoteFileItems(), QStringList());
    QCOMPARE(b.f.engine->net.OpenSocketCount(), 0);
}

void TestBatch::uploadAsksBeforeReplacing_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("stored");
    const QStringList names = BatchSetup::LocalNames();
    QTest::newRow("yes-replaces") << true << names;
    QTest::newRow("no-skips") << false << QStringList{names[1], names[2]};
}

// An upload over a file the remote list shows asks first (No skips that file), and the remote
// folder is listed again after the batch, so the new files show without leaving it.
void TestBatch::uploadAsksBeforeReplacing() {
    QFETCH(bool, yes);
    QFETCH(QStringList, stored);
    const QStringList names = BatchSetup::LocalNames();
    QJsonObject files;
    // Longer than the local file: a shorter one would be offered to be resumed instead.
    files.insert(names[0], QString::fromUtf8(Content(QStringLiteral("old"), 900)));
    files.insert(QStringLiteral("a.txt"), QStringLiteral("a"));
    BatchSetup b({{"files", files}});
    QCOMPARE(b.f.view.listing.files.size(), 2);
    b.choose(false);
    b.f.answerYes = yes;

    b.transfer();
    QCOMPARE(
        b.f.questions,
        QStringList{
            QStringLiteral("%1 already exists on the server in /. Replace it?").arg(names[0])});
    QCOMPARE(b.f.messages, QStringList());
    QCOMPARE(Arguments(*b.server, "STOR"), stored);
    const QList<QByteArray> commands = b.server->commands();
    QVERIFY(!commands.isEmpty());
    QCOMPARE(commands.last(), QByteArray("LIST"));
    QCOMPARE(std::count(commands.begin(), commands.end(), QByteArray("LIST")), 2);
    QCOMPARE(b.f.StatusText(),
             QStringLiteral("Upload: %1 of 3 files transferred").arg(stored.size()));
    QVERIFY(!b.f.view.ProgressGroupVisible());
}

void TestBatch::secondOperationRefused_data() {
    QTest::addColumn<QString>("second");
    QTest::newRow("transfer") << QStringLiteral("transfer");
    QTest::newRow("readfile") << QStringLiteral("readfile");
    QTest::newRow("site-choice") << QStringLiteral("site");
    QTest::newRow("directory-double-click") << QStringLiteral("directory");
}

// While a slow download runs, a second remote command is refused with a note and sends nothing;
// the batch finishes whole.
void TestBatch::secondOperationRefused() {
    QFETCH(QString, second);
    BatchSetup b(
        {{"commands", QJsonObject{{"RETR", QJsonObject{{"chunk_size", 100}, {"interval", 20}}}}}});
    QVERIFY(b.ready);
    Engine& engine = *b.f.engine;
    b.f.session.SiteTable.append({QStringLiteral("other"), b.server->host(), QStringLiteral("user"),
                                  QStringLiteral("pass"), QString()});
    b.choose(true);

    QString statusWhenRefused;
    WhenReady during([&] { return Receiving(engine); },
                     [&] {
                         if (second == QLatin1String("transfer")) {
                             b.transfer();
                         } else if (second == QLatin1String("readfile")) {
                             Run(engine.connection.textRead.ReadFile(b.remoteChosen().value(0)));
                         } else if (second == QLatin1String("site")) {
                             Run(engine.ConnectToSite(QStringLiteral("other")));
                         } else {
                             Run(engine.connection.remote.DirectoryDoubleClicked(
                                 {EntryDirectory, QStringLiteral(".."), 0}));
                         }
                         statusWhenRefused = b.f.StatusText();
                     });
    b.transfer();
    QVERIFY(during.fired);
    QVERIFY2(statusWhenRefused.startsWith(QStringLiteral("Busy")), qPrintable(statusWhenRefused));
    // The note goes when the batch it spoke of has ended, and the end is told.
    QCOMPARE(b.f.StatusText(), QStringLiteral("Download: 3 of 3 files transferred"));
    QCOMPARE(b.f.messages, QStringList());
    QCOMPARE(Arguments(*b.server, "RETR"), BatchSetup::RemoteNames());
    for (const QString& name : BatchSetup::RemoteNames()) {
        QCOMPARE(ReadAll(b.f.workDir.file(name)), Content(name));
    }
    QVERIFY(Sync(b.f));
    const QList<QByteArray> commands = b.server->commands();
    QVERIFY(!commands.contains("TYPE A"));
    QCOMPARE(commands.count("USER user"), 1);  // no second login
    QCOMPARE(b.server->events(QStringLiteral("connect")).size(), 1);
    QVERIFY(!b.f.conn.OperationRunning);
}

void TestBatch::endedDuringBatch_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("exit");
    QTest::newRow("download-disconnect") << true << false;
    QTest::newRow("upload-disconnect") << false << false;
    QTest::newRow("download-exit") << true << true;
    QTest::newRow("upload-exit") << false << true;
}

// DISCONNECT (or EXIT) while the first file moves ends the batch at once: no further file is
// asked for, no message appears and no local file is left behind.
void TestBatch::endedDuringBatch() {
    QFETCH(bool, download);
    QFETCH(bool, exit);
    const QJsonObject slow{{"chunk_size", 100}, {"interval", 20}};
    BatchSetup b({{"commands", QJsonObject{{"RETR", slow}, {"STOR", slow}}}});
    QVERIFY(b.ready);
    Engine& engine = *b.f.engine;
    // Larger than the socket buffers, so the upload is still sending when the end comes.
    const QString big = BatchSetup::LocalNames().at(0);
    QVERIFY(WriteFile(b.f.workDir.file(big), Content(big, 16 << 20)));
    b.choose(download);

    bool sending = false;
    engine.connection.upload.BlockRead = [&](qint64, qint64, qint64) { sending = true; };
    WhenReady during([&] { return Receiving(engine) || sending; },
                     [&] {
                         if (exit) {
                             engine.ShutDown();
                         } else {
                             Run(engine.connection.login.Disconnect());
                         }
                     });
    b.transfer();
    QVERIFY(during.fired);
    QCOMPARE(b.f.messages, QStringList());
    QVERIFY(!b.f.conn.OperationRunning);
    QVERIFY(b.server->waitForEvent(QStringLiteral("close")));
    QCOMPARE(Arguments(*b.server, download ? "RETR" : "STOR").size(), 1);
    if (download) {
        for (const QString& name : BatchSetup::RemoteNames()) {
            QVERIFY2(!QFileInfo::exists(b.f.workDir.file(name)), qPrintable(name));
        }
    }
    if (!exit) {
        QCOMPARE(b.f.StatusText(), QStringLiteral("Idle"));
        QCOMPARE(b.f.RemoteFileItems(), QStringList());
        QVERIFY(!b.f.view.ProgressGroupVisible());
    }
    QCOMPARE(engine.net.OpenSocketCount(), 0);
}

void TestBatch::fixedAtTheStart_data() {
    QTest::addColumn<bool>("download");
    QTest::newRow("download") << true;
    QTest::newRow("upload") << false;
}

// The batch moves what was selected into (or out of) the folder shown when TRANSFER was given:
// a new local folder and a selection in another order while the first file moves change
// nothing.
void TestBatch::fixedAtTheStart() {
    QFETCH(bool, download);
    const QJsonObject slow{{"chunk_size", 100}, {"interval", 20}};
    BatchSetup b({{"commands", QJsonObject{{"RETR", slow}, {"STOR", slow}}}});
    QVERIFY(b.ready);
    Engine& engine = *b.f.engine;
    const QString folder = b.f.localPath;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    b.choose(download);
    QVector<ListingEntry> remote = b.remoteChosen();
    QStringList local = b.localChosen();

    bool sending = false;
    engine.connection.upload.BlockRead = [&](qint64, qint64, qint64) { sending = true; };
    WhenReady during([&] { return Receiving(engine) || sending; },
                     [&] {
                         b.f.localPath = elsewhere.path();
                         std::reverse(remote.begin(), remote.end());
                         std::reverse(local.begin(), local.end());
                     });
    Run(engine.batch.TransferSelectedFiles(remote, local, b.f.localPath));
    QVERIFY(during.fired);
    QCOMPARE(b.f.messages, QStringList());
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    if (download) {
        QCOMPARE(Arguments(*b.server, "RETR"), BatchSetup::RemoteNames());
        for (const QString& name : BatchSetup::RemoteNames()) {
            QCOMPARE(ReadAll(folder + QLatin1Char('/') + name), Content(name));
        }
    } else {
        QCOMPARE(Arguments(*b.server, "STOR"), BatchSetup::LocalNames());
        for (const QString& name : BatchSetup::LocalNames()) {
            QCOMPARE(ReadAll(b.server->uploadDir() + QLatin1Char('/') + name), Content(name));
        }
    }
}

// Remote files were selected, then the local list took the focus (the window then clears the
// remote selection and sets the upload direction; tst_mainform shows that part): TRANSFER
// uploads the local selection, whatever else the window hands over.
void TestBatch::directionChoosesTheSelection() {
    BatchSetup b;
    QVERIFY(b.ready);
    b.choose(true);
    const QStringList local = BatchSetup::LocalNames().mid(0, 2);
    b.localSelection = QStringList{local[1], local[0]};
    b.f.session.TransferDirection = DirectionUpload;
    QCOMPARE(b.remoteChosen().size(), 3);

    b.transfer();
    QCOMPARE(b.f.messages, QStringList());
    QCOMPARE(Arguments(*b.server, "STOR"), local);
    QCOMPARE(Arguments(*b.server, "RETR"), QStringList());
    for (const QString& name : local) {
        QCOMPARE(ReadAll(b.server->uploadDir() + QLatin1Char('/') + name), Content(name));
    }
    QCOMPARE(b.refreshed(), 0);
}

void TestBatch::imageTypeOncePerSession_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("types");
    const QString image = QStringLiteral("TYPE I");
    QTest::newRow("downloads") << QStringList{"down", "down"} << QStringList{image};
    QTest::newRow("uploads after downloads") << QStringList{"down", "up"} << QStringList{image};
    QTest::newRow("a text read between")
        << QStringList{"down", "read", "down"} << QStringList{image, "TYPE A", image};
    QTest::newRow("a new session")
        << QStringList{"down", "login", "down"} << QStringList{image, image};
}

// The server keeps the type it took until it is told another: a batch asks for TYPE I once, and
// asks again only after a text read (TYPE A) or a new login; every file still moves.
void TestBatch::imageTypeOncePerSession() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, types);
    BatchSetup b;
    QVERIFY(b.ready);
    int downloads = 0;
    for (const QString& step : steps) {
        if (step == QLatin1String("login")) {
            QVERIFY(b.f.Login(b.server->host(), QStringLiteral("user"), QStringLiteral("pass")));
            Run(b.f.engine->connection.remote.ChangeRemoteDirectory(QString()));
        } else if (step == QLatin1String("read")) {
            b.f.ReadFile(BatchSetup::RemoteNames().first());
        } else {
            const bool download = step == QLatin1String("down");
            for (const QString& name : BatchSetup::RemoteNames()) {
                // Nothing to ask about: the files come anew.
                QVERIFY(!download || !QFile::exists(b.f.workDir.file(name)) ||
                        QFile::remove(b.f.workDir.file(name)));
            }
            b.choose(download);
            downloads += download ? 1 : 0;
            b.transfer();
        }
        QCOMPARE(b.f.messages, QStringList());
    }
    QVERIFY(Sync(b.f));
    QStringList sent;
    for (const QByteArray& c : b.server->commands()) {
        if (c.startsWith("TYPE")) {
            sent << QString::fromUtf8(c);
        }
    }
    QCOMPARE(sent, types);
    QCOMPARE(Arguments(*b.server, "RETR").size(),
             downloads * 3 + (steps.contains(QStringLiteral("read")) ? 1 : 0));
    for (const QString& name : BatchSetup::RemoteNames()) {
        QCOMPARE(ReadAll(b.f.workDir.file(name)), Content(name));
    }
}

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
