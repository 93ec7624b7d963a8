// Sites' passwords at start-up and at a connect, against the real Secret Service (run under
// tests/with-services.sh): none is fetched at start-up, the chosen site's alone when it is
// connected to, and a password may hold a double quote (it is never written to the hotlist file).

#include <QUuid>
#include <QtTest>

#include "rules/HotlistFormat.h"
#include "sites/CredentialStore.h"
#include "sites/Hotlist.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

QString Unique(const char* what) {
    return QString::fromLatin1(what) + QLatin1Char('-') +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
}

}  // namespace

class TestPasswords : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void fetchedOnlyForTheSiteConnectedTo();
};

void TestPasswords::initTestCase() {
    if (!qEnvironmentVariableIsSet("KESTO_IN_SERVICES")) {
        QSKIP("needs the Secret Service: run under tests/with-services.sh");
    }
}

void TestPasswords::fetchedOnlyForTheSiteConnectedTo() {
    const QString chosenPassword = Unique("say \"cheese\"");
    auto server = StartScripted({{"password", chosenPassword}});
    QVERIFY(server);
    EngineFixture f;
    const QVector<SiteRecord> saved{
        {Unique("first"), QStringLiteral("127.0.0.1:1"), QStringLiteral("u"), Unique("pw1"), ""},
        {Unique("chosen"), server->host(), QStringLiteral("user"), chosenPassword, ""},
        {Unique("third"), QStringLiteral("127.0.0.1:3"), QStringLiteral("u"), Unique("pw3"), ""},
    };
    // Saved as the HotList Manager saves: the fields checked, the passwords to the store.
    for (const SiteRecord& site : saved) {
        QCOMPARE(CheckSiteFields(site), QString());
    }
    {
        Session earlier;
        earlier.SiteTable = saved;
        CredentialStore store;
        Hotlist hotlist(earlier, store);
        QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    }
    QVERIFY(!ReadAll(f.session.HotlistFileName).contains(chosenPassword.toUtf8()));

    // Start-up reads the hotlist; no password enters memory.
    f.engine->sites.StartUp();
    QCOMPARE(f.session.SiteCount(), 3);
    for (const SiteRecord& site : std::as_const(f.session.SiteTable)) {
        QCOMPARE(site.password, QString());
    }

    Run(f.engine->ConnectToSite(saved[1].name));
    QCOMPARE(f.messages, QStringList());
    QVERIFY(server->commands().contains("PASS " + chosenPassword.toUtf8()));
    QCOMPARE(f.view.RemoteHostName, server->host());
    QCOMPARE(f.session.SiteTable[1].password, chosenPassword);
    // The other sites' passwords stay in the store.
    QCOMPARE(f.session.SiteTable[0].password, QString());
    QCOMPARE(f.session.SiteTable[2].password, QString());

    CredentialStore store;
    for (const SiteRecord& site : saved) {
        QCOMPARE(Run(store.Read(site.name, site.host)), site.password);
        QVERIFY(Run(store.Remove(site.name, site.host)));
    }
}

QTEST_MAIN(TestPasswords)
#include "tst_passwords.moc"
