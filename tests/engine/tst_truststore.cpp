// The file of trusted certificates beside the hotlist: what a trust writes reads back; a file with
// lines that are not entries is kept as a copy before its first rewrite, and the good lines
// survive; a file that cannot be read is never overwritten, while what the user trusts now still
// holds until the program ends; a rewrite replaces the file whole.

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "rules/TrustFormat.h"
#include "sites/TrustStore.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QByteArray kDigestA = QByteArray(32, '\x3f');
const QByteArray kDigestB = QByteArray(32, '\x9b');

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Line(const QString& hostPort, const QByteArray& digest) {
    return hostPort.toUtf8() + ' ' + digest.toHex() + '\n';
}

}  // namespace

class TestTrustStore : public QObject {
    Q_OBJECT
  private slots:
    void trustReadsBack();
    void malformedFileKeptBeforeRewrite();
    void rewriteThatDropsLinesKeepsACopy_data();
    void rewriteThatDropsLinesKeepsACopy();
    void unreadableFileLeftAlone();
};

void TestTrustStore::trustReadsBack() {
    ScopedWorkDir work;
    TrustStore store;
    QCOMPARE(store.load(), QString());  // no file: nothing remembered, nothing to say
    QVERIFY(store.entries().isEmpty());
    QCOMPARE(store.trust(QStringLiteral("ftp.example.org"), 21, kDigestA), QString());
    QCOMPARE(store.trust(QStringLiteral("::1"), 2121, kDigestB), QString());
    // A new certificate for the same server replaces the old.
    QCOMPARE(store.trust(QStringLiteral("FTP.Example.org"), 21, kDigestB), QString());

    TrustStore again;
    QCOMPARE(again.load(), QString());
    QCOMPARE(again.entries().size(), 2);
    QCOMPARE(again.fingerprint(QStringLiteral("ftp.example.org"), 21).value_or(QByteArray()),
             kDigestB);
    QCOMPARE(again.fingerprint(QStringLiteral("0:0:0:0:0:0:0:1"), 2121).value_or(QByteArray()),
             kDigestB);
    QVERIFY(!again.fingerprint(QStringLiteral("ftp.example.org"), 990));
    // Written through a new file renamed over the old: no leftovers beside it.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList{"ftptrust.dat"});
}

void TestTrustStore::malformedFileKeptBeforeRewrite() {
    ScopedWorkDir work;
    const QByteArray original = Line(QStringLiteral("good.example:21"), kDigestA) +
                                "not an entry\n" +
                                Line(QStringLiteral("other.example:21"), kDigestB);
    QVERIFY(Write(work.file(QStringLiteral("ftptrust.dat")), original));
    TrustStore store;
    const QString note = store.load();
    QVERIFY2(note.contains(QStringLiteral("line 2")), qPrintable(note));
    QVERIFY(note.contains(QStringLiteral("ftptrust.dat.bak")));
    QCOMPARE(store.entries().size(), 2);
    QVERIFY(!QFile::exists(work.file(QStringLiteral("ftptrust.dat.bak"))));

    QCOMPARE(store.trust(QStringLiteral("new.example"), 21, kDigestA), QString());
    QCOMPARE(ReadAll(work.file(QStringLiteral("ftptrust.dat.bak"))), original);
    TrustStore again;
    QCOMPARE(again.load(), QString());
    QCOMPARE(again.entries().size(), 3);
    QCOMPARE(again.fingerprint(QStringLiteral("good.example"), 21).value_or(QByteArray()),
             kDigestA);
}

// Lines the store reads as entries, or skips, that a rewrite would not give back: the file is
// copied before its first rewrite all the same, as one with malformed lines is. A file in the
// store's own form needs no copy.
void TestTrustStore::rewriteThatDropsLinesKeepsACopy_data() {
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<bool>("copied");
    const QByteArray good = Line(QStringLiteral("good.example:21"), kDigestA);
    QTest::newRow("host-it-cannot-write-back")
        << good + Line(QStringLiteral("ftp#1.example:21"), kDigestB) << true;
    QTest::newRow("host-not-utf8")
        << good + QByteArray("caf\xff.example:21 ") + kDigestB.toHex() + '\n'
        << true;
    QTest::newRow("comment-of-the-user") << "# the office servers\n" + good << true;
    QTest::newRow("second-line-for-one-server")
        << good + Line(QStringLiteral("good.example:21"), kDigestB) << true;
    QTest::newRow("own-form-crlf") << QByteArray(
                                          "# host:port SHA-256 of the certificate trusted "
                                          "for it\r\n") +
                                          good.chopped(1) + "\r\n\r\n"
                                   << false;
}

void TestTrustStore::rewriteThatDropsLinesKeepsACopy() {
    QFETCH(QByteArray, original);
    QFETCH(bool, copied);
    ScopedWorkDir work;
    QVERIFY(Write(work.file(QStringLiteral("ftptrust.dat")), original));
    TrustStore store;
    QCOMPARE(store.load(), QString());
    QCOMPARE(store.trust(QStringLiteral("new.example"), 21, kDigestA), QString());
    const QString backup = work.file(QStringLiteral("ftptrust.dat.bak"));
    QCOMPARE(QFile::exists(backup), copied);
    if (copied) {
        QCOMPARE(ReadAll(backup), original);
    }
    // The copy is made once: the second rewrite keeps it as it was.
    QCOMPARE(store.trust(QStringLiteral("newer.example"), 21, kDigestB), QString());
    if (copied) {
        QCOMPARE(ReadAll(backup), original);
    }
    QVERIFY(ReadAll(work.file(QStringLiteral("ftptrust.dat"))).contains("newer.example:21 "));
}

void TestTrustStore::unreadableFileLeftAlone() {
    if (geteuid() == 0) {
        QSKIP("root reads any file");
    }
    ScopedWorkDir work;
    const QString name = work.file(QStringLiteral("ftptrust.dat"));
    const QByteArray original = Line(QStringLiteral("good.example:21"), kDigestA);
    QVERIFY(Write(name, original));
    QVERIFY(QFile::setPermissions(name, QFileDevice::WriteOwner));
    TrustStore store;
    QVERIFY(!store.load().isEmpty());
    const QString note = store.trust(QStringLiteral("new.example"), 21, kDigestB);
    QVERIFY2(note.contains(QStringLiteral("until KESTO ends")), qPrintable(note));
    // Trusted for this run all the same.
    QCOMPARE(store.fingerprint(QStringLiteral("new.example"), 21).value_or(QByteArray()), kDigestB);
    QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(ReadAll(name), original);
}

QTEST_GUILESS_MAIN(TestTrustStore)
#include "tst_truststore.moc"
