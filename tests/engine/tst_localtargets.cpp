// The local side of a transfer: a download never lands on, and an upload never reads, one of
// KESTO's own work files in the working directory (which is also the first local folder); such a
// transfer is refused before any command, and no work file and no user file changes.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "transfer/LocalName.h"

using namespace kesto;
using namespace kesto::test;

namespace {

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// How the local folder of the transfer names the working directory (or another folder).
enum class Folder { Working, WorkingByDotDot, WorkingByLink, Other };

QString FolderPath(Folder folder, const ScopedWorkDir& work) {
    switch (folder) {
        case Folder::Working:
            return work.path();
        case Folder::WorkingByDotDot:
            return work.file(QStringLiteral("sub/.."));
        case Folder::WorkingByLink:
            return work.file(QStringLiteral("here"));
        case Folder::Other:
            return work.file(QStringLiteral("sub"));
    }
    return {};
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        out.insert(name, ReadAll(dir.filePath(name)));
    }
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Folder)

class TestLocalTargets : public QObject {
    Q_OBJECT
  private slots:
    void workFilesRefused_data();
    void workFilesRefused();
};

void TestLocalTargets::workFilesRefused_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<bool>("refused");
    for (const bool download : {true, false}) {
        const char* way = download ? "download" : "upload";
        for (const QString& name : WorkFileNames()) {
            QTest::addRow("%s-%s", way, qPrintable(name))
                << download << name << Folder::Working << true;
        }
        QTest::addRow("%s-FTPLOG.TMP-folder-by-dot-dot", way)
            << download << QStringLiteral("FTPLOG.TMP") << Folder::WorkingByDotDot << true;
        QTest::addRow("%s-ftpalias.dat-folder-by-link", way)
            << download << QStringLiteral("ftpalias.dat") << Folder::WorkingByLink << true;
        // The same names anywhere else are the user's files like any other.
        QTest::addRow("%s-FTPDATA.TMP-in-another-folder", way)
            << download << QStringLiteral("FTPDATA.TMP") << Folder::Other << false;
    }
}

void TestLocalTargets::workFilesRefused() {
    QFETCH(bool, download);
    QFETCH(QString, name);
    QFETCH(Folder, folder);
    QFETCH(bool, refused);
    const QByteArray remote = "the server's " + name.toUtf8() + "\n";
    auto server = StartScripted({{"files", QJsonObject{{name, QString::fromUtf8(remote)}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(QDir(f.workDir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(f.workDir.path(), f.workDir.file(QStringLiteral("here"))));
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    f.engine->remote.ChangeRemoteDirectory(QString());
    QCOMPARE(f.RemoteFileItems().size(), 1);
    // The hotlist and its copy as the user's sites, and in the other folder a user's file of
    // the same name to upload or replace.
    QVERIFY(WriteFile(QStringLiteral("ftpalias.dat"),
                      "1\r\n\"mine\"\r\n\"h\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n"));
    QVERIFY(WriteFile(QStringLiteral("ftpalias.dat.bak"), "0\r\n"));
    const QString local = QDir(FolderPath(folder, f.workDir)).filePath(name);
    if (folder == Folder::Other) {
        QVERIFY(WriteFile(local, "the user's own file\n"));
    }
    f.answerYes = true;
    f.localPath = FolderPath(folder, f.workDir);
    const QMap<QString, QByteArray> before = Snapshot(f.workDir.path());
    const qsizetype commandsBefore = server->commands().size();

    f.Transfer(download ? DirectionDownload : DirectionUpload, {name});

    if (!refused) {
        QCOMPARE(f.messages, QStringList());
        if (download) {
            QCOMPARE(ReadAll(local), remote);
        } else {
            QVERIFY(server->waitForReceived("STOR " + name.toUtf8() + "\r\n"));
        }
        return;
    }
    // Refused with its reason, before any command, nothing asked, nothing changed.
    QCOMPARE(f.messages, QStringList{WorkFileRefusal(name)});
    QVERIFY(f.messages.value(0).contains(QStringLiteral("work files")));
    QCOMPARE(f.questions, QStringList());
    // A command sent would have been answered, so the server has recorded it by now.
    QCOMPARE(server->commands().size(), commandsBefore);
    const QMap<QString, QByteArray> after = Snapshot(f.workDir.path());
    for (const QString& file : before.keys()) {
        QVERIFY2(after.value(file) == before.value(file), qPrintable(file));
    }
    QCOMPARE(after.keys(), before.keys());
}

QTEST_MAIN(TestLocalTargets)
#include "tst_localtargets.moc"
