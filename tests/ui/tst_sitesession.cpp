// A site saved in the HotList Manager survives a restart of the window: its password comes back
// from the Secret Service, never from a file, and choosing it in the CONNECTION menu reaches the
// listing of its starting directory on pyftpdlib.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <algorithm>

#include "app/Program.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/AliasForm.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// What the Secret Service holds for a key, asked through its own command-line client.
QByteArray StoredSecret(const QString& key) {
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("KESTO"),
                  QStringLiteral("user"), key});
    if (!lookup.waitForFinished(10000)) {
        return {};
    }
    return lookup.readAllStandardOutput();
}

}  // namespace

class TestSiteSession : public QObject {
    Q_OBJECT
  private slots:
    void savedSiteConnectsAfterRestart();
};

void TestSiteSession::savedSiteConnectsAfterRestart() {
    // Both starts of the program in one working folder, their messages recorded.
    ProgramFixture f;
    QTemporaryDir served;
    QVERIFY(QDir(served.path()).mkpath(QStringLiteral("pub/inner")));
    {
        QFile f(QDir(served.path()).filePath(QStringLiteral("pub/hello.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
    }
    const QString password = QStringLiteral("Pa55-word-kept-secret");
    auto server = StartPyftpdlib(served.path(), QStringLiteral("maria"), password);
    QVERIFY(server);
    const QString siteName = QStringLiteral("Saved site");

    {
        f.build();
        f.form().show();
        // The manager is modal: fill it in and save once it is up.
        QTimer filler;
        QObject::connect(&filler, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<AliasForm*>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            filler.stop();
            QTest::keyClicks(dialog->SiteBox, siteName);
            dialog->HostAddressBox->setText(server->host());
            dialog->UserNameBox->setText(QStringLiteral("maria"));
            QTest::keyClicks(dialog->PasswordBox, password);
            dialog->StartingDirBox->setText(QStringLiteral("pub"));
            QTest::mouseClick(dialog->SaveButton, Qt::LeftButton);
        });
        filler.start(20);
        f.c().MAINTENANCE->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!filler.isActive(), kesto::test::kEventWaitMs);
        QVERIFY(kesto::test::NoModalWindow());
        QCOMPARE(f.s().SiteCount(), 1);
        QCOMPARE(f.c().FTPSite.size(), 2);
        f.drop();
    }

    // The file keeps the site but not its password; the Secret Service keeps the password.
    const QByteArray hotlist = ReadAll(f.path(QStringLiteral("ftpalias.dat")));
    QCOMPARE(hotlist, "1\r\n\"" + siteName.toUtf8() + "\"\r\n\"" + server->host().toUtf8() +
                          "\"\r\n\"maria\"\r\n\"\"\r\n\"pub\"\r\n");
    QCOMPARE(StoredSecret(siteName + QLatin1Char('@') + server->host()), password.toUtf8());

    // A new start: the site comes from the file, its password from the store.
    f.build();
    f.form().show();
    MainControls& c = f.c();
    QCOMPARE(f.s().SiteCount(), 1);
    QCOMPARE(c.FTPSite.value(1)->text(), siteName);
    c.FTPSite.at(1)->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(c.RemoteHostName->text(), server->host());
    QVERIFY(c.CurrentDirectoryBox->text().endsWith(QStringLiteral("/pub")));
    const QStringList files = ItemTexts(c.RemoteHostFiles);
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].startsWith(QStringLiteral("hello.txt")));
    const QStringList directories = ItemTexts(c.RemoteHostDirectory);
    QCOMPARE(
        int(std::count_if(directories.begin(), directories.end(),
                          [](const QString& t) { return t.startsWith(QStringLiteral("inner")); })),
        1);
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));

    // Nothing KESTO wrote, in the work folder or the home folder, holds the password.
    c.VIEWLOG->trigger();
    c.EXIT->trigger();
    QVERIFY(!AllFileBytes(f.dir.path()).contains(password.toUtf8()));
    QVERIFY(!AllFileBytes(QDir::homePath()).contains(password.toUtf8()));
}

QTEST_MAIN(TestSiteSession)
#include "tst_sitesession.moc"
