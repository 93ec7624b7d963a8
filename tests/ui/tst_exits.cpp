// Every way out of the program during an upload: EXIT, the close box and the signals a desktop
// or a shell sends. Each resets the open data connection, so the server sees a broken upload
// and never keeps a cut file as if it were whole; only EXIT writes the closing line. A signal,
// which nobody may be there to see, leaves the log saying what it cut short.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <csignal>
#include <functional>

#include "app/Program.h"
#include "net/Certificates.h"
#include "net/SocketLayer.h"
#include "rules/TrustFormat.h"
#include "sftp/SshServers.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "support/TlsCertificates.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"

using kesto::test::kEventWaitMs;
using kesto::test::ProgramFixture;
using kesto::test::Run;

namespace {

// A slow server with a small receive buffer: the upload is still sending when the way out comes.
QJsonObject SlowStore() {
    return {
        {"data_rcvbuf", 4096},
        {"commands", QJsonObject{{"STOR", QJsonObject{{"chunk_size", 4096}, {"interval", 5}}}}}};
}

// The program built and shown, watching the signals, and logged in to the server.
bool LoggedIn(ProgramFixture& f, const kesto::test::ServerProcess& server) {
    f.build();
    f.p().WatchSignals();
    if (!f.showActive()) {
        return false;
    }
    kesto::ConnectionState& s = f.conn();
    s.SiteHost = server.host();
    s.SiteUser = QStringLiteral("user");
    s.SitePassword = QStringLiteral("pass");
    return Run(f.engine().connection.login.ConnectAndLogin());
}

// The program built and shown, watching the signals, and in an SFTP session on the server (its
// host key known before, the user's own keys none).
bool LoggedInBySftp(ProgramFixture& f, kesto::test::SshServer& server, const QString& noKeys) {
    const QList<QByteArray> key = kesto::test::PublicKeyLine(server.hostPublicKey()).split(' ');
    if (!f.touch(QStringLiteral("ftpknown.dat"),
                 "[127.0.0.1]:" + QByteArray::number(server.port()) + ' ' + key.value(0) + ' ' +
                     key.value(1) + '\n')) {
        return false;
    }
    f.build();
    f.p().WatchSignals();
    if (!f.showActive()) {
        return false;
    }
    f.engine().sftpOptions.sshFolder = noKeys;
    f.engine().sftpOptions.useAgent = false;
    Run(f.engine().ConnectToSite(kesto::SiteRecord{
        QStringLiteral("ssh site"), QStringLiteral("sftp://127.0.0.1:%1").arg(server.port()),
        QStringLiteral("user"), QStringLiteral("secret"), QStringLiteral("/"), false}));
    return f.engine().RemoteReady();
}

// The local files of these names chosen for TRANSFER, as the user chooses them.
bool SelectLocal(ProgramFixture& f, const QStringList& names) {
    kesto::MainControls& c = f.c();
    c.LocalFiles->setFocus(Qt::MouseFocusReason);
    for (const QString& name : names) {
        if (!kesto::test::SelectLocalFile(c.LocalFiles, name)) {
            return false;
        }
    }
    return true;
}

// Once the upload has read its first MiBs (more than the socket queues, so some of it has
// reached the server), `way` runs from the event loop, as a menu click or a signal's
// notification arrives.
void AfterFirstMiB(ProgramFixture& f, bool& fired, const std::function<void()>& way) {
    f.engine().connection.upload.BlockRead = [&f, &fired, way](qint64 done, qint64, qint64) {
        if (fired || done < 2 * kesto::SocketLayer::SendRoom + (1 << 20)) {
            return;
        }
        fired = true;
        QTimer::singleShot(0, &f.form(), way);
    };
}

}  // namespace

class TestExits : public QObject {
    Q_OBJECT
  private slots:
    void uploadResetOnEveryWayOut_data();
    void uploadResetOnEveryWayOut();
    void signalLeavesARecord_data();
    void signalLeavesARecord();
    void askedBeforeCutting_data();
    void askedBeforeCutting();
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
    auto server = kesto::test::StartScripted(SlowStore());
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(f.touch(QStringLiteral("big.bin"), QByteArray(16 << 20, 'u')));
    QVERIFY(LoggedIn(f, *server));
    QVERIFY(SelectLocal(f, {QStringLiteral("big.bin")}));
    // EXIT and the close box ask before they cut the upload: the user agrees.
    f.answerYes = true;

    bool fired = false;
    AfterFirstMiB(f, fired, [&] {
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
    f.c().TRANSFER->trigger();
    QVERIFY(f.settle());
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

void TestExits::signalLeavesARecord_data() {
    QTest::addColumn<QString>("way");  // how the upload runs: "batch", "tls", "folder", "sftp"
    QTest::addColumn<int>("signal");
    QTest::newRow("batch/SIGTERM") << QStringLiteral("batch") << SIGTERM;
    QTest::newRow("tls/SIGINT") << QStringLiteral("tls") << SIGINT;
    QTest::newRow("folder/SIGHUP") << QStringLiteral("folder") << SIGHUP;
    QTest::newRow("sftp/SIGTERM") << QStringLiteral("sftp") << SIGTERM;
}

// A signal during an upload: before the program ends, the log's last lines name the file that
// was moving, how much of it had reached the server, and each file of the batch or folder that
// was never sent.
void TestExits::signalLeavesARecord() {
    QFETCH(QString, way);
    QFETCH(int, signal);
    constexpr qint64 kBig = 16 << 20;
    QJsonObject scenario = SlowStore();
    QTemporaryDir certificates;
    kesto::test::TestCertificate cert;
    if (way == QLatin1String("tls")) {
        cert = kesto::test::MakeCertificate(certificates.path(), QStringLiteral("server"),
                                            kesto::test::CertificateKind::SelfSigned);
        QVERIFY2(cert.ok(), qPrintable(cert.error));
        scenario.insert(QStringLiteral("tls"), QJsonObject{{"cert", cert.cert}, {"key", cert.key}});
    }
    const bool sftp = way == QLatin1String("sftp");
    std::unique_ptr<kesto::test::ServerProcess> server;
    std::unique_ptr<kesto::test::SshServer> sshServer;
    QTemporaryDir served;
    if (sftp) {
        // Each write request takes 10 ms: the upload is still sending when the signal comes.
        sshServer = kesto::test::StartParamiko(served.path(), QStringLiteral("password"), {}, 10);
        QVERIFY(sshServer);
    } else {
        server = kesto::test::StartScripted(scenario);
        QVERIFY(server);
    }
    ProgramFixture f;
    // The folder's files, or the batch's in the working folder.
    const QString folder = way == QLatin1String("folder") ? QStringLiteral("tree/") : QString();
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("tree/sub")));
    QVERIFY(f.touch(folder + QStringLiteral("a-big.bin"), QByteArray(kBig, 'u')));
    QVERIFY(f.touch(folder + QStringLiteral("b.bin"), "b"));
    QVERIFY(f.touch(
        folder + (folder.isEmpty() ? QStringLiteral("c.bin") : QStringLiteral("sub/c.bin")), "c"));
    if (way == QLatin1String("tls")) {
        // Trusted before: no question comes.
        QVERIFY(f.touch(QStringLiteral("ftptrust.dat"),
                        kesto::FormatTrustFile({{QStringLiteral("127.0.0.1"), server->port(),
                                                 kesto::CertificateDigest(cert.certificate())}})));
    }
    QTemporaryDir noKeys;
    QVERIFY(sftp ? LoggedInBySftp(f, *sshServer, noKeys.path()) : LoggedIn(f, *server));
    QCOMPARE(f.conn().ControlEncrypted, way == QLatin1String("tls"));

    bool fired = false;
    QTimer watch;
    if (sftp) {
        // What the SFTP upload has handed to its session, as the progress display is told.
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!fired && f.engine().progress.Figures().bytesDone >= (1 << 20)) {
                fired = true;
                ::raise(signal);
            }
        });
        watch.start();
    } else {
        // Once the slow server has taken some of it by the engine's own count (what the record
        // says), with most of it still to come. The first MiBs only fill the system's buffers:
        // over TLS those hold more than the server has read for a while.
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const kesto::FtpConnection& c = f.engine().connection;
            if (!fired && c.state.DataSocket != kesto::NoSocket &&
                c.upload.BytesReached(c.state.DataSocket) >= (64 << 10)) {
                fired = true;
                ::raise(signal);
            }
        });
        watch.start();
    }
    const QString local = f.form().LocalPath() + QLatin1Char('/') + folder;
    if (folder.isEmpty()) {
        QVERIFY(SelectLocal(
            f, {QStringLiteral("a-big.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")}));
        f.c().TRANSFER->trigger();
        QVERIFY(f.settle());
    } else {
        Run(f.engine().folders.UploadFolder(f.path(QStringLiteral("tree"))));
    }
    QVERIFY(fired);
    QTRY_COMPARE_WITH_TIMEOUT(f.ended, 1, 10000);

    QList<QByteArray> lines =
        kesto::test::ReadAll(f.path(QStringLiteral("FTPLOG.TMP"))).trimmed().split('\n');
    QVERIFY(lines.size() >= 3);
    lines = lines.mid(lines.size() - 3);
    for (QByteArray& line : lines) {
        line = line.trimmed();
    }
    const QRegularExpression ended(
        QStringLiteral("^\\*\\*\\* Ended by %1 during the upload of %2: about (\\d+) of its "
                       "%3 bytes had reached the server\\.$")
            .arg(kesto::SignalName(signal),
                 QRegularExpression::escape(local + QStringLiteral("a-big.bin")))
            .arg(kBig));
    const QRegularExpressionMatch match = ended.match(QString::fromUtf8(lines.at(0)));
    QVERIFY2(match.hasMatch(), lines.at(0).constData());
    const qint64 reached = match.captured(1).toLongLong();
    QVERIFY2(reached > 0 && reached < kBig, lines.at(0).constData());
    QStringList unsent{QString::fromUtf8(lines.at(1)), QString::fromUtf8(lines.at(2))};
    unsent.sort();
    QCOMPARE(unsent,
             (QStringList{
                 QStringLiteral("*** Not sent: ") + local + QStringLiteral("b.bin"),
                 QStringLiteral("*** Not sent: ") + local +
                     (folder.isEmpty() ? QStringLiteral("c.bin") : QStringLiteral("sub/c.bin")),
             }));
}

void TestExits::askedBeforeCutting_data() {
    QTest::addColumn<QString>("way");     // "exit", "ctrl-q", "close-box"
    QTest::addColumn<QString>("answer");  // "yes", "no", or a key pressed in the real box
    QTest::newRow("exit/yes") << QStringLiteral("exit") << QStringLiteral("yes");
    QTest::newRow("exit/no") << QStringLiteral("exit") << QStringLiteral("no");
    QTest::newRow("ctrl-q/yes") << QStringLiteral("ctrl-q") << QStringLiteral("yes");
    QTest::newRow("ctrl-q/no") << QStringLiteral("ctrl-q") << QStringLiteral("no");
    QTest::newRow("close-box/yes") << QStringLiteral("close-box") << QStringLiteral("yes");
    QTest::newRow("close-box/no") << QStringLiteral("close-box") << QStringLiteral("no");
    // The box itself: Cancel is where a hurried Enter or Escape lands.
    QTest::newRow("exit/enter-cancels") << QStringLiteral("exit") << QStringLiteral("Return");
    QTest::newRow("close-box/escape-cancels")
        << QStringLiteral("close-box") << QStringLiteral("Escape");
}

// EXIT, Ctrl+Q and the close box while an upload runs ask first. Yes ends the program as it
// would have without the question (the upload reset, never kept as whole); Cancel, the default,
// lets the upload run to its end, and the program stays. With nothing moving, nothing is asked.
void TestExits::askedBeforeCutting() {
    QFETCH(QString, way);
    QFETCH(QString, answer);
    // Past the point where AfterFirstMiB asks, with little left after it: Cancel lets the
    // rest reach the slow server.
    constexpr qint64 kSize = 2 * kesto::SocketLayer::SendRoom + (2 << 20);
    auto server = kesto::test::StartScripted(SlowStore());
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(f.touch(QStringLiteral("big.bin"), QByteArray(kSize, 'u')));
    QVERIFY(LoggedIn(f, *server));
    QVERIFY(SelectLocal(f, {QStringLiteral("big.bin")}));
    const bool realBox = answer != QLatin1String("yes") && answer != QLatin1String("no");
    f.answerYes = answer == QLatin1String("yes");
    QStringList buttons;
    QString defaultButton;
    if (realBox) {
        kesto::SetQuestionHandler({});
    }
    auto leave = [&f, way] {
        if (way == QLatin1String("exit")) {
            f.c().EXIT->trigger();
        } else if (way == QLatin1String("ctrl-q")) {
            QTest::keyClick(&f.form(), Qt::Key_Q, Qt::ControlModifier);
        } else {
            f.form().close();
        }
    };
    bool fired = false;
    AfterFirstMiB(f, fired, [&] {
        if (realBox) {
            QTimer::singleShot(0, &f.form(), [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                f.questions << box->text();
                for (QAbstractButton* b : box->buttons()) {
                    buttons << b->text();
                }
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                QTest::keyClick(
                    box, answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
            });
        }
        leave();
    });
    f.c().TRANSFER->trigger();
    QVERIFY(f.settle());
    QVERIFY(fired);
    QCOMPARE(f.questions.size(), 1);
    QVERIFY2(f.questions.first().startsWith(
                 QStringLiteral("Files are being transferred. Stop the transfer and quit?\n")),
             qPrintable(f.questions.first()));
    if (realBox) {
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("Cancel")}));
        QCOMPARE(defaultButton, QStringLiteral("Cancel"));
    }

    QVERIFY(server->waitForEvent(QStringLiteral("stored")));
    const QJsonObject stored = server->events(QStringLiteral("stored")).first();
    if (f.answerYes) {
        QTRY_COMPARE_WITH_TIMEOUT(f.ended, 1, kEventWaitMs);
        QVERIFY(stored.value(QStringLiteral("reset")).toBool());
        return;
    }
    // Kept going: the file arrived whole and the program is still there.
    QVERIFY(!stored.value(QStringLiteral("reset")).toBool());
    QCOMPARE(qint64(stored.value(QStringLiteral("bytes")).toDouble()), kSize);
    QCOMPARE(f.ended, 0);
    QVERIFY(f.form().isVisible());
    // Nothing moves now: the way out asks nothing.
    leave();
    QTRY_COMPARE_WITH_TIMEOUT(f.ended, 1, kEventWaitMs);
    QCOMPARE(f.questions.size(), 1);
}

QTEST_MAIN(TestExits)
#include "tst_exits.moc"
