// The hotlist file and the passwords against the real Secret Service (run under
// tests/with-services.sh, which gives a private home, a D-Bus session and an unlocked keyring).

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

#include "core/Session.h"
#include "rules/HotlistFormat.h"
#include "sites/CredentialStore.h"
#include "sites/Hotlist.h"
#include "sites/TrustStore.h"
#include "support/TestSupport.h"

using namespace kesto;
using kesto::test::Run;

namespace {

// Checks that the hotlist survives being saved and loaded while its passwords live in the keyring
// and not in ftpalias.dat. A typical case fills a Session's table or writes a raw file in a scoped
// work directory, runs it through a Hotlist and a CredentialStore, then compares bytes on disk,
// the table and fetched passwords. Persistence is shown by building a new Session, store and
// Hotlist, so that nothing carries over in memory. The case without a reachable store starts this
// same executable again with the variable below set, and main then takes the child's path and
// reports back as JSON.
const char kChildVariable[] = "KESTO_HOTLIST_UNAVAILABLE_CHILD";

// Tests for presence alone: a variable that is set but empty still counts as running under the
// harness.
bool InServices() {
    return qEnvironmentVariableIsSet("KESTO_IN_SERVICES");
}

// Appends the first 12 characters of a UUID, which are eight hex digits, a dash and three more, as
// in "pw1-1b9d6bcd-bbf". Names made this way do not meet keyring entries left by other cases or
// runs, and a password made this way will not turn up in a file by chance.
QString Unique(const char* what) {
    return QString::fromLatin1(what) + QLatin1Char('-') +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
}

void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every regular file under the folders that holds the bytes, as paths.
QStringList FilesHolding(const QStringList& roots, const QByteArray& bytes) {
    QStringList found;
    for (const QString& root : roots) {
        // Hidden entries are included because settings and keyring data usually sit in dot folders
        // of the home. Links to folders are not followed, so the walk stays under the given roots.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // Files above 64 MiB (67108864 bytes) or not open to this user are passed over, since
            // each file is read whole into memory. An empty result therefore speaks for the files
            // that could be read.
            if (f.size() > 64 * 1024 * 1024 || !f.open(QIODevice::ReadOnly)) {
                continue;
            }
            if (f.readAll().contains(bytes)) {
                found << path;
            }
        }
    }
    return found;
}

// Reads the table as it stands without asking the store, so a site whose password still waits
// there shows an empty string. FetchedPasswords is the counterpart that does ask.
QStringList Passwords(const Session& s) {
    QStringList out;
    for (const SiteRecord& r : s.SiteTable) {
        out << r.password;
    }
    return out;
}

// Every site's password as a connect would take it: fetched from the store where it waits.
QStringList FetchedPasswords(Hotlist& hotlist, Session& s) {
    QStringList out;
    for (int row = 0; row < s.SiteTable.size(); ++row) {
        out << Run(hotlist.FetchPassword(row));
    }
    return out;
}

// The unavailable-store run, in a child process whose session bus address leads nowhere.
// It loads the hotlist in its current directory, saves it again and reports what it saw.
int RunUnavailableChild() {
    Session session;
    CredentialStore::Options options;
    options.timeoutMs = 10000;
    CredentialStore store(options);
    QStringList notices;
    store.setNotify([&notices](const QString& text) { notices << text; });
    Hotlist hotlist(session, store);
    const HotlistLoadResult load = hotlist.LoadHotlist();
    const QStringList afterLoad = Passwords(session);
    session.SiteTable.append(
        SiteRecord{QStringLiteral("added"), QStringLiteral("10.0.0.9"), QStringLiteral("u"),
                   qEnvironmentVariable("KESTO_CHILD_NEW_PASSWORD"), QString()});
    const QString saved = Run(hotlist.SaveHotlist());
    QJsonObject report{
        {"loadMessage", load.message},
        {"saveMessage", saved},
        {"notices", QJsonArray::fromStringList(notices)},
        {"available", store.available()},
        {"afterLoad", QJsonArray::fromStringList(afterLoad)},
        {"afterSave", QJsonArray::fromStringList(Passwords(session))},
    };
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        return 2;
    }
    out.write(QJsonDocument(report).toJson(QJsonDocument::Compact));
    return 0;
}

}  // namespace

class TestHotlist : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void missingFileCreatesZero();
    void emptyPasswordLineWithoutEntry();
    void passwordsSurviveFreshLoad();
    void handWrittenPasswordMovesToStore();
    void sharedKeyKeepsFirstPassword();
    void forgetPasswordOfDeletedSite();
    void malformedFileKeptBeforeRewrite_data();
    void malformedFileKeptBeforeRewrite();
    void malformedFileKeptBeforeRemoval();
    void unwritableFileReported();
    void unreadableFileNotOverwritten();
    void unavailableStore();
    void rewrittenWhileRead_data();
    void rewrittenWhileRead();

  private:
    void requireStore();
    // Where a password must never show up: the work directory, and the private home the
    // harness made (a real home is not searched).
    QStringList roots(const test::ScopedWorkDir& dir) const {
        return InServices() ? QStringList{dir.path(), QDir::homePath()} : QStringList{dir.path()};
    }
};

void TestHotlist::initTestCase() {
    if (InServices()) {
        // The harness's keyring must answer; otherwise every store case would pass vacuously.
        CredentialStore store;
        QStringList notices;
        store.setNotify([&notices](const QString& t) { notices << t; });
        const QString name = Unique("probe");
        QVERIFY(Run(store.Write(name, QStringLiteral("h"), QStringLiteral("x"))));
        QVERIFY(Run(store.Remove(name, QStringLiteral("h"))));
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join(QLatin1Char('\n'))));
    }
}

void TestHotlist::requireStore() {
    if (!InServices()) {
        QSKIP("needs the Secret Service: run under tests/with-services.sh");
    }
}

void TestHotlist::missingFileCreatesZero() {
    test::ScopedWorkDir dir;
    Session session;
    session.SiteTable.append(SiteRecord{});  // a fresh load replaces whatever was there
    CredentialStore store;
    Hotlist hotlist(session, store);
    const HotlistLoadResult r = hotlist.LoadHotlist();
    QVERIFY(r.created);
    QVERIFY(r.message.isEmpty());
    QCOMPARE(session.SiteCount(), 0);
    // Loading itself creates the file: a count line of zero, ended by CR LF, with no site lines
    // after it.
    QCOMPARE(test::ReadAll(dir.file(QStringLiteral("ftpalias.dat"))), QByteArray("0\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"ftpalias.dat"});
}

void TestHotlist::emptyPasswordLineWithoutEntry() {
    requireStore();
    test::ScopedWorkDir dir;
    const QString name = Unique("none");
    WriteFile(QStringLiteral("ftpalias.dat"),
              "1\r\n\"" + name.toUtf8() + "\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"\"\r\n");
    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    QVERIFY(hotlist.LoadHotlist().message.isEmpty());
    QCOMPARE(session.SiteCount(), 1);
    QCOMPARE(session.SiteTable[0].password, QString());
    QCOMPARE(Run(hotlist.FetchPassword(0)), QString());
    QVERIFY(store.available());
}

void TestHotlist::passwordsSurviveFreshLoad() {
    requireStore();
    test::ScopedWorkDir dir;
    const QString p1 = Unique("pw1");
    const QString p2 = Unique("pw2") + QStringLiteral(" \u00e4, \"x\"");
    Session session;
    session.SiteTable = {
        SiteRecord{Unique("zeta"), QStringLiteral("10.0.0.1"), QStringLiteral("anna"), p1, ""},
        SiteRecord{Unique("alpha"), QStringLiteral("ftp.example.org:2121"), QStringLiteral("bo"),
                   p2, QStringLiteral("/pub")},
        SiteRecord{Unique("empty"), QStringLiteral("h"), QString(), QString(), QString()},
    };
    const QVector<SiteRecord> written = session.SiteTable;
    {
        CredentialStore store;
        Hotlist hotlist(session, store);
        QCOMPARE(Run(hotlist.SaveHotlist()), QString());
        QVERIFY(store.available());
    }
    const QByteArray file = test::ReadAll(QStringLiteral("ftpalias.dat"));
    QCOMPARE(file.count("\r\n"), 16);
    QCOMPARE(file, FormatHotlist(written));
    for (const QString& p : {p1, p2}) {
        QCOMPARE(FilesHolding(roots(dir), p.toUtf8()), QStringList());
    }

    // A new run: a fresh table and a store that has cached nothing. The passwords stay in the
    // store until a site needs its own.
    Session next;
    CredentialStore store;
    Hotlist hotlist(next, store);
    QVERIFY(hotlist.LoadHotlist().message.isEmpty());
    QCOMPARE(Passwords(next), (QStringList{QString(), QString(), QString()}));
    QCOMPARE(next.SiteTable[1].host, QStringLiteral("ftp.example.org:2121"));
    // Unchanged sites written back, none of them fetched, give the same bytes and keep their
    // passwords in the store.
    QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")), file);
    QCOMPARE(FetchedPasswords(hotlist, next), (QStringList{p1, p2, QString()}));
    QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")), file);

    Session third;
    CredentialStore fresh;
    Hotlist again(third, fresh);
    QVERIFY(again.LoadHotlist().message.isEmpty());
    QCOMPARE(FetchedPasswords(again, third), (QStringList{p1, p2, QString()}));
}

void TestHotlist::handWrittenPasswordMovesToStore() {
    requireStore();
    test::ScopedWorkDir dir;
    const QString name = Unique("hand");
    const QString password = Unique("clear");
    const QByteArray original = "1\r\n\"" + name.toUtf8() + "\"\r\n\"h\"\r\n\"u\"\r\n\"" +
                                password.toUtf8() + "\"\r\n\"/d\"\r\n";
    WriteFile(QStringLiteral("ftpalias.dat"), original);
    {
        Session session;
        CredentialStore store;
        Hotlist hotlist(session, store);
        QVERIFY(hotlist.LoadHotlist().message.isEmpty());
        QCOMPARE(session.SiteTable[0].password, password);
        QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    }
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")),
             "1\r\n\"" + name.toUtf8() + "\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"/d\"\r\n");
    QCOMPARE(FilesHolding(roots(dir), password.toUtf8()), QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("ftpalias.dat.bak")));

    Session next;
    CredentialStore store;
    Hotlist hotlist(next, store);
    QVERIFY(hotlist.LoadHotlist().message.isEmpty());
    QCOMPARE(Run(hotlist.FetchPassword(0)), password);
}

void TestHotlist::sharedKeyKeepsFirstPassword() {
    requireStore();
    test::ScopedWorkDir dir;
    const QString name = Unique("twin");
    Session session;
    session.SiteTable = {
        SiteRecord{name, QStringLiteral("h"), QStringLiteral("u1"), QString(), QString()},
        SiteRecord{name, QStringLiteral("h"), QStringLiteral("u2"), QStringLiteral("first"), ""},
        SiteRecord{name, QStringLiteral("h"), QStringLiteral("u3"), QStringLiteral("later"), ""},
        SiteRecord{name.toUpper(), QStringLiteral("h"), QString(), QStringLiteral("upper"), ""},
    };
    {
        CredentialStore store;
        Hotlist hotlist(session, store);
        QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    }
    Session next;
    CredentialStore store;
    Hotlist hotlist(next, store);
    QVERIFY(hotlist.LoadHotlist().message.isEmpty());
    QCOMPARE(FetchedPasswords(hotlist, next), (QStringList{"first", "first", "first", "upper"}));

    // A later site of the same key with a password of its own, the earlier ones not fetched:
    // the first given still decides.
    Session later;
    CredentialStore laterStore;
    Hotlist laterHotlist(later, laterStore);
    QVERIFY(laterHotlist.LoadHotlist().message.isEmpty());
    later.SiteTable.append(
        SiteRecord{name, QStringLiteral("h"), QStringLiteral("u4"), QStringLiteral("newer"), ""});
    QCOMPARE(Run(laterHotlist.SaveHotlist()), QString());
    Session last;
    CredentialStore lastStore;
    Hotlist lastHotlist(last, lastStore);
    QVERIFY(lastHotlist.LoadHotlist().message.isEmpty());
    QCOMPARE(FetchedPasswords(lastHotlist, last),
             (QStringList{"first", "first", "first", "upper", "first"}));
}

void TestHotlist::forgetPasswordOfDeletedSite() {
    requireStore();
    test::ScopedWorkDir dir;
    const QString name = Unique("gone");
    const SiteRecord a{name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("pa"), ""};
    const SiteRecord b{name, QStringLiteral("h"), QStringLiteral("v"), QStringLiteral("pb"), ""};
    Session session;
    session.SiteTable = {a, b};
    CredentialStore store;
    Hotlist hotlist(session, store);
    QCOMPARE(Run(hotlist.SaveHotlist()), QString());

    // The second site still uses the entry: deleting the first keeps it.
    session.SiteTable.removeFirst();
    Run(hotlist.ForgetPassword(a));
    QCOMPARE(Run(CredentialStore().Read(name, QStringLiteral("h"))), QStringLiteral("pa"));
    session.SiteTable.clear();
    Run(hotlist.ForgetPassword(b));
    QCOMPARE(Run(CredentialStore().Read(name, QStringLiteral("h"))), QString());
}

void TestHotlist::malformedFileKeptBeforeRewrite_data() {
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<int>("loaded");
    // One complete record of five lines, so each row's loaded figure can be checked by counting
    // copies of it.
    const QByteArray site = "\"s\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"/\"\r\n";
    // Without a usable count no site is taken, even though two complete records follow.
    QTest::newRow("count-not-a-number") << "two\r\n" + site + site << 0;
    QTest::newRow("count-above-limit") << "101\r\n" + site << 1;
    // Three sites are announced, but the third breaks off after its name. The two complete ones
    // load and the fragment is dropped.
    QTest::newRow("fewer-items-than-announced") << "3\r\n" + site + site + "\"x\"\r\n" << 2;
    // A file of zero bytes lacks even the count line and so is malformed, unlike a missing file,
    // which is simply created.
    QTest::newRow("empty-file") << QByteArray() << 0;
}

void TestHotlist::malformedFileKeptBeforeRewrite() {
    QFETCH(QByteArray, original);
    QFETCH(int, loaded);
    test::ScopedWorkDir dir;
    WriteFile(QStringLiteral("ftpalias.dat"), original);
    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    const HotlistLoadResult r = hotlist.LoadHotlist();
    QVERIFY(r.malformed);
    QVERIFY2(r.message.contains(QStringLiteral("ftpalias.dat.bak")), qPrintable(r.message));
    QCOMPARE(session.SiteCount(), loaded);
    // Loading alone touches nothing.
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")), original);
    QVERIFY(!QFile::exists(QStringLiteral("ftpalias.dat.bak")));

    session.SiteTable.append(SiteRecord{QStringLiteral("new"), QStringLiteral("h2"), {}, {}, {}});
    QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat.bak")), original);
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")), FormatHotlist(session.SiteTable));

    // The copy is made once: a later save leaves it alone.
    session.SiteTable.clear();
    QCOMPARE(Run(hotlist.SaveHotlist()), QString());
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat.bak")), original);
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")), QByteArray("0\r\n"));
}

void TestHotlist::malformedFileKeptBeforeRemoval() {
    test::ScopedWorkDir dir;
    const QByteArray original("2\r\n\"only\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"\"\r\n");
    WriteFile(QStringLiteral("ftpalias.dat"), original);
    // A backup from earlier is in the way on purpose: the copy of the present file has to replace
    // it.
    WriteFile(QStringLiteral("ftpalias.dat.bak"), "an older copy");
    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    QVERIFY(hotlist.LoadHotlist().malformed);
    QCOMPARE(session.SiteCount(), 1);
    // Removal takes the same precaution as a save, so the malformed original ends up in the backup
    // before the file disappears.
    QCOMPARE(hotlist.RemoveHotlistFile(), QString());
    QVERIFY(!QFile::exists(QStringLiteral("ftpalias.dat")));
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat.bak")), original);
    // Removing a file that is gone already is no error.
    QCOMPARE(hotlist.RemoveHotlistFile(), QString());
}

void TestHotlist::unwritableFileReported() {
    test::ScopedWorkDir dir;
    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    QVERIFY(hotlist.LoadHotlist().created);
    // A directory in the file's place cannot be replaced by a file (whoever runs the test).
    QVERIFY(QFile::remove(QStringLiteral("ftpalias.dat")));
    QVERIFY(QDir().mkdir(QStringLiteral("ftpalias.dat")));
    session.SiteTable.append(SiteRecord{QStringLiteral("a"), QStringLiteral("h"), {}, {}, {}});
    const QString message = Run(hotlist.SaveHotlist());
    QVERIFY(message.contains(QStringLiteral("ftpalias.dat cannot be written")));
    QCOMPARE(session.SiteCount(), 1);
    QVERIFY(QFileInfo(QStringLiteral("ftpalias.dat")).isDir());

    Session other;
    Hotlist again(other, store);
    const HotlistLoadResult r = again.LoadHotlist();
    QVERIFY(r.message.contains(QStringLiteral("cannot be read")));
    QCOMPARE(other.SiteCount(), 0);
}

void TestHotlist::unreadableFileNotOverwritten() {
    test::ScopedWorkDir dir;
    // A file that cannot be opened for reading is not replaced unseen: its copy comes first,
    // and when even that fails the file stays.
    QVERIFY(QDir().mkdir(QStringLiteral("ftpalias.dat")));
    QVERIFY(QDir().mkdir(QStringLiteral("ftpalias.dat/inner")));
    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    QVERIFY(!hotlist.LoadHotlist().message.isEmpty());
    QVERIFY(hotlist.backupPending());
    session.SiteTable.append(SiteRecord{QStringLiteral("a"), QStringLiteral("h"), {}, {}, {}});
    const QString message = Run(hotlist.SaveHotlist());
    QVERIFY2(message.contains(QStringLiteral("ftpalias.dat.bak")), qPrintable(message));
    QVERIFY(QFileInfo::exists(QStringLiteral("ftpalias.dat/inner")));
}

void TestHotlist::unavailableStore() {
    test::ScopedWorkDir dir;
    const QString filePassword = Unique("filepw");
    const QString newPassword = Unique("newpw");
    // Site "a" has nothing on its password line and site "b" has a clear password, so the child
    // meets one site that would need the store and one that does not.
    WriteFile(QStringLiteral("ftpalias.dat"),
              "2\r\n\"a\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"\"\r\n"
              "\"b\"\r\n\"h\"\r\n\"u\"\r\n\"" +
                  filePassword.toUtf8() + "\"\r\n\"\"\r\n");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("KESTO_CHILD_NEW_PASSWORD"), newPassword);
    // Nothing creates this socket path, so the child cannot reach a session bus even when the
    // tests themselves run inside one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.file(QStringLiteral("no-bus-here")));
    child.setProcessEnvironment(env);
    // The hotlist is looked up in the current directory, so the child has to start where the file
    // was written.
    child.setWorkingDirectory(dir.path());
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QJsonObject report = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    // An empty object means the output was not valid JSON; the child's error output is then shown
    // as the reason.
    QVERIFY2(!report.isEmpty(), child.readAllStandardError().constData());

    // Told exactly once, across the load and the save.
    QCOMPARE(report["notices"].toArray().size(), 1);
    QCOMPARE(report["notices"].toArray()[0].toString(), CredentialStore::UnavailableMessage());
    QCOMPARE(report["available"].toBool(), false);
    QCOMPARE(report["loadMessage"].toString(), QString());
    // The save counts as successful although the passwords could not be stored: the single notice
    // is the only thing that tells the user.
    QCOMPARE(report["saveMessage"].toString(), QString());
    // The passwords live on in the table for the run.
    QCOMPARE(report["afterLoad"].toArray(), QJsonArray({"", filePassword}));
    QCOMPARE(report["afterSave"].toArray(), QJsonArray({"", filePassword, newPassword}));
    // ... and nowhere on disk, not even in a fallback settings file.
    QCOMPARE(test::ReadAll(QStringLiteral("ftpalias.dat")),
             QByteArray("3\r\n\"a\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"\"\r\n"
                        "\"b\"\r\n\"h\"\r\n\"u\"\r\n\"\"\r\n\"\"\r\n"
                        "\"added\"\r\n\"10.0.0.9\"\r\n\"u\"\r\n\"\"\r\n\"\"\r\n"));
    // The password was in this file at the start, so the search also shows that the rewrite left
    // no copy of the old text behind.
    QCOMPARE(FilesHolding(roots(dir), filePassword.toUtf8()), QStringList());
    QCOMPARE(FilesHolding(roots(dir), newPassword.toUtf8()), QStringList());
}

void TestHotlist::rewrittenWhileRead_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("hotlist") << QStringLiteral("ftpalias.dat");
    QTest::newRow("trusted-certificates") << QString::fromLatin1(kTrustFileName);
}

// A second reader keeps reading the file while it is rewritten many times, two contents in
// turn: it always finds the whole old or the whole new file, never a part, never none. (A crash
// between a removal and the rename that replaces the file would lose it all.) The folder is
// watched as well, so that a removal of the name shows however short it lasts.
void TestHotlist::rewrittenWhileRead() {
    QFETCH(QString, file);
    test::ScopedWorkDir dir;
    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    TrustStore trust;
    // Two contents of different lengths; the passwords stay in the store (none is touched).
    const QList<SiteRecord> shortTable{
        SiteRecord{QStringLiteral("one"), QStringLiteral("h1"), {}, {}, {}, true}};
    QList<SiteRecord> longTable = shortTable;
    for (int i = 0; i < 40; ++i) {
        longTable.append(SiteRecord{QStringLiteral("site %1").arg(i),
                                    QStringLiteral("h2"),
                                    QStringLiteral("u"),
                                    {},
                                    QStringLiteral("/pub"),
                                    true});
    }
    const bool hotlistRow = file == QLatin1String("ftpalias.dat");
    auto rewrite = [&](int k) {
        if (hotlistRow) {
            session.SiteTable = k % 2 ? longTable : shortTable;
            return Run(hotlist.SaveHotlist());
        }
        // The second host comes and goes by a new certificate for the first.
        return trust.trust(QStringLiteral("ftp.example.org"), 21,
                           QByteArray(32, k % 2 ? '\x9b' : '\x3f')) +
               trust.trust(QStringLiteral("host-%1.example.org").arg(k % 2), 21,
                           QByteArray(32, '\x01'));
    };
    // The contents a reader may find: each of the two, as the writer itself reads them back.
    QSet<QByteArray> whole;
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(rewrite(k), QString());
        whole.insert(test::ReadAll(file));
    }
    if (!hotlistRow) {
        // Once both hosts are in, the two contents alternate.
        whole.clear();
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(rewrite(k), QString());
            whole.insert(test::ReadAll(file));
        }
    }
    QCOMPARE(whole.size(), 2);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, ".", IN_DELETE | IN_MOVED_FROM) >= 0);

    const QByteArray path = QFile::encodeName(file);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> missing{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        // Plain system calls: nothing of Qt's runs on this thread.
        char buffer[64 * 1024];
        while (!done.load()) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ++missing;
                continue;
            }
            QByteArray content;
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                content.append(buffer, n);
            }
            ::close(fd);
            if (!whole.contains(content)) {
                ++torn;
            }
            ++reads;
        }
    });
    for (int k = 0; k < 400; ++k) {
        QCOMPARE(rewrite(k), QString());
    }
    // Until the reader has had its share, also on a busy machine.
    while (reads.load() < 50) {
        std::this_thread::yield();
    }
    done = true;
    reader.join();

    QCOMPARE(missing.load(), 0);
    QCOMPARE(torn.load(), 0);
    // The name was never taken away, not even for a moment.
    QByteArray events(64 * 1024, Qt::Uninitialized);
    QStringList gone;
    ssize_t n = 0;
    while ((n = ::read(watch, events.data(), size_t(events.size()))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events.constData() + at);
            if (e->len > 0 && QFile::decodeName(e->name) == file) {
                gone << QStringLiteral("%1 %2").arg(e->mask & IN_DELETE ? "removed" : "moved away",
                                                    file);
            }
            at += qsizetype(sizeof(inotify_event)) + e->len;
        }
    }
    ::close(watch);
    QCOMPARE(gone, QStringList());
}

// Written out in place of QTEST_MAIN so that one executable can serve as test and as child. The
// variable is checked before any test object exists; otherwise the child would run the whole suite
// and start children of its own.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        return RunUnavailableChild();
    }
    TestHotlist test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotlist.moc"
