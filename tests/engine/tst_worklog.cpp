// The work files FTPLOG.TMP, FTPCOMM.TMP and FTPDATA.TMP: made anew and never written through a
// link (or into a pipe) someone placed under their names; the link's target stays as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QByteArray kOutside("the user's own file, which no work file may change\n");

enum class Planted { SymlinkToFile, DanglingSymlink, HardLink, SymlinkToFolder, Pipe };

// Something under `name` in the current directory that leads to `target` outside it (a pipe
// stands for itself: its target is its reading end).
bool Plant(Planted kind, const QString& name, const QString& target) {
    QFile::remove(name);
    const QByteArray to = QFile::encodeName(target);
    const QByteArray at = QFile::encodeName(name);
    switch (kind) {
        case Planted::SymlinkToFile:
        case Planted::DanglingSymlink:
        case Planted::SymlinkToFolder:
            return ::symlink(to.constData(), at.constData()) == 0;
        case Planted::HardLink:
            return ::link(to.constData(), at.constData()) == 0;
        case Planted::Pipe:
            return ::mkfifo(at.constData(), 0600) == 0;
    }
    return false;
}

// The planted thing's target outside the working directory, as it is before the test.
struct Target {
    QTemporaryDir outside;
    QString path;
    int pipeReader = -1;  // the reading end of a planted pipe: what a writer would reach

    ~Target() {
        if (pipeReader >= 0) {
            ::close(pipeReader);
        }
    }

    bool Make(Planted kind, const QString& name) {
        path = QDir(outside.path()).filePath(QStringLiteral("target"));
        if (kind == Planted::SymlinkToFolder) {
            QDir().mkpath(path);
        } else if (kind == Planted::SymlinkToFile || kind == Planted::HardLink) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(kOutside) != kOutside.size()) {
                return false;
            }
        }
        if (!Plant(kind, name, path)) {
            return false;
        }
        if (kind == Planted::Pipe) {
            // With a reader open, a writer does not wait: what it writes shows here.
            pipeReader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK);
            return pipeReader >= 0;
        }
        return true;
    }

    // What the target holds afterwards must be what it held before.
    void CheckUntouched(Planted kind) const {
        switch (kind) {
            case Planted::SymlinkToFile:
            case Planted::HardLink:
                QCOMPARE(ReadAll(path), kOutside);
                break;
            case Planted::DanglingSymlink:
                QVERIFY(!QFileInfo::exists(path));
                break;
            case Planted::SymlinkToFolder:
                QVERIFY(QFileInfo(path).isDir());
                QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                              QDir::Hidden | QDir::System),
                         QStringList());
                break;
            case Planted::Pipe: {
                char byte = 0;
                QCOMPARE(::read(pipeReader, &byte, 1), ssize_t(0));
                break;
            }
        }
    }
};

void CheckPlainFile(const QString& name) {
    const QFileInfo info(name);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
}

void AddPlantedRows(bool withPipe) {
    QTest::addColumn<Planted>("kind");
    QTest::newRow("symlink-to-file") << Planted::SymlinkToFile;
    QTest::newRow("dangling-symlink") << Planted::DanglingSymlink;
    QTest::newRow("hard-link") << Planted::HardLink;
    QTest::newRow("symlink-to-folder") << Planted::SymlinkToFolder;
    if (withPipe) {
        QTest::newRow("pipe") << Planted::Pipe;
    }
}

}  // namespace

Q_DECLARE_METATYPE(Planted)

class TestWorkLog : public QObject {
    Q_OBJECT
  private slots:
    void logNeverThroughALinkAtStartUp_data() { AddPlantedRows(true); }
    void logNeverThroughALinkAtStartUp();
    void logNeverThroughALinkAfterViewing_data() { AddPlantedRows(true); }
    void logNeverThroughALinkAfterViewing();
    void sessionFilesNeverThroughALink_data();
    void sessionFilesNeverThroughALink();
};

// A start in a working directory where FTPLOG.TMP leads elsewhere: the log is made anew beside
// the link's target, which keeps its content.
void TestWorkLog::logNeverThroughALinkAtStartUp() {
    QFETCH(Planted, kind);
    EngineFixture f;
    f.engine->ShutDown();
    Target target;
    QVERIFY(target.Make(kind, f.session.LogFileName));

    Session session;
    Engine again(session, f.view);
    QVERIFY(again.StartLog());
    again.log.LogLine("220 text the server chose");
    again.ShutDown();

    target.CheckUntouched(kind);
    CheckPlainFile(session.LogFileName);
    // Reading a pipe left in place would wait for a writer.
    if (QTest::currentTestFailed()) {
        return;
    }
    const QByteArray log = ReadAll(session.LogFileName);
    QVERIFY(log.startsWith("Started "));
    QVERIFY(log.contains("\r\n220 text the server chose\r\n"));
}

// After VIEWLOG the log is reopened for appending when the next line comes: a link put in its
// place meanwhile is not followed, and the lines are lost rather than written elsewhere.
void TestWorkLog::logNeverThroughALinkAfterViewing() {
    QFETCH(Planted, kind);
    EngineFixture f;
    f.engine->ViewLog();
    Target target;
    QVERIFY(target.Make(kind, f.session.LogFileName));

    f.engine->log.LogLine("220 text the server chose");
    f.engine->ShutDown();
    target.CheckUntouched(kind);
}

void TestWorkLog::sessionFilesNeverThroughALink_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Planted>("kind");
    for (const char* file : {"FTPCOMM.TMP", "FTPDATA.TMP"}) {
        for (const auto& [row, kind] : {std::pair{"symlink-to-file", Planted::SymlinkToFile},
                                        std::pair{"dangling-symlink", Planted::DanglingSymlink},
                                        std::pair{"hard-link", Planted::HardLink},
                                        std::pair{"symlink-to-folder", Planted::SymlinkToFolder}}) {
            QTest::addRow("%s-%s", file, row) << QString::fromLatin1(file) << kind;
        }
    }
}

// The byte trace is made anew at every command and the receive file at every transfer: a link
// in their place before the session is replaced, never followed.
void TestWorkLog::sessionFilesNeverThroughALink() {
    QFETCH(QString, file);
    QFETCH(Planted, kind);
    EngineFixture f;
    Target target;
    QVERIFY(target.Make(kind, file));
    auto server = StartScripted({{"files", QJsonObject{{"a.txt", "alpha\r\n"}}}});
    QVERIFY(server);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    f.engine->remote.ChangeRemoteDirectory(QString());
    QCOMPARE(f.RemoteFileItems().size(), 1);
    QCOMPARE(f.messages, QStringList());

    target.CheckUntouched(kind);
    CheckPlainFile(file);
    if (QTest::currentTestFailed()) {
        return;
    }
    if (file == f.session.TraceFileName) {
        QVERIFY(ReadAll(file).contains("\r\n226 "));
    } else {
        QVERIFY(ReadAll(file).contains("a.txt"));
    }
}

QTEST_MAIN(TestWorkLog)
#include "tst_worklog.moc"
