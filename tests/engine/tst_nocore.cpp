// The program's process writes no core file: a crash of a run that has used passwords would
// otherwise leave them on disk in the clear. The program is started as a user starts it, with
// core files allowed, and then made to crash.

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "support/TestSupport.h"

using namespace kesto::test;

namespace {

// The soft and hard "Max core file size" of a running process, as the kernel reports them.
QByteArray CoreLimitOf(qint64 pid) {
    const QByteArray limits = ReadAll(QStringLiteral("/proc/%1/limits").arg(pid));
    for (const QByteArray& line : limits.split('\n')) {
        if (line.startsWith("Max core file size")) {
            return line.mid(26).simplified();
        }
    }
    return {};
}

}  // namespace

class TestNoCore : public QObject {
    Q_OBJECT
  private slots:
    void crashLeavesNoCoreFile();
};

void TestNoCore::crashLeavesNoCoreFile() {
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &limit), 0);
    if (limit.rlim_max == 0) {
        QSKIP("core files are forbidden here already: the program could not show a fault");
    }
    // Core files allowed, as a shell with "ulimit -c unlimited" starts the program.
    limit.rlim_cur = limit.rlim_max;
    QCOMPARE(::setrlimit(RLIMIT_CORE, &limit), 0);

    ScopedWorkDir dir;
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KESTO_PROGRAM), {});
    QVERIFY(program.waitForStarted(10000));
    // Started up: the log has its start line.
    QVERIFY(QTest::qWaitFor(
        [&] { return ReadAll(dir.file(QStringLiteral("FTPLOG.TMP"))).startsWith("Started "); },
        20000));
    QCOMPARE(CoreLimitOf(program.processId()), QByteArray("0 0 bytes"));

    QCOMPARE(::kill(pid_t(program.processId()), SIGSEGV), 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    // The kernel writes a core file (if at all) before the parent learns of the end.
    const QString pattern =
        QString::fromUtf8(ReadAll(QStringLiteral("/proc/sys/kernel/core_pattern")));
    if (!pattern.startsWith(QLatin1Char('|')) && !pattern.contains(QLatin1Char('/'))) {
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestNoCore)
#include "tst_nocore.moc"
