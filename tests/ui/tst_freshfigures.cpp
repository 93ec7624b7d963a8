// The progress display starts from zero with every transfer: the window shows the new
// transfer's counter and no throughput, time to finish or percentage of the one before, from the
// moment its labels appear until its first block moves. The real window and engine on the
// offscreen platform, against the scripted server.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "app/Program.h"
#include "core/Waits.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MessageBox.h"
#include "ui/ProgressDisplay.h"
#include "ui/RemoteListModel.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// What the progress labels show at one moment.
struct Captions {
    QString counter;  // "n of m"
    QString throughput;
    QString timeRemaining;
    QString percent;
    int barWidth = -1;
};

Captions Read(MainControls& c) {
    return {c.CurrentFileNumber->text() + QStringLiteral(" of ") + c.TotalFileNumber->text(),
            c.Throughput->text(), c.TimeRemaining->text(), c.PercentLabel->text(),
            c.FileBar->width()};
}

// Calls `action` the first time `watched` is shown.
class OnShow : public QObject {
  public:
    OnShow(QWidget* watched, std::function<void()> action)
        : watched_(watched), action_(std::move(action)) {
        watched_->installEventFilter(this);
    }
    ~OnShow() override { watched_->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched_ && event->type() == QEvent::Show && action_) {
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
        return false;
    }

  private:
    QWidget* watched_;
    std::function<void()> action_;
};

// The program with one site for the server, in a fresh working folder.
class Window {
  public:
    explicit Window(const QString& host) {
        QFile hotlist(QStringLiteral("ftpalias.dat"));
        if (hotlist.open(QIODevice::WriteOnly)) {
            hotlist.write("1\r\n\"scripted\"\r\n\"" + host.toUtf8() +
                          "\"\r\n\"user\"\r\n\"\"\r\n\"/\"\r\n");
        }
        hotlist.close();
        CredentialStore::Options store;
        store.service = QStringLiteral("KESTO-test-fresh-figures");
        program = std::make_unique<Program>(store);
        program->EndProgram = [] {};
        program->StartUp();
        // As the HotList Manager leaves a site it edited: the password in memory, not fetched.
        program->session().SiteTable[0].password = QStringLiteral("pass");
        program->session().SiteTable[0].passwordPending = false;
        program->form().show();
    }

    MainControls& c() { return program->controls(); }

    bool Connect() {
        c().FTPSite.at(1)->trigger();
        return kesto::test::Settle(program->engine()) &&
               program->form().remoteFiles().rowCount() > 0;
    }

    // Selects the remote files of these names and nothing else.
    void Select(const QStringList& names) {
        QTreeView* list = c().RemoteHostFiles;
        list->clearSelection();
        const RemoteListModel& model = program->form().remoteFiles();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (names.contains(model.EntryAt(row).name)) {
                list->selectionModel()->select(model.index(row), QItemSelectionModel::Select);
            }
        }
    }

    void Download(const QStringList& names) {
        Select(names);
        program->session().TransferDirection = DirectionDownload;
        c().TRANSFER->trigger();
        QVERIFY(kesto::test::Settle(program->engine()));
    }

    ScopedWorkDir dir;  // first: the program works in it
    std::unique_ptr<Program> program;
};

enum class Next { SecondFileOfBatch, NextBatch, TextRead, Listing };

}  // namespace

Q_DECLARE_METATYPE(Next)

class TestFreshFigures : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void startsFromZero_data();
    void startsFromZero();

  private:
    QStringList messages_;
};

void TestFreshFigures::initTestCase() {
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
    SetQuestionHandler([](QWidget*, const QString&) { return true; });
    // The plain server's login is let through, as a user who goes on.
    SetChoiceHandler([](QWidget*, const QString&, const QList<Answer>&) { return Answer::Yes; });
}

void TestFreshFigures::startsFromZero_data() {
    QTest::addColumn<Next>("next");
    QTest::addColumn<QString>("counter");  // empty: the counter is not shown

    // Looked at when the second RETR has gone out and its server stays silent.
    QTest::newRow("second file of a batch") << Next::SecondFileOfBatch << QStringLiteral("2 of 2");
    // Looked at when the progress labels appear.
    QTest::newRow("next batch") << Next::NextBatch << QStringLiteral("1 of 2");
    QTest::newRow("text read after a download") << Next::TextRead << QStringLiteral("1 of 1");
    QTest::newRow("listing after a download") << Next::Listing << QString();
}

void TestFreshFigures::startsFromZero() {
    QFETCH(Next, next);
    QFETCH(QString, counter);

    const QString file = QStringLiteral("-rw-r--r--   1 ftp ftp %1 Jan 01  2024 %2\r\n");
    QJsonObject commands;
    if (next == Next::SecondFileOfBatch) {
        commands.insert(QStringLiteral("RETR"),
                        QJsonArray{QJsonObject{}, QJsonObject{{"silent", true}}});
    }
    const QString root = QStringLiteral("drwxr-xr-x   2 ftp ftp 4096 Jan 01  2024 sub\r\n") +
                         file.arg(300000).arg(QStringLiteral("a.bin")) +
                         file.arg(300000).arg(QStringLiteral("b.bin")) +
                         file.arg(12).arg(QStringLiteral("notes.txt"));
    auto server = StartScripted({
        {"dirs", QJsonObject{{"/", root}, {"/sub", file.arg(5).arg(QStringLiteral("inner.txt"))}}},
        {"files", QJsonObject{{"/a.bin", Repeat(QStringLiteral("a"), 300000)},
                              {"/b.bin", Repeat(QStringLiteral("b"), 300000)},
                              {"/notes.txt", "some notes\r\n"}}},
        {"commands", commands},
    });
    QVERIFY(server);
    Window w(server->host());
    MainControls& c = w.c();
    messages_.clear();
    QVERIFY(w.Connect());
    QCOMPARE(messages_, QStringList());

    Captions seen;
    bool looked = false;
    auto look = [&] {
        // The window makes its captions at most once a frame: the newest figures, now.
        w.program->form().progressDisplay().Flush();
        seen = Read(c);
        looked = true;
    };

    if (next == Next::SecondFileOfBatch) {
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (server->commands().count(QByteArray("RETR b.bin")) == 1) {
                poll.stop();
                look();
                // Seen: the silent server need not be waited for.
                w.program->engine().connection.state.WaitTimeoutMs = 1;
                kesto::WakeHub::Program().Wake();
            }
        });
        poll.start();
        w.Download({QStringLiteral("a.bin"), QStringLiteral("b.bin")});
    } else {
        w.Download({QStringLiteral("a.bin")});
        QCOMPARE(messages_, QStringList());
        // The transfer before left its figures on the labels.
        QVERIFY2(c.Throughput->text() != QLatin1String("0.00"), qPrintable(c.Throughput->text()));
        QCOMPARE(c.PercentLabel->text(), QStringLiteral("100%"));

        OnShow shown(c.Throughput, look);
        if (next == Next::NextBatch) {
            w.Download({QStringLiteral("b.bin"), QStringLiteral("notes.txt")});
        } else if (next == Next::TextRead) {
            w.Select({QStringLiteral("notes.txt")});
            c.READFILE->trigger();
            QVERIFY(kesto::test::Settle(w.program->engine()));
        } else {
            w.program->onRemoteDirectoryActivated(
                kesto::ListingEntry{kesto::EntryDirectory, QStringLiteral("sub"), 0});
            QVERIFY(kesto::test::Settle(w.program->engine()));
            QCOMPARE(c.CurrentDirectoryBox->text(), QStringLiteral("/sub"));
        }
        QCOMPARE(messages_, QStringList());
    }

    QVERIFY(looked);
    QCOMPARE(seen.throughput, QStringLiteral("0.00"));
    if (!counter.isEmpty()) {
        QCOMPARE(seen.counter, counter);
        QCOMPARE(seen.timeRemaining, QStringLiteral("0:0:0"));
        QCOMPARE(seen.percent, QStringLiteral("0%"));
        QCOMPARE(seen.barWidth, 0);
    }
}

QTEST_MAIN(TestFreshFigures)
#include "tst_freshfigures.moc"
