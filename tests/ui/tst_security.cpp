// What the window shows of a session's protection: the question window on a certificate (every
// field the user needs to decide, Cancel as the default; the SSH host key's window answers alike),
// the mark beside RemoteHostName (seen, and heard through its accessible description), and a whole
// session through the window against pyftpdlib over TLS: the question the first time, the mark, the
// listing, and no question the second time.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "app/Program.h"
#include "net/Certificates.h"
#include "rules/TrustFormat.h"
#include "sites/Settings.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "support/TlsCertificates.h"
#include "ui/CertificateForm.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"
#include "ui/SecurityMark.h"
#include "ui/TrustQuestionForm.h"

using namespace kesto;
using namespace kesto::test;

namespace {

CertificateQuestion Question(bool changed) {
    CertificateQuestion q;
    q.host = QStringLiteral("ftp.example.org");
    q.port = 21;
    q.subject = QStringLiteral("CN=ftp.example.org, O=<b>Example</b>");
    q.issuer = QStringLiteral("CN=ftp.example.org");
    q.validFrom = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    q.validTo = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    q.fingerprint = QStringLiteral("3F:2A:00:11");
    q.reasons = {QStringLiteral("The certificate is self-signed, and untrusted")};
    if (changed) {
        q.trustedBefore = QStringLiteral("9B:07:22:33");
    }
    return q;
}

QString AccessibleText(QObject* object, QAccessible::Text which) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(which) : QString();
}

}  // namespace

class TestSecurity : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void questionWindow_data();
    void questionWindow();
    void questionWindowAnswers_data();
    void questionWindowAnswers();
    void mark();
    void sessionThroughTheWindow();

  private:
    QStringList messages_;
};

void TestSecurity::initTestCase() {
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
}

void TestSecurity::questionWindow_data() {
    QTest::addColumn<bool>("changed");
    QTest::newRow("first-time") << false;
    QTest::newRow("changed") << true;
}

// Every field, as plain text (a subject with markup stays as it is), and the warning of a
// certificate that is not the one trusted before.
void TestSecurity::questionWindow() {
    QFETCH(bool, changed);
    const CertificateQuestion q = Question(changed);
    CertificateForm form(q);
    QCOMPARE(form.windowTitle(), changed ? QStringLiteral("Certificate Changed")
                                         : QStringLiteral("Server Certificate"));
    QCOMPARE(form.CertificateServer->text(), QStringLiteral("ftp.example.org:21"));
    QCOMPARE(form.CertificateSubject->text(), q.subject);
    QCOMPARE(form.CertificateSubject->textFormat(), Qt::PlainText);
    QCOMPARE(form.CertificateIssuer->text(), q.issuer);
    QVERIFY(form.CertificateValidFrom->text().contains(QStringLiteral("2026")));
    QVERIFY(form.CertificateValidTo->text().contains(QStringLiteral("2027")));
    QCOMPARE(form.CertificateFingerprint->text(), q.fingerprint);
    QCOMPARE(form.CertificateReasons->text(), q.reasons.first());
    QVERIFY(form.CertificateWarning->text().contains(QStringLiteral("ftp.example.org:21")));
    QCOMPARE(form.CertificateWarning->text().startsWith(QStringLiteral("WARNING")), changed);
    QCOMPARE(form.CertificateTrustedBefore != nullptr, changed);
    if (changed) {
        QCOMPARE(form.CertificateTrustedBefore->text(), q.trustedBefore);
    }
    // Heard as seen: the labels' texts and the buttons' captions.
    QCOMPARE(AccessibleText(form.CertificateFingerprint, QAccessible::Description), q.fingerprint);
    QCOMPARE(AccessibleText(form.TrustButton, QAccessible::Name), QStringLiteral("Trust"));
    QCOMPARE(AccessibleText(form.CancelButton, QAccessible::Name), QStringLiteral("Cancel"));
    QVERIFY(form.CancelButton->isDefault());
    QVERIFY(!form.TrustButton->isDefault());
}

void TestSecurity::questionWindowAnswers_data() {
    QTest::addColumn<bool>("hostKey");  // the SSH host key's window, else the certificate's
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("trusted");
    for (const bool hostKey : {false, true}) {
        const char* window = hostKey ? "host-key" : "certificate";
        QTest::addRow("%s-trust", window) << hostKey << "trust" << true;
        QTest::addRow("%s-cancel", window) << hostKey << "cancel" << false;
        QTest::addRow("%s-enter", window) << hostKey << "enter" << false;
        QTest::addRow("%s-escape", window) << hostKey << "escape" << false;
    }
}

// Only "Trust" trusts: Cancel, Enter (the default) and Escape do not, in either question window.
void TestSecurity::questionWindowAnswers() {
    QFETCH(bool, hostKey);
    QFETCH(QString, answer);
    QFETCH(bool, trusted);
    Session session;
    Settings settings;
    MainForm main(session, settings);
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TrustQuestionForm*>(QApplication::activeModalWidget());
        if (!form) {
            return;
        }
        answering.stop();
        if (answer == QLatin1String("trust")) {
            form->TrustButton->click();
        } else if (answer == QLatin1String("cancel")) {
            form->CancelButton->click();
        } else {
            QTest::keyClick(form,
                            answer == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
        }
    });
    answering.start();
    std::optional<bool> got;
    if (hostKey) {
        main.AskTrustHostKey(
            HostKeyQuestion{QStringLiteral("sftp.example.org"), 2222, QStringLiteral("ssh-ed25519"),
                            QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8Bu")},
            [&got](bool trust) { got = trust; });
    } else {
        main.AskTrustCertificate(Question(false), [&got](bool trust) { got = trust; });
    }
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), kesto::test::kEventWaitMs);
    QCOMPARE(*got, trusted);
}

// The mark: a closed padlock with the TLS version, cipher and fingerprint in words; an open one
// that says why the session is plain; nothing without a session. It sits in the gap between
// RemoteHostName and the next label.
void TestSecurity::mark() {
    Session session;
    Settings settings;
    MainForm main(session, settings);
    main.show();
    SecurityMark& mark = main.securityMark();
    QVERIFY(!mark.isVisible());
    const QRect host = main.controls().RemoteHostName->geometry();
    const QRect next = main.controls().Label4->geometry();
    QVERIFY(mark.geometry().left() >= host.right());
    QVERIFY(mark.geometry().right() < next.left());
    QCOMPARE(mark.geometry().top(), host.top());

    ConnectionSecurity tls;
    tls.state = ConnectionSecurity::Encrypted;
    tls.protocol = QStringLiteral("TLS 1.3");
    tls.cipher = QStringLiteral("TLS_AES_256_GCM_SHA384");
    tls.fingerprint = QStringLiteral("3F:2A:00:11");
    main.ShowSecurity(tls);
    QVERIFY(mark.isVisible());
    for (const QString& word : {tls.protocol, tls.cipher, tls.fingerprint}) {
        QVERIFY(mark.toolTip().contains(word));
        QVERIFY(AccessibleText(&mark, QAccessible::Description).contains(word));
    }
    QCOMPARE(AccessibleText(&mark, QAccessible::Name), QStringLiteral("EncryptionMark"));

    ConnectionSecurity plain;
    plain.state = ConnectionSecurity::Plain;
    // The note quotes the server's reply, which may look like markup.
    plain.note = QStringLiteral("The server refused AUTH TLS (502 <b>No</b> TLS here.)");
    main.ShowSecurity(plain);
    QVERIFY(mark.isVisible());
    QTextDocument shown;
    shown.setHtml(mark.toolTip());
    QCOMPARE(Qt::mightBeRichText(mark.toolTip()) ? shown.toPlainText() : mark.toolTip(),
             QStringLiteral("Not encrypted: ") + plain.note);
    QVERIFY(AccessibleText(&mark, QAccessible::Description).contains(plain.note));

    main.ShowSecurity({});
    QVERIFY(!mark.isVisible());
}

// A saved ftpes:// site through the window: the question window on first use shows the server's
// certificate while StatusBox says the session waits for the answer, Trust lets the session go
// on (mark, listing), and the next session asks nothing.
void TestSecurity::sessionThroughTheWindow() {
    ScopedWorkDir work;
    QTemporaryDir certs;
    const TestCertificate cert =
        MakeCertificate(certs.path(), QStringLiteral("server"), CertificateKind::SelfSigned);
    QVERIFY2(cert.ok(), qPrintable(cert.error));
    QTemporaryDir served;
    {
        QFile f(QDir(served.path()).filePath(QStringLiteral("hello.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
    }
    ServerTls tls;
    tls.cert = cert.cert;
    tls.key = cert.key;
    auto server =
        StartPyftpdlib(served.path(), QStringLiteral("maria"), QStringLiteral("Pa55-word"), tls);
    QVERIFY(server);
    const QString host = QStringLiteral("ftpes://") + server->host();
    {
        QFile hotlist(work.file(QStringLiteral("ftpalias.dat")));
        QVERIFY(hotlist.open(QIODevice::WriteOnly));
        hotlist.write(
            QStringLiteral("1\r\n\"Encrypted\"\r\n\"%1\"\r\n\"maria\"\r\n\"Pa55-word\"\r\n"
                           "\"/\"\r\n")
                .arg(host)
                .toUtf8());
    }
    messages_.clear();
    Program program;
    program.EndProgram = [] {};
    program.StartUp();
    program.form().show();

    MainControls& c = program.controls();
    QList<QStringList> asked;
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* form = qobject_cast<CertificateForm*>(QApplication::activeModalWidget());
        if (form) {
            // What the window says it waits for while the question is open.
            asked << QStringList{form->CertificateServer->text(),
                                 form->CertificateFingerprint->text(), c.StatusBox->text()};
            form->TrustButton->click();
        }
    });
    answering.start();

    QCOMPARE(c.FTPSite.size(), 2);
    c.FTPSite.at(1)->trigger();
    QVERIFY(kesto::test::Settle(program.engine()));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QStringLiteral(" | "))));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().at(0), server->host());
    QCOMPARE(asked.first().at(1), FormatFingerprint(CertificateDigest(cert.certificate())));
    QCOMPARE(asked.first().at(2),
             QStringLiteral("Waiting for your answer about the server's certificate"));
    QCOMPARE(c.RemoteHostName->text(), host);
    QCOMPARE(program.form().securityMark().state(), ConnectionSecurity::Encrypted);
    QVERIFY(program.form().securityMark().isVisible());
    QCOMPARE(c.RemoteHostFiles->model()->rowCount(), 1);

    c.DISCONNECT->trigger();
    QVERIFY(kesto::test::Settle(program.engine()));
    QVERIFY(!program.form().securityMark().isVisible());
    c.FTPSite.at(1)->trigger();
    QVERIFY(kesto::test::Settle(program.engine()));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QStringLiteral(" | "))));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(program.form().securityMark().state(), ConnectionSecurity::Encrypted);
    QCOMPARE(c.RemoteHostFiles->model()->rowCount(), 1);
    // Remembered in the file beside the hotlist.
    const TrustParseResult trusted =
        ParseTrustFile(ReadAll(work.file(QStringLiteral("ftptrust.dat"))));
    QCOMPARE(trusted.entries.size(), 1);
    QCOMPARE(trusted.entries.first().port, server->port());
    program.onExit();
}

QTEST_MAIN(TestSecurity)
#include "tst_security.moc"
