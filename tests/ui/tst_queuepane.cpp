// The transfer queue pane through the real window on the offscreen platform: below the lists, a
// row per file of a transfer with its direction, paths, size, progress and state (a failed one
// with the server's reason), with one transfer at once and with two; its context menu retries
// the failed and removes the finished; the Delete key cancels the selected file while the others
// move on; and the pane's height is remembered as the other splitters are.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include "app/Program.h"
#include "rules/SettingsFormat.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MainForm.h"
#include "ui/QueuePane.h"
#include "ui/RemoteListModel.h"

using kesto::QueueModel;
using kesto::QueuePane;
using kesto::test::ReadAll;
using Fixture = kesto::test::ProgramFixture;

namespace {

const QStringList kNames{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};

QByteArray Content(const QString& name) {
    return ("the file " + name.toUtf8() + "\n").repeated(500);
}

// The program connected to the scripted server serving kNames (its scenario's commands as given).
struct Connected {
    explicit Connected(const QJsonObject& commands, int atOnce) {
        QJsonObject files;
        for (const QString& name : kNames) {
            files.insert(name, QString::fromUtf8(Content(name)));
        }
        server = kesto::test::StartScripted(QJsonObject{{QStringLiteral("files"), files},
                                                        {QStringLiteral("commands"), commands},
                                                        {QStringLiteral("parallel"), true}});
        if (!server) {
            return;
        }
        f.build();
        if (!f.showActive()) {
            return;
        }
        f.p().settings().SetTransfersAtOnce(atOnce);
        kesto::SiteRecord site;
        site.name = QStringLiteral("queue");
        site.host = QStringLiteral("ftp://") + server->host();
        site.user = QStringLiteral("user");
        site.password = QStringLiteral("pass");
        f.engine().Launch(f.engine().ConnectToSite(site));
        ok = f.settle() && f.form().remoteFiles().rowCount() == kNames.size();
    }

    // Every remote file selected, then Download in the list's context menu.
    void downloadAll() {
        kesto::MainControls& c = f.c();
        c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
        c.RemoteHostFiles->selectAll();
        c.DOWNLOADFILES->trigger();
    }

    QueuePane& pane() { return f.form().queuePane(); }
    // The cell's text in the row whose remote path ends in the name.
    QString cell(const QString& name, int column) {
        QueueModel& m = pane().model();
        for (int row = 0; row < m.rowCount(); ++row) {
            if (m.index(row, QueueModel::RemotePath).data().toString().endsWith(name)) {
                return m.index(row, column).data().toString();
            }
        }
        return QStringLiteral("(no row)");
    }

    std::unique_ptr<kesto::test::ServerProcess> server;
    Fixture f;
    bool ok = false;
};

}  // namespace

class TestQueuePane : public QObject {
    Q_OBJECT
  private slots:
    void paneShowsEachFile_data();
    void paneShowsEachFile();
    void deleteKeyCancelsTheSelected();
    void paneHeightRemembered();
};

void TestQueuePane::paneShowsEachFile_data() {
    QTest::addColumn<int>("atOnce");
    QTest::newRow("1 at once, on the session's connection") << 1;
    QTest::newRow("2 at once, on connections of their own") << 2;
}

// Each file of the transfer shows as a row; the refused one shows failed with the server's
// reason. Retry Failed brings it (on the session's connection with one at once, on one of their
// own with two), and Remove Finished empties the pane.
void TestQueuePane::paneShowsEachFile() {
    QFETCH(int, atOnce);
    // The first RETR is refused, the others are served.
    Connected t(QJsonObject{{QStringLiteral("RETR"), QJsonArray{QStringLiteral("550 Not now.")}}},
                atOnce);
    QVERIFY(t.ok);
    QueuePane& pane = t.pane();
    QVERIFY(t.f.form().findChild<QTreeView*>(QStringLiteral("TransferQueue")) == &pane);
    QCOMPARE(pane.accessibleName(), QStringLiteral("TransferQueue"));
    // Below the lists, in a splitter of its own.
    auto* splitter = qobject_cast<QSplitter*>(pane.parentWidget());
    QVERIFY(splitter != nullptr);
    QCOMPARE(splitter->widget(0), static_cast<QWidget*>(t.f.c().MainSplitter));
    QCOMPARE(splitter->widget(1), static_cast<QWidget*>(&pane));

    t.downloadAll();
    QVERIFY(t.f.settle());
    QCOMPARE(pane.model().rowCount(), kNames.size());
    int failed = 0;
    for (const QString& name : kNames) {
        QCOMPARE(t.cell(name, QueueModel::Direction), QStringLiteral("Download"));
        QCOMPARE(t.cell(name, QueueModel::RemotePath), QStringLiteral("/") + name);
        QCOMPARE(t.cell(name, QueueModel::LocalPath), QDir::toNativeSeparators(t.f.path(name)));
        const QString state = t.cell(name, QueueModel::State);
        if (state.startsWith(QStringLiteral("Failed"))) {
            ++failed;
            QVERIFY2(state.contains(QStringLiteral("550 Not now.")), qPrintable(state));
            QVERIFY(!QFileInfo::exists(t.f.path(name)));
        } else {
            QCOMPARE(state, QStringLiteral("Done"));
            QCOMPARE(t.cell(name, QueueModel::Progress), QStringLiteral("100%"));
            QCOMPARE(ReadAll(t.f.path(name)), Content(name));
        }
    }
    QCOMPARE(failed, 1);
    // The failure was said once, as a transfer's failures are.
    QCOMPARE(t.f.messages.size(), 1);

    // Retried (on the connection the setting gives), the refused file comes now; the session's
    // connection stands where the lists show.
    pane.RetryFailed->trigger();
    QVERIFY(t.f.settle());
    for (const QString& name : kNames) {
        QTRY_COMPARE_WITH_TIMEOUT(t.cell(name, QueueModel::State), QStringLiteral("Done"),
                                  kesto::test::kEventWaitMs);
        QCOMPARE(ReadAll(t.f.path(name)), Content(name));
    }
    QCOMPARE(t.f.messages.size(), 1);
    QVERIFY(!t.f.engine().TransfersPending());
    QVERIFY(pane.actions().contains(pane.RemoveFinished));
    pane.RemoveFinished->trigger();
    QCOMPARE(pane.model().rowCount(), 0);
}

// The Delete key in the pane cancels the selected running file; the others arrive.
void TestQueuePane::deleteKeyCancelsTheSelected() {
    const QJsonObject slow{{QStringLiteral("chunk_size"), 500}, {QStringLiteral("interval"), 20}};
    Connected t(QJsonObject{{QStringLiteral("RETR"), slow}}, 2);
    QVERIFY(t.ok);
    QueuePane& pane = t.pane();
    t.downloadAll();
    int running = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < pane.model().rowCount(); ++row) {
                const kesto::TransferItem& item = pane.model().ItemAt(row);
                if (item.state == kesto::TransferItem::Running && item.done > 0) {
                    running = row;
                    return true;
                }
            }
            return false;
        },
        kesto::test::kEventWaitMs));
    const QString name = pane.model().ItemAt(running).remotePath.mid(1);
    pane.setFocus(Qt::MouseFocusReason);
    pane.selectionModel()->select(pane.model().index(running, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(&pane, Qt::Key_Delete);
    QVERIFY(t.f.settle());
    for (const QString& other : kNames) {
        QTRY_COMPARE_WITH_TIMEOUT(
            t.cell(other, QueueModel::State),
            other == name ? QStringLiteral("Cancelled") : QStringLiteral("Done"),
            kesto::test::kEventWaitMs);
    }
    QVERIFY(!QFileInfo::exists(t.f.path(name)));
    QCOMPARE(t.f.messages, QStringList());
}

// The handle between the lists and the pane, dragged up, stays where it was put.
void TestQueuePane::paneHeightRemembered() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    const QSize size(780, 580);
    f.form().resize(size);
    QTRY_COMPARE(f.form().size(), size);
    auto* splitter = f.form().findChild<QSplitter*>(QStringLiteral("QueueSplitter"));
    QVERIFY(splitter != nullptr);
    QSplitterHandle* handle = splitter->handle(1);
    const QList<int> start = splitter->sizes();
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(0, -20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
    const QList<int> moved = splitter->sizes();
    QCOMPARE(moved[0], start[0] - 20);
    QCOMPARE(moved[1], start[1] + 20);
    f.c().EXIT->trigger();
    const QMap<QString, QString> kept =
        kesto::ParseSettings(ReadAll(f.path(QStringLiteral("kesto.ini")))).values;
    QCOMPARE(kept.value(QStringLiteral("Window/QueueSplitter")),
             QStringLiteral("%1,%2").arg(moved[0]).arg(moved[1]));

    f.build();
    QVERIFY(f.showActive());
    QCOMPARE(f.form().findChild<QSplitter*>(QStringLiteral("QueueSplitter"))->sizes(), moved);
}

QTEST_MAIN(TestQueuePane)
#include "tst_queuepane.moc"
