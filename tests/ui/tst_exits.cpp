// Every way out of the program during an upload: EXIT, the close box and the signals a desktop
// or a shell sends. Each resets the open data connection, so the server sees a broken upload
// and never keeps a cut file as if it were whole; only EXIT writes the closing line.

#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/Program.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MainForm.h"

using kesto::test::kEventWaitMs;
using kesto::test::ProgramFixture;

class TestExits : public QObject {
    Q_OBJECT
  private slots:
    void uploadResetOnEveryWayOut_data();
    void uploadResetOnEveryWayOut();
};

void TestExits::uploadResetOnEveryWayOut_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("closingLine");
    QTest::newRow("exit") << QStringLiteral("exit") << true;
    QTest::newRow("close-box") << QStringLiteral("close-box") << false;
    QTest::newRow("sigterm") << QStringLiteral("SIGTERM") << false;
    QTest::newRow("sigint") << QStringLiteral("SIGINT") << false;
    QTest::newRow("sighup") << QStringLiteral("SIGHUP") << false;
}

void TestExits::uploadResetOnEveryWayOut() {
    QFETCH(QString, way);
    QFETCH(bool, closingLine);
    // A slow server with a small receive buffer: the upload is still sending when the way out
    // comes.
    auto server = kesto::test::StartScripted(
        {{"data_rcvbuf", 4096},
         {"commands", QJsonObject{{"STOR", QJsonObject{{"chunk_size", 4096}, {"interval", 5}}}}}});
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(f.touch(QStringLiteral("big.bin"), QByteArray(16 << 20, 'u')));
    f.build();
    f.p().WatchSignals();
    QVERIFY(f.showActive());
    kesto::Session& s = f.s();
    s.SiteHost = server->host();
    s.SiteUser = QStringLiteral("user");
    s.SitePassword = QStringLiteral("pass");
    QVERIFY(f.engine().login.ConnectAndLogin());

    kesto::MainControls& c = f.c();
    c.LocalFiles->setFocus(Qt::MouseFocusReason);
    const QList<QListWidgetItem*> items =
        c.LocalFiles->findItems(QStringLiteral("big.bin"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    items.first()->setSelected(true);

    bool fired = false;
    f.engine().upload.BlockRead = [&](qint64 done, qint64, qint64) {
        if (fired || done < (1 << 20)) {
            return;
        }
        fired = true;
        // From the event loop, as a menu click or a signal's notification arrives.
        QTimer::singleShot(0, &f.form(), [&] {
            if (way == QLatin1String("exit")) {
                f.c().EXIT->trigger();
            } else if (way == QLatin1String("close-box")) {
                f.form().close();
            } else {
                const int n = way == QLatin1String("SIGTERM")  ? SIGTERM
                              : way == QLatin1String("SIGINT") ? SIGINT
                                                               : SIGHUP;
                ::raise(n);
            }
        });
    };
    c.TRANSFER->trigger();
    QVERIFY(fired);
    QTRY_COMPARE_WITH_TIMEOUT(f.ended, 1, kEventWaitMs);

    QVERIFY(server->waitForEvent(QStringLiteral("stored")));
    const QJsonObject stored = server->events(QStringLiteral("stored")).first();
    QVERIFY2(stored.value(QStringLiteral("reset")).toBool(),
             qPrintable(QStringLiteral("the server kept %1 bytes of a clean close")
                            .arg(stored.value(QStringLiteral("bytes")).toDouble())));
    QCOMPARE(f.engine().net.OpenSocketCount(), 0);
    const QByteArray log = kesto::test::ReadAll(f.path(QStringLiteral("FTPLOG.TMP")));
    QCOMPARE(log.contains("\nClosed "), closingLine);
}

QTEST_MAIN(TestExits)
#include "tst_exits.moc"
