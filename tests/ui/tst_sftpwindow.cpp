// An SFTP site through the window: the question window on an unknown host key (the server, the
// key's type and fingerprint; Cancel as the default; its answers are tested beside the
// certificate window's in tst_security) and a saved sftp:// site's session (the
// question while StatusBox says what the session waits for, the mark of an SSH session, the
// listing, no question the second time). OpenSSH's real server, as root.

#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "app/Program.h"
#include "sftp/SshServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/HostKeyForm.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"
#include "ui/SecurityMark.h"

using namespace kesto;
using namespace kesto::test;

namespace {

HostKeyQuestion Question() {
    return HostKeyQuestion{QStringLiteral("sftp.example.org"), 2222, QStringLiteral("ssh-ed25519"),
                           QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s")};
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestSftpWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void questionWindow();
    void passphraseWindow_data();
    void passphraseWindow();
    void sessionThroughTheWindow();

  private:
    QStringList messages_;
};

void TestSftpWindow::initTestCase() {
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
}

// Host and port, the key's type and its fingerprint as OpenSSH prints it, in plain text; Cancel
// the default.
void TestSftpWindow::questionWindow() {
    HostKeyForm form(Question());
    QCOMPARE(form.windowTitle(), QStringLiteral("Unknown Host Key"));
    QCOMPARE(form.HostKeyServer->text(), QStringLiteral("sftp.example.org:2222"));
    QCOMPARE(form.HostKeyType->text(), QStringLiteral("ssh-ed25519"));
    QCOMPARE(form.HostKeyFingerprint->text(), Question().fingerprint);
    QCOMPARE(form.HostKeyFingerprint->textFormat(), Qt::PlainText);
    QVERIFY(form.HostKeyWarning->text().contains(QStringLiteral("sftp.example.org:2222")));
    QCOMPARE(form.TrustButton->accessibleName(), QStringLiteral("Trust"));
    QCOMPARE(form.CancelButton->accessibleName(), QStringLiteral("Cancel"));
    QVERIFY(form.CancelButton->isDefault());
    QVERIFY(!form.TrustButton->isDefault());
}

void TestSftpWindow::passphraseWindow_data() {
    QTest::addColumn<bool>("ok");    // OK, else Cancel
    QTest::addColumn<bool>("keep");  // the box ticked
    QTest::newRow("ok") << true << false;
    QTest::newRow("ok-and-keep") << true << true;
    QTest::newRow("cancel") << false << true;
}

// The passphrase is typed hidden and given with OK (kept only with the box ticked); Cancel skips
// the key and keeps nothing.
void TestSftpWindow::passphraseWindow() {
    QFETCH(bool, ok);
    QFETCH(bool, keep);
    Session session;
    Settings settings;
    MainForm main(session, settings);
    std::optional<std::pair<std::optional<QString>, bool>> got;
    main.AskPassphrase(QStringLiteral("/home/u/.ssh/id_ed25519"),
                       [&got](std::optional<QString> pass, bool kept) { got.emplace(pass, kept); });
    PassphraseForm* form = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (form = qobject_cast<PassphraseForm*>(QApplication::activeModalWidget())) != nullptr,
        kEventWaitMs);
    QCOMPARE(form->PassphraseBox->echoMode(), QLineEdit::Password);
    QVERIFY(!form->KeepPassphrase->isChecked());
    QTest::keyClicks(form->PassphraseBox, QStringLiteral("open sesame"));
    form->KeepPassphrase->setChecked(keep);
    (ok ? form->OkButton : form->CancelButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), kEventWaitMs);
    QCOMPARE(got->first, ok ? std::optional<QString>(QStringLiteral("open sesame")) : std::nullopt);
    QCOMPARE(got->second, ok && keep);
}

// A saved sftp:// site: the question the first time while StatusBox says what it waits for,
// then the mark of an SSH session, the listing, and no question the second time.
void TestSftpWindow::sessionThroughTheWindow() {
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    ScopedWorkDir work;
    QTemporaryDir keys;
    const QString key = keys.filePath(QStringLiteral("id_ed25519"));
    QVERIFY(MakeKey(key));
    auto sshd = StartSshd();
    QVERIFY(sshd);
    QVERIFY(WriteFile(sshd->authorizedKeys(), PublicKeyLine(key + ".pub") + '\n'));
    QTemporaryDir served;
    QVERIFY(WriteFile(served.filePath(QStringLiteral("hello.txt")), "hello\n"));
    const QString host = QStringLiteral("sftp://127.0.0.1:%1").arg(sshd->port());
    QVERIFY(WriteFile(work.file(QStringLiteral("ftpalias.dat")),
                      QStringLiteral("1\r\n\"By key\"\r\n\"%1\"\r\n\"root\"\r\n\"\"\r\n\"%2\"\r\n")
                          .arg(host, served.path())
                          .toUtf8()));
    messages_.clear();
    Program program;
    program.EndProgram = [] {};
    program.StartUp();
    program.engine().sftpOptions.sshFolder = keys.path();
    program.engine().sftpOptions.useAgent = false;
    program.form().show();

    MainControls& c = program.controls();
    QList<QStringList> asked;
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* form = qobject_cast<HostKeyForm*>(QApplication::activeModalWidget());
        if (form) {
            asked << QStringList{form->HostKeyServer->text(), form->HostKeyFingerprint->text(),
                                 c.StatusBox->text()};
            form->TrustButton->click();
        }
    });
    answering.start();

    QCOMPARE(c.FTPSite.size(), 2);
    c.FTPSite.at(1)->trigger();
    QVERIFY(Settle(program.engine()));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QStringLiteral(" | "))));
    const QString fingerprint = KeygenFingerprint(sshd->hostPublicKey());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().at(0), QStringLiteral("127.0.0.1:%1").arg(sshd->port()));
    QCOMPARE(asked.first().at(1), fingerprint);
    QCOMPARE(asked.first().at(2),
             QStringLiteral("Waiting for your answer about the server's host key"));
    QCOMPARE(c.RemoteHostName->text(), host);
    SecurityMark& mark = program.form().securityMark();
    QCOMPARE(mark.state(), ConnectionSecurity::Encrypted);
    QVERIFY(mark.isVisible());
    QVERIFY2(mark.accessibleDescription().startsWith(QStringLiteral("Encrypted: SSH, cipher ")),
             qPrintable(mark.accessibleDescription()));
    QVERIFY2(mark.accessibleDescription().contains(
                 QStringLiteral("Server host key ssh-ed25519:\n") + fingerprint),
             qPrintable(mark.accessibleDescription()));
    QCOMPARE(c.RemoteHostFiles->model()->rowCount(), 1);
    QVERIFY(c.RemoteHostFiles->model()->index(0, 0).data().toString().contains("hello.txt"));
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));

    c.DISCONNECT->trigger();
    QVERIFY(Settle(program.engine()));
    QVERIFY(!mark.isVisible());
    QCOMPARE(c.RemoteHostFiles->model()->rowCount(), 0);
    c.FTPSite.at(1)->trigger();
    QVERIFY(Settle(program.engine()));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QStringLiteral(" | "))));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(c.RemoteHostFiles->model()->rowCount(), 1);
    QVERIFY(ReadAll(work.file(QStringLiteral("ftpknown.dat")))
                .contains(PublicKeyLine(sshd->hostPublicKey()).split(' ').value(1)));
    program.onExit();
}

QTEST_MAIN(TestSftpWindow)
#include "tst_sftpwindow.moc"
