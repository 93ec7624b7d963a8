// The work files FTPLOG.TMP, FTPCOMM.TMP, FTPDATA.TMP, ftpalias.dat, ftptrust.dat and the copies
// of those two (.bak): made anew and never written through a link (or into a pipe) someone placed
// under their names, the link's target staying as it was;
// the log and the byte trace bounded however long a server keeps talking; and a disk that fills
// under them said once per file, with its reason.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/ConnectionLog.h"
#include "ftp/ByteTrace.h"
#include "rules/HotlistFormat.h"
#include "sites/CredentialStore.h"
#include "sites/Hotlist.h"
#include "sites/TrustStore.h"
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

QList<QByteArray> LinesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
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

// A disk that fills under the work files, in one of two ways: a limit on the size of the files
// the process writes (any user may set it; a write past it fails with EFBIG), or a real small
// file system, a tmpfs (a write that does not fit fails with ENOSPC; mounting one needs root).
// Everything is undone when it goes.
class SmallDisk {
  public:
    ~SmallDisk() {
        if (limited_) {
            (void)::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, SIG_DFL);
        }
        if (mounted_) {
            (void)QDir::setCurrent(QDir::tempPath());
            (void)::umount2(QFile::encodeName(mount_.path()).constData(), MNT_DETACH);
        }
    }

    // Files of the process may grow to `bytes`; the system's reason for a write past it.
    QString Limit(qint64 bytes) {
        // Without this the signal of a write past the limit would end the process.
        std::signal(SIGXFSZ, SIG_IGN);
        (void)::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = rlim_t(bytes);
        limited_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        return limited_ ? QString::fromLocal8Bit(std::strerror(EFBIG)) : QString();
    }

    // A tmpfs of `bytes`; its folder (empty when it cannot be mounted: `why` says why).
    QString Mount(qint64 bytes, QString& why) {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(mount_.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            return QString();
        }
        mounted_ = true;
        return mount_.path();
    }

    // Fills the file system of the current directory to the last byte.
    static bool Fill() {
        QFile filler(QStringLiteral("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }

  private:
    QTemporaryDir mount_;
    rlimit saved_{};
    bool limited_ = false;
    bool mounted_ = false;
};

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
    void hotlistNeverThroughALink_data();
    void hotlistNeverThroughALink();
    void trustNeverThroughALink_data();
    void trustNeverThroughALink();

    void logStopsAtItsBound_data();
    void logStopsAtItsBound();
    void logBoundHoldsAcrossViewing();
    void traceStopsAtItsBound_data();
    void traceStopsAtItsBound();
    void traceStartsAfreshAfterItsBound();
    void boundsHoldAgainstATalkingServer();

    void workFolderNamedVisibly();
    void workFilesOnAFullDisk_data();
    void workFilesOnAFullDisk();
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
    QTest::addColumn<bool>("afterLogin");
    for (const char* file : {"FTPCOMM.TMP", "FTPDATA.TMP"}) {
        for (const auto& [row, kind] : {std::pair{"symlink-to-file", Planted::SymlinkToFile},
                                        std::pair{"dangling-symlink", Planted::DanglingSymlink},
                                        std::pair{"hard-link", Planted::HardLink},
                                        std::pair{"symlink-to-folder", Planted::SymlinkToFolder}}) {
            QTest::addRow("%s-%s", file, row) << QString::fromLatin1(file) << kind << false;
        }
    }
    // The trace open since the login is emptied in place for the next command: only while it
    // is still the file under its name.
    QTest::addRow("FTPCOMM.TMP-symlink-to-file-after-login")
        << QStringLiteral("FTPCOMM.TMP") << Planted::SymlinkToFile << true;
    QTest::addRow("FTPCOMM.TMP-hard-link-after-login")
        << QStringLiteral("FTPCOMM.TMP") << Planted::HardLink << true;
}

// The byte trace is emptied at every command and the receive file made anew at every transfer:
// a link in their place, before the session or during it, is replaced, never followed.
void TestWorkLog::sessionFilesNeverThroughALink() {
    QFETCH(QString, file);
    QFETCH(Planted, kind);
    QFETCH(bool, afterLogin);
    EngineFixture f;
    Target target;
    QVERIFY(afterLogin || target.Make(kind, file));
    auto server = StartScripted({{"files", QJsonObject{{"a.txt", "alpha\r\n"}}}});
    QVERIFY(server);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    if (afterLogin) {
        QVERIFY(QFile::remove(file));
        QVERIFY(target.Make(kind, file));
    }
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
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

namespace {
// A sites file and its copy, each with every kind of link planted under its name.
void AddSitesFileRows(std::initializer_list<const char*> files) {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Planted>("kind");
    for (const char* file : files) {
        for (const auto& [row, kind] : {std::pair{"symlink-to-file", Planted::SymlinkToFile},
                                        std::pair{"dangling-symlink", Planted::DanglingSymlink},
                                        std::pair{"hard-link", Planted::HardLink},
                                        std::pair{"symlink-to-folder", Planted::SymlinkToFolder}}) {
            QTest::addRow("%s-%s", file, row) << QString::fromLatin1(file) << kind;
        }
    }
}

// A sites file (not its copy) under a link that leads to nothing readable cannot be read, and
// what cannot be read is not replaced unseen (its copy would have to come first).
bool Unreadable(const QString& file, Planted kind) {
    return !file.endsWith(QLatin1String(".bak")) &&
           (kind == Planted::DanglingSymlink || kind == Planted::SymlinkToFolder);
}
}  // namespace

void TestWorkLog::hotlistNeverThroughALink_data() {
    AddSitesFileRows({"ftpalias.dat", "ftpalias.dat.bak"});
}

// The hotlist is rewritten at every save, and a file that could not be read whole is first
// copied to ftpalias.dat.bak: a link under either name is replaced, never written through.
void TestWorkLog::hotlistNeverThroughALink() {
    QFETCH(QString, file);
    QFETCH(Planted, kind);
    ScopedWorkDir dir;
    const bool copy = file.endsWith(QLatin1String(".bak"));
    // A count that is no number: the file is kept as its copy before the first rewrite.
    const QByteArray original = copy ? QByteArray("two\r\n") : QByteArray("0\r\n");
    if (copy) {
        QFile f(QStringLiteral("ftpalias.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
    }
    Target target;
    QVERIFY(target.Make(kind, file));

    Session session;
    CredentialStore store;
    Hotlist hotlist(session, store);
    (void)hotlist.LoadHotlist();
    session.SiteTable.append(SiteRecord{QStringLiteral("site"), QStringLiteral("h"), {}, {}, {}});
    const QString saved = Run(hotlist.SaveHotlist());
    target.CheckUntouched(kind);
    if (Unreadable(file, kind)) {
        QVERIFY2(saved.contains(QStringLiteral("left as it is")), qPrintable(saved));
        QVERIFY(QFileInfo(file).isSymLink());
        return;
    }
    QCOMPARE(saved, QString());
    CheckPlainFile(file);
    QCOMPARE(ReadAll(file), copy ? original : FormatHotlist(session.SiteTable));
    QCOMPARE(ReadAll(QStringLiteral("ftpalias.dat")), FormatHotlist(session.SiteTable));
}

void TestWorkLog::trustNeverThroughALink_data() {
    AddSitesFileRows({"ftptrust.dat", "ftptrust.dat.bak"});
}

// The trusted certificates are rewritten at every trust, and a file holding a line that is no
// entry is first copied to ftptrust.dat.bak: a link under either name is replaced, never written
// through.
void TestWorkLog::trustNeverThroughALink() {
    QFETCH(QString, file);
    QFETCH(Planted, kind);
    ScopedWorkDir dir;
    const bool copy = file.endsWith(QLatin1String(".bak"));
    const QByteArray original("not an entry\n");
    if (copy) {
        QFile f(QStringLiteral("ftptrust.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
    }
    Target target;
    QVERIFY(target.Make(kind, file));

    TrustStore store;
    (void)store.load();
    const QString note = store.trust(QStringLiteral("ftp.example.org"), 21, QByteArray(32, 'k'));
    target.CheckUntouched(kind);
    if (Unreadable(file, kind)) {
        QVERIFY2(note.contains(QStringLiteral("left as it is")), qPrintable(note));
        QVERIFY(QFileInfo(file).isSymLink());
        return;
    }
    QCOMPARE(note, QString());
    CheckPlainFile(file);
    QCOMPARE(ReadAll(file), copy ? original : FormatTrustFile(store.entries()));
    QCOMPARE(ReadAll(QStringLiteral("ftptrust.dat")), FormatTrustFile(store.entries()));
}

void TestWorkLog::logStopsAtItsBound_data() {
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<int>("blocks");
    QTest::newRow("small-bound") << qint64(8192) << 100 << 200;
    QTest::newRow("block-larger-than-room") << qint64(8192) << 3000 << 5;
    // The bound the program runs with: a server streaming "220-" lines without end.
    QTest::newRow("program-bound") << ConnectionLog::MaxBytes << 1024 << 17 * 1024;
}

void TestWorkLog::logStopsAtItsBound() {
    QFETCH(qint64, bound);
    QFETCH(int, blockBytes);
    QFETCH(int, blocks);
    ScopedWorkDir dir;
    std::unique_ptr<ConnectionLog> log = bound == ConnectionLog::MaxBytes
                                             ? std::make_unique<ConnectionLog>("FTPLOG.TMP")
                                             : std::make_unique<ConnectionLog>("FTPLOG.TMP", bound);
    QVERIFY(log->Open());
    const QByteArray block = "220-" + QByteArray(blockBytes - 4, 'x');
    for (int i = 0; i < blocks; ++i) {
        log->LogLine(block);
    }
    QVERIFY(log->reachedBound());
    log->WriteClosingLine();
    log->Close();

    const QByteArray text = ReadAll(QStringLiteral("FTPLOG.TMP"));
    QVERIFY2(text.size() <= bound, QByteArray::number(text.size()).constData());
    // Nearly all of it is used: the bound cuts, nothing else does.
    QVERIFY(text.size() > bound - 2 * (blockBytes + 2) - 512);
    const QList<QByteArray> lines = LinesOf(text);
    QVERIFY(lines.first().startsWith("Started "));
    QVERIFY(lines.last().startsWith("Closed "));
    const QByteArray note = "FTPLOG.TMP has reached its limit of " + BoundText(bound).toUtf8() +
                            "; nothing more is written to it in this run.\r";
    QCOMPARE(text.count(note), 1);
    QCOMPARE(lines[lines.size() - 2], note);
    // Every line before the note is a whole block as it arrived.
    for (int i = 1; i < lines.size() - 2; ++i) {
        QCOMPARE(lines[i], block + '\r');
    }
}

// The log viewed while it is full: reopened for appending, it stays at its bound.
void TestWorkLog::logBoundHoldsAcrossViewing() {
    ScopedWorkDir dir;
    ConnectionLog log(QStringLiteral("FTPLOG.TMP"), 4096);
    QVERIFY(log.Open());
    for (int i = 0; i < 100; ++i) {
        log.LogLine(QByteArray(100, 'a'));
    }
    log.Close();
    const QByteArray full = ReadAll(QStringLiteral("FTPLOG.TMP"));
    for (int i = 0; i < 100; ++i) {
        log.LogLine(QByteArray(100, 'b'));
    }
    log.WriteClosingLine();
    log.Close();
    const QByteArray text = ReadAll(QStringLiteral("FTPLOG.TMP"));
    QVERIFY(text.size() <= 4096);
    QVERIFY(text.startsWith(full));
    QVERIFY(!text.contains(QByteArray(100, 'b')));
    QVERIFY(LinesOf(text).last().startsWith("Closed "));
}

void TestWorkLog::traceStopsAtItsBound_data() {
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<int>("blocks");
    QTest::newRow("cut-inside-a-block") << qint64(4096) << 1000 << 10;
    QTest::newRow("bound-on-a-block-end") << qint64(4000) << 1000 << 10;
    QTest::newRow("program-bound") << ByteTrace::MaxBytes << 1024 << 3 * 1024;
}

void TestWorkLog::traceStopsAtItsBound() {
    QFETCH(qint64, bound);
    QFETCH(int, blockBytes);
    QFETCH(int, blocks);
    ScopedWorkDir dir;
    ConnectionLog log(QStringLiteral("FTPLOG.TMP"));
    QVERIFY(log.Open());
    std::unique_ptr<ByteTrace> trace = bound == ByteTrace::MaxBytes
                                           ? std::make_unique<ByteTrace>("FTPCOMM.TMP", log)
                                           : std::make_unique<ByteTrace>("FTPCOMM.TMP", log, bound);
    trace->Recreate();
    QByteArray stream;
    for (int i = 0; i < blocks; ++i) {
        const QByteArray block = "227 Entering Passive Mode (" +
                                 QByteArray::number(i).rightJustified(8, '0') + ")" +
                                 QByteArray(blockBytes - 38, ' ') + "\r\n";
        QCOMPARE(block.size(), blockBytes);
        trace->Write(block);
        stream += block;
    }
    trace->Close();
    log.Close();

    // The trace holds the stream's first bytes up to the bound exactly.
    QCOMPARE(ReadAll(QStringLiteral("FTPCOMM.TMP")), stream.left(bound));
    // One line in the log says so, once, naming the bound.
    const QByteArray logText = ReadAll(QStringLiteral("FTPLOG.TMP"));
    const QByteArray note = "FTPCOMM.TMP has reached its limit of " + BoundText(bound).toUtf8() +
                            "; the rest of the reply to this command is not kept there.\r\n";
    QCOMPARE(logText.count(note), 1);
    QCOMPARE(LinesOf(logText).size(), 2);
}

// The trace holds the bytes since the last command: each command's trace has its own bound and,
// when it is reached, its own note.
void TestWorkLog::traceStartsAfreshAfterItsBound() {
    ScopedWorkDir dir;
    ConnectionLog log(QStringLiteral("FTPLOG.TMP"));
    QVERIFY(log.Open());
    ByteTrace trace(QStringLiteral("FTPCOMM.TMP"), log, 100);
    trace.Recreate();
    trace.Write(QByteArray(150, 'a'));
    trace.Write(QByteArray(10, 'a'));
    trace.Recreate();
    trace.Write("200 Type set to I.\r\n");
    QCOMPARE(ReadAll(QStringLiteral("FTPCOMM.TMP")), QByteArray("200 Type set to I.\r\n"));
    trace.Write(QByteArray(200, 'c'));
    trace.Close();
    log.Close();
    QCOMPARE(ReadAll(QStringLiteral("FTPCOMM.TMP")),
             "200 Type set to I.\r\n" + QByteArray(80, 'c'));
    QCOMPARE(ReadAll(QStringLiteral("FTPLOG.TMP")).count("FTPCOMM.TMP has reached its limit"), 2);
}

// A server that answers SYST with half a megabyte of talk before its "215 ": the session goes
// on, the log and the trace stop at their bounds (small ones here), each with one note.
void TestWorkLog::boundsHoldAgainstATalkingServer() {
    constexpr qint64 kLogBound = 64 * 1024;
    constexpr qint64 kTraceBound = 32 * 1024;
    EngineFixture f;
    f.engine->log.setMaxBytes(kLogBound);
    f.engine->connection.control.trace().setMaxBytes(kTraceBound);
    const QString talk = QStringLiteral("and the server goes on talking\r\n");
    auto server = StartScripted(
        {{"commands",
          QJsonObject{{"SYST", QJsonObject{{"chunks", QJsonArray{Repeat(talk, 16 * 1024),
                                                                 "215 UNIX Type: L8\r\n"}}}}}}});
    QVERIFY(server);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.conn.SystemType, QStringLiteral("UNIX"));
    f.engine->ShutDown();

    const QByteArray log = ReadAll(f.session.LogFileName);
    QVERIFY2(log.size() <= kLogBound, QByteArray::number(log.size()).constData());
    QVERIFY(log.startsWith("Started "));
    QVERIFY(LinesOf(log).last().startsWith("Closed "));
    QCOMPARE(log.count("FTPLOG.TMP has reached its limit of 64 KiB"), 1);
    QCOMPARE(log.count("FTPCOMM.TMP has reached its limit of 32 KiB"), 1);
    const QByteArray trace = ReadAll(f.session.TraceFileName);
    QCOMPARE(trace.size(), kTraceBound);
    QVERIFY(trace.startsWith(talk.toUtf8()));
}

// A working folder whose name holds a line break is named in a message by the visible escapes,
// on the one line it belongs to, never as two lines of text.
void TestWorkLog::workFolderNamedVisibly() {
    EngineFixture f;
    f.engine->ShutDown();
    const QString folder = f.workDir.file(QStringLiteral("two\nlines"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir::setCurrent(folder));
    // A folder in the log's place: the log cannot be made.
    QVERIFY(QDir().mkdir(f.session.LogFileName));

    Session session;
    Engine again(session, f.view);
    QVERIFY(!again.StartLog());
    again.ShutDown();
    QVERIFY(QDir::setCurrent(f.workDir.path()));
    const QString shown = f.workDir.path() + QStringLiteral("/two\u2039U+000A\u203Alines");
    QCOMPARE(f.messages, QStringList{QStringLiteral("The connection log FTPLOG.TMP cannot be "
                                                    "created in %1. KESTO goes on without it.")
                                         .arg(shown)});
}

void TestWorkLog::workFilesOnAFullDisk_data() {
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<bool>("download");  // else: a listing, twice
    QTest::newRow("size-limit/download") << false << true;
    QTest::newRow("size-limit/listing") << false << false;
    QTest::newRow("tmpfs/download") << true << true;
    QTest::newRow("tmpfs/listing") << true << false;
}

// Work files on a disk that fills: a write that fails is reported once, with the file's name and
// the system's reason. A download that cannot be written stops taking data and fails with that
// reason, no file in its place and the session in step; a listing is shown whole all the same.
// The log and the trace stop, each said once.
void TestWorkLog::workFilesOnAFullDisk() {
    QFETCH(bool, tmpfs);
    QFETCH(bool, download);
    if (tmpfs && ::geteuid() != 0) {
        QSKIP(
            "a full file system of its own needs a tmpfs mount, which only root may make; "
            "the size-limit rows test the same without it");
    }
    constexpr qint64 kBig = qint64(64) << 20;
    constexpr int kEntries = 20000;
    // A long greeting: more than the size limit in the log and in its command's trace.
    QJsonArray greeting;
    for (int i = 0; i < 1500; ++i) {
        greeting << QStringLiteral("220-Welcome to a server that has much to say, line %1.").arg(i);
    }
    greeting << QStringLiteral("220 Ready.");
    QJsonObject scenario{{"greeting", QJsonObject{{"reply", greeting}}},
                         {"files", QJsonObject{{"big.bin", Repeat(QStringLiteral("b"), kBig)}}}};
    if (!download) {
        QString listing;
        for (int i = 0; i < kEntries; ++i) {
            listing += QStringLiteral(
                           "-rw-r--r--   1 owner    group          5 Jan 01 12:00 "
                           "file%1.txt\r\n")
                           .arg(i, 5, 10, QLatin1Char('0'));
        }
        scenario.insert(QStringLiteral("dirs"), QJsonObject{{"/", listing}});
    }
    auto server = StartScripted(scenario);
    QVERIFY(server);
    EngineFixture f;

    SmallDisk disk;
    QString why;
    if (tmpfs) {
        QString refused;
        const QString folder = disk.Mount(1 << 20, refused);
        if (folder.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted: ") + refused));
        }
        QVERIFY(QDir::setCurrent(folder));
        f.localPath = folder;
        QVERIFY(f.engine->StartLog());
        why = QString::fromLocal8Bit(std::strerror(ENOSPC));
        if (!download) {
            QVERIFY(SmallDisk::Fill());
        }
    } else {
        why = disk.Limit(64 * 1024);
        QVERIFY(!why.isEmpty());
    }

    const QString data = QStringLiteral("FTPDATA.TMP cannot be written: %1.").arg(why);
    const QString log = QStringLiteral(
                            "FTPLOG.TMP cannot be written: %1.\nThe connection log stops here; "
                            "KESTO goes on without it.")
                            .arg(why);
    const QString trace = QStringLiteral(
                              "FTPCOMM.TMP cannot be written: %1.\nThe byte trace misses the "
                              "replies from here on; KESTO goes on without it.")
                              .arg(why);
    QStringList required;  // each exactly once
    QStringList allowed;   // each at most once
    if (tmpfs && !download) {
        // Full before the login: the server's plain session, once agreed to, cannot be
        // remembered either.
        required << QStringLiteral(
                        "%1 is used without encryption, as you chose, until KESTO ends: "
                        "ftptrust.dat cannot be written (%2).")
                        .arg(server->host(), why);
    }
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    if (download) {
        Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
        QCOMPARE(f.RemoteFileItems().size(), 1);
        f.Transfer(DirectionDownload, {QStringLiteral("big.bin")});
        required << QStringLiteral("Transfer of big.bin failed: ") + data;
        allowed << log << trace;
    } else {
        Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
        QCOMPARE(f.view.listing.files.size(), qsizetype(kEntries));
        // Said once, not at every listing.
        Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
        QCOMPARE(f.view.listing.files.size(), qsizetype(kEntries));
        required << data + QStringLiteral(
                               "\nThe listing is shown all the same; the file does not "
                               "hold it.")
                 << log << trace;
    }
    // The log's and the trace's messages wait for the event loop.
    const bool said = QTest::qWaitFor(
        [&] {
            for (const QString& m : std::as_const(required)) {
                if (!f.messages.contains(m)) {
                    return false;
                }
            }
            return true;
        },
        10000);
    QVERIFY2(said, qPrintable(f.messages.join(QStringLiteral(" | "))));
    for (const QString& m : std::as_const(f.messages)) {
        QVERIFY2(required.contains(m) || allowed.contains(m), qPrintable(m));
        QVERIFY2(f.messages.count(m) == 1, qPrintable(m));
    }
    QCOMPARE(f.conn.DataSocket, NoSocket);
    QVERIFY(f.conn.ControlSocket != NoSocket && !f.conn.ControlClosed);
    if (!download) {
        return;
    }
    // Nothing under the file's name, and the transfer stopped long before its end.
    QVERIFY(!QFile::exists(QDir(f.localPath).filePath(QStringLiteral("big.bin"))));
    QVERIFY(server->waitForEvent(QStringLiteral("data-sent")));
    const qint64 sent =
        qint64(server->events(QStringLiteral("data-sent")).first().value("bytes").toDouble());
    QVERIFY2(sent < kBig, qPrintable(QString::number(sent)));
    // The session is in step: with room again, the next listing has nothing to say.
    for (const QString& name : QDir(f.localPath).entryList(QDir::Files | QDir::Hidden)) {
        if (name.startsWith(QLatin1Char('.'))) {
            QVERIFY(QFile::remove(QDir(f.localPath).filePath(name)));
        }
    }
    const qsizetype before = f.messages.size();
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.RemoteFileItems().size(), 1);
    QCOMPARE(f.messages.size(), before);
}

QTEST_MAIN(TestWorkLog)
#include "tst_worklog.moc"
