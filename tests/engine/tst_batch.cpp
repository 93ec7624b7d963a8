// TRANSFER against the scripted server: the batch in list order with its file counter, in both
// directions; the focus rule on the real window; failures that do not stop the batch; and the
// batch as one operation: other remote commands meanwhile are refused, DISCONNECT and EXIT end
// it at once.

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include "remote/RemoteDirectory.h"
#include "sites/SiteMenu.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// True while a download's data arrives (the counter from the listing before does not count).
bool Receiving(Engine& engine) {
    return engine.session.DataState == DataReceiving && engine.data.Received() > 0;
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

bool ProgressGroupShown(const MainControls& ui) {
    return !ui.PercentLabel->isHidden() && !ui.CurrentFileNumber->isHidden();
}

bool Sync(EngineFixture& f) {
    return f.engine->control.Exchange(QStringLiteral("NOOP"), {"200 "}) == WaitResult::Done;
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

void SelectInList(QListWidget* list, const QStringList& namesInClickOrder, bool remote) {
    list->clearSelection();
    for (const QString& name : namesInClickOrder) {
        for (int i = 0; i < list->count(); ++i) {
            const QString itemName =
                remote ? RemoteDirectory::FileNameOf(*list->item(i)) : list->item(i)->text();
            if (itemName == name) {
                list->item(i)->setSelected(true);
            }
        }
    }
}

// A scripted server with three remote files (one with a name longer than the item's field),
// an engine logged in with the remote list shown and three local files listed, and the batch
// direction chosen.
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
        f.engine->remote.ChangeRemoteDirectory(QString());
        for (const QString& name : LocalNames()) {
            if (!WriteFile(f.workDir.file(name), Content(name))) {
                return;
            }
        }
        f.ui.LocalFiles->addItems(LocalNames());
        f.engine->RefreshLocalFiles = [this] { ++refreshed; };
        ready = f.ui.RemoteHostFiles->count() == 3;
    }

    // Selects all three files of one side (in an order the list does not have) for TRANSFER.
    void choose(bool download) {
        f.session.TransferDirection = download ? DirectionDownload : DirectionUpload;
        if (download) {
            const QStringList names = RemoteNames();
            SelectInList(f.ui.RemoteHostFiles, {names[2], names[0], names[1]}, true);
        } else {
            const QStringList names = LocalNames();
            SelectInList(f.ui.LocalFiles, {names[2], names[0], names[1]}, false);
        }
    }

    EngineFixture f;
    std::unique_ptr<ServerProcess> server;
    int refreshed = 0;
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
    void secondOperationRefused_data();
    void secondOperationRefused();
    void endedDuringBatch_data();
    void endedDuringBatch();
    void focusRuleOnTheWindow();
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
    CounterTrail counter(b.f.ui);

    b.f.engine->batch.TransferSelectedFiles();
    QCOMPARE(b.f.messages, QStringList());
    QCOMPARE(counter.during(), (QStringList{"1 of 3", "2 of 3", "3 of 3"}));
    QVERIFY(!ProgressGroupShown(b.f.ui));
    QVERIFY(!b.f.session.OperationRunning);
    if (download) {
        QCOMPARE(Arguments(*b.server, "RETR"), BatchSetup::RemoteNames());
        for (const QString& name : BatchSetup::RemoteNames()) {
            QCOMPARE(ReadAll(b.f.workDir.file(name)), Content(name));
        }
        QCOMPARE(b.refreshed, 1);
        QCOMPARE(Arguments(*b.server, "STOR"), QStringList());
    } else {
        QCOMPARE(Arguments(*b.server, "STOR"), BatchSetup::LocalNames());
        for (const QString& name : BatchSetup::LocalNames()) {
            QCOMPARE(ReadAll(b.server->uploadDir() + QLatin1Char('/') + name), Content(name));
        }
        QCOMPARE(b.refreshed, 0);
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

    b.f.engine->batch.TransferSelectedFiles();
    QVERIFY(Sync(b.f));
    QCOMPARE(b.server->commands().size(), before + 1);  // the NOOP alone
    QCOMPARE(b.refreshed, 0);
    QVERIFY(!ProgressGroupShown(b.f.ui));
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
    b.f.ui.RemoteHostFiles->clearSelection();
    b.f.ui.LocalFiles->clearSelection();

    b.f.engine->batch.TransferSelectedFiles();
    QVERIFY(Sync(b.f));
    QCOMPARE(Arguments(*b.server, "RETR"), QStringList());
    QCOMPARE(Arguments(*b.server, "STOR"), QStringList());
    QCOMPARE(b.refreshed, download ? 1 : 0);
    QVERIFY(!ProgressGroupShown(b.f.ui));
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

    b.f.engine->batch.TransferSelectedFiles();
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
    QVERIFY(!b.f.session.OperationRunning);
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
    AddSiteMenuEntry(engine, QStringLiteral("other"), 1);
    b.f.ui.RemoteHostDirectory->setCurrentRow(0);
    b.choose(true);

    QString statusWhenRefused;
    WhenReady during([&] { return Receiving(engine); },
                     [&] {
                         if (second == QLatin1String("transfer")) {
                             engine.batch.TransferSelectedFiles();
                         } else if (second == QLatin1String("readfile")) {
                             engine.textRead.ReadFile();
                         } else if (second == QLatin1String("site")) {
                             ConnectToSite(engine, 1);
                         } else {
                             engine.remote.DirectoryDoubleClicked();
                         }
                         statusWhenRefused = b.f.StatusText();
                     });
    const QString statusBefore = b.f.StatusText();
    engine.batch.TransferSelectedFiles();
    QVERIFY(during.fired);
    QVERIFY2(statusWhenRefused.startsWith(QStringLiteral("Busy")), qPrintable(statusWhenRefused));
    // The note goes when the batch it spoke of has ended.
    QCOMPARE(b.f.StatusText(), statusBefore);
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
    QVERIFY(!b.f.session.OperationRunning);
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
    engine.upload.BlockRead = [&](qint64, qint64, qint64) { sending = true; };
    WhenReady during([&] { return Receiving(engine) || sending; },
                     [&] {
                         if (exit) {
                             engine.ShutDown();
                         } else {
                             engine.login.Disconnect();
                         }
                     });
    engine.batch.TransferSelectedFiles();
    QVERIFY(during.fired);
    QCOMPARE(b.f.messages, QStringList());
    QVERIFY(!b.f.session.OperationRunning);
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
        QVERIFY(!ProgressGroupShown(b.f.ui));
    }
    QCOMPARE(engine.net.OpenSocketCount(), 0);
}

// On the real window: remote files selected, a click into the local list clears them, and
// TRANSFER uploads the local selection.
void TestBatch::focusRuleOnTheWindow() {
    QStringList messages;
    SetMessageHandler([&messages](QWidget*, const QString& text) { messages << text; });
    ScopedWorkDir work;
    for (const QString& name : {QStringLiteral("x1.txt"), QStringLiteral("x2.txt")}) {
        QVERIFY(WriteFile(work.file(name), Content(name)));
    }
    auto server = StartScripted({{"files", QJsonObject{{"r1.txt", "one"}, {"r2.txt", "two"}}}});
    QVERIFY(server);

    MainForm form;
    form.EndProgram = [] {};
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    MainControls& ui = form.controls();
    Session& s = form.session();
    s.SiteHost = server->host();
    s.SiteUser = QStringLiteral("user");
    s.SitePassword = QStringLiteral("pass");
    QVERIFY(form.engine().login.ConnectAndLogin());
    form.engine().remote.ChangeRemoteDirectory(QString());
    QCOMPARE(ui.RemoteHostFiles->count(), 2);
    QCOMPARE(ui.LocalFiles->count(), 2);

    auto clickItem = [](QListWidget* list, int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    };
    clickItem(ui.RemoteHostFiles, 0);
    ui.RemoteHostFiles->selectAll();
    QCOMPARE(s.TransferDirection, std::uint16_t(DirectionDownload));
    QCOMPARE(ui.RemoteHostFiles->selectedItems().size(), 2);

    clickItem(ui.LocalFiles, 0);
    QCOMPARE(s.TransferDirection, std::uint16_t(DirectionUpload));
    QCOMPARE(ui.RemoteHostFiles->selectedItems().size(), 0);
    ui.LocalFiles->item(1)->setSelected(true);

    ui.TRANSFER->trigger();
    QCOMPARE(messages, QStringList());
    QCOMPARE(Arguments(*server, "STOR"), (QStringList{"x1.txt", "x2.txt"}));
    QCOMPARE(Arguments(*server, "RETR"), QStringList());
    QCOMPARE(ReadAll(server->uploadDir() + QStringLiteral("/x2.txt")), Content("x2.txt"));
    SetMessageHandler({});
}

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
