// A whole session through the real window, as a user works: a site saved in the HotList
// Manager, connected to, a download, an upload, a text read, the log viewed, DISCONNECT and EXIT,
// then a second start that connects with the password from the store. Afterwards no file the
// program wrote (in its working folder or under the home folder) and none of its diagnostic
// output holds the password, and the Secret Service does. Run under tests/with-services.sh.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUuid>
#include <QtTest>
#include <memory>

#include "app/Program.h"
#include "sites/CredentialStore.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/AliasForm.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QString kSite = QStringLiteral("secret site");
const QString kUser = QStringLiteral("anna");

QStringList g_diagnostics;  // everything the program said through Qt's message output

void RecordDiagnostic(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_diagnostics << text;
}

// Every file below the roots whose bytes hold one of the needles, as paths.
QStringList FilesHolding(const QStringList& roots, const QList<QByteArray>& needles,
                         const QString& except) {
    QStringList found;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!except.isEmpty() && path.startsWith(except)) {
                continue;
            }
            const QByteArray bytes = ReadAll(path);
            for (const QByteArray& needle : needles) {
                if (bytes.contains(needle)) {
                    found << path;
                    break;
                }
            }
        }
    }
    return found;
}

}  // namespace

class TestSecrets : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void noPasswordInAnyFileAfterASession();
};

void TestSecrets::initTestCase() {
    if (!qEnvironmentVariableIsSet("KESTO_IN_SERVICES")) {
        QSKIP("needs the Secret Service: run under tests/with-services.sh");
    }
}

void TestSecrets::noPasswordInAnyFileAfterASession() {
    const QString password = QStringLiteral("Pw-") + QUuid::createUuid().toString(QUuid::Id128);
    // Both starts of the program in one working folder; what its message boxes said is
    // diagnostic output too, and every question is answered yes.
    ProgramFixture f;
    f.answerYes = true;
    const ScopedWorkDir& work = f.dir;
    QTemporaryDir served;
    QVERIFY(served.isValid());
    QVERIFY(QDir(served.path()).mkdir(QStringLiteral("docs")));
    {
        QFile remote(QDir(served.path()).filePath(QStringLiteral("remote.txt")));
        QVERIFY(remote.open(QIODevice::WriteOnly));
        remote.write("from the server\n");
        QFile text(QDir(served.path()).filePath(QStringLiteral("docs/read.me")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("a text to read\n");
        QFile local(work.file(QStringLiteral("local.txt")));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("from the client\n");
    }
    auto server = StartPyftpdlib(served.path(), kUser, password);
    QVERIFY(server);
    const QtMessageHandler previous = qInstallMessageHandler(RecordDiagnostic);
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    f.build();
    MainControls& c = f.c();

    // MAINTENANCE: the site typed into the HotList Manager and saved.
    bool saved = false;
    QTimer::singleShot(0, [&] {
        auto* manager = qobject_cast<AliasForm*>(QApplication::activeModalWidget());
        if (manager == nullptr) {
            return;
        }
        QTest::keyClicks(manager->SiteBox->lineEdit(), kSite);
        QTest::keyClicks(manager->HostAddressBox, server->host());
        QTest::keyClicks(manager->UserNameBox, kUser);
        QTest::keyClicks(manager->PasswordBox, password);
        QTest::mouseClick(manager->SaveButton, Qt::LeftButton);
        // Saved once the store has the password and the manager has closed.
        const QPointer<AliasForm> open(manager);
        saved = QTest::qWaitFor([&open] { return !open || !open->isVisible(); },
                                kesto::test::kEventWaitMs);
        if (!saved) {
            manager->CancelButton->click();
        }
    });
    c.MAINTENANCE->trigger();
    QVERIFY(kesto::test::NoModalWindow());
    QVERIFY(saved);
    QCOMPARE(ReadAll(QStringLiteral("ftpalias.dat")),
             "1\r\n\"" + kSite.toUtf8() + "\"\r\n\"" + server->host().toUtf8() + "\"\r\n\"" +
                 kUser.toUtf8() + "\"\r\n\"\"\r\n\"\"\r\n");

    // The site from the menu, a download, an upload, a text read, the log, DISCONNECT, EXIT.
    QCOMPARE(c.FTPSite.size(), 2);
    c.FTPSite.at(1)->trigger();
    QVERIFY(f.settle());
    const QModelIndex remote = RowStartingWith(c.RemoteHostFiles, QStringLiteral("remote.txt"));
    QVERIFY(remote.isValid());
    SelectRow(c.RemoteHostFiles, remote);
    f.s().TransferDirection = DirectionDownload;
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(ReadAll(QStringLiteral("remote.txt")), QByteArray("from the server\n"));

    QVERIFY(kesto::test::SelectLocalFile(c.LocalFiles, QStringLiteral("local.txt")));
    f.s().TransferDirection = DirectionUpload;
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(ReadAll(QDir(served.path()).filePath(QStringLiteral("local.txt"))),
             QByteArray("from the client\n"));

    const QModelIndex docs = RowStartingWith(c.RemoteHostDirectory, QStringLiteral("docs"));
    QVERIFY(docs.isValid());
    ActivateRow(c.RemoteHostDirectory, docs);
    QVERIFY(f.settle());
    QCOMPARE(ItemTexts(c.RemoteHostFiles).size(), 1);
    SelectRow(c.RemoteHostFiles, c.RemoteHostFiles->model()->index(0, 0));
    c.READFILE->trigger();
    QVERIFY(f.settle());
    // ASCII type: the server sends its line ends as CR LF.
    QCOMPARE(ReadAll(f.s().DataFileName), QByteArray("a text to read\r\n"));

    c.VIEWLOG->trigger();
    c.DISCONNECT->trigger();
    QVERIFY(f.settle());
    QCOMPARE(c.RemoteHostName->text(), QString());
    c.EXIT->trigger();
    QCOMPARE(f.ended, 1);
    f.drop();

    // A second start: the password comes from the store, and the server takes it.
    f.build();
    QCOMPARE(f.s().SiteCount(), 1);
    QCOMPARE(Run(f.engine().sites.hotlist.FetchPassword(0)), password);
    f.c().FTPSite.at(1)->trigger();
    QVERIFY(f.settle());
    QVERIFY(RowStartingWith(f.c().RemoteHostFiles, QStringLiteral("remote.txt")).isValid());
    f.c().EXIT->trigger();
    QCOMPARE(f.ended, 2);
    f.drop();
    g_diagnostics << f.messages << f.questions;
    QCOMPARE(g_diagnostics.filter(CredentialStore::UnavailableMessage()), QStringList());

    // The Secret Service holds it under the site's key, as another client of it sees it.
    const QString key = CredentialStore::KeyFor(kSite, server->host());
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("KESTO"),
                  QStringLiteral("user"), key});
    QVERIFY(lookup.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), password);

    // No file written here or under the home folder holds it, in any of the usual encodings;
    // the keyring's own files are the Secret Service's, encrypted.
    const QList<QByteArray> forms{
        password.toUtf8(), password.toUtf8().toBase64(),
        QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)};
    const QString keyrings = QDir::homePath() + QStringLiteral("/.local/share/keyrings");
    QCOMPARE(FilesHolding({work.path(), QDir::homePath()}, forms, keyrings), QStringList());
    QVERIFY(ReadAll(QStringLiteral("FTPLOG.TMP")).contains("230 "));
    for (const QString& said : std::as_const(g_diagnostics)) {
        QVERIFY2(!said.contains(password), qPrintable(said));
    }

    CredentialStore store;
    QVERIFY(Run(store.Remove(kSite, server->host())));
}

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
