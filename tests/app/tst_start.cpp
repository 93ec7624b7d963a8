// The program itself, started as a user starts it: without a display it prints and ends (and
// writes nothing anywhere), with one it works in the folder the start names.

#include <sys/stat.h>
#include <csignal>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A user of one's own: a shell's folder, a home and nothing else, all in a temporary folder.
struct User {
    // Deleted with all its contents when the User goes out of scope, so each row starts with a
    // fresh one. The started program has to be finished by then.
    QTemporaryDir root;
    QString shell() const { return root.filePath(QStringLiteral("shell")); }
    QString home() const { return root.filePath(QStringLiteral("home")); }

    // Both folders are made up front, so they already belong to the first listing that
    // everything() gives and do not look like the program's work.
    User() {
        QDir().mkpath(shell());
        QDir().mkpath(home());
    }

    // The session's variables for this user; a display only when asked for (the offscreen
    // platform, as the tests have no other).
    QProcessEnvironment environment(bool display, const QStringList& extra = {}) const {
        // The rest of the tester's environment stays, since the program may need it to start at
        // all, for example to find its libraries. Only what could choose a display or lead to the
        // tester's own folders is taken out or replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            env.remove(QLatin1String(name));
        }
        env.insert(QStringLiteral("HOME"), home());
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        // Applied last, so a row can override what was set above. "@ROOT" is filled in here
        // because the temporary path is not known when the rows are written.
        for (const QString& pair : extra) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            env.insert(pair.left(eq),
                       QString(pair.mid(eq + 1)).replace(QStringLiteral("@ROOT"), root.path()));
        }
        return env;
    }

    // Every file and folder below the root, relative to it.
    QStringList everything() const {
        QStringList out;
        // Hidden entries must be asked for: without them a stray .local or .config below the home
        // would go unnoticed.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << QDir(root.path()).relativeFilePath(it.next());
        }
        // The iterator promises no order; sorted, two listings of the same names compare equal.
        out.sort();
        return out;
    }
};

// The program's own name is not part of a row, unlike in the tests of the plan, because QProcess
// takes it separately.
QStringList Arguments(const QStringList& row, const User& user) {
    QStringList out;
    for (const QString& a : row) {
        out << QString(a).replace(QStringLiteral("@ROOT"), user.root.path());
    }
    return out;
}

// Both files have to be there. Their presence is the sign from outside that the program has
// started and works in this folder.
bool HoldsWorkFiles(const QString& folder) {
    const QDir dir(folder);
    return dir.exists(QStringLiteral("FTPLOG.TMP")) && dir.exists(QStringLiteral("ftpalias.dat"));
}

// Every entry of a folder with what would show that it was touched: its file (inode), size and
// time of change.
QMap<QString, QString> Snapshot(const QString& folder) {
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            out.insert(it.fileName(), QStringLiteral("inode %1, %2 bytes, changed %3.%4")
                                          .arg(st.st_ino)
                                          .arg(st.st_size)
                                          .arg(st.st_ctim.tv_sec)
                                          .arg(st.st_ctim.tv_nsec));
        }
    }
    return out;
}

// A start of the program for the user, with a display, from the user's shell folder.
void Start(QProcess& kesto, const User& user, const QStringList& arguments,
           const QStringList& environment = {}) {
    kesto.setProcessEnvironment(user.environment(true, environment));
    kesto.setWorkingDirectory(user.shell());
    kesto.start(QStringLiteral(KESTO_BINARY), Arguments(arguments, user));
}

// Waits until the start works in its folder; false when it ended instead.
bool Running(QProcess& kesto, const QString& folder) {
    if (!kesto.waitForStarted()) {
        return false;
    }
    return QTest::qWaitFor(
               [&] { return HoldsWorkFiles(folder) || kesto.state() == QProcess::NotRunning; },
               120000) &&
           kesto.state() == QProcess::Running;
}

void End(QProcess& kesto) {
    if (kesto.state() == QProcess::NotRunning) {
        return;
    }
    kesto.terminate();
    if (!kesto.waitForFinished(60000)) {
        kesto.kill();
        kesto.waitForFinished();
    }
}

}  // namespace

class TestStart : public QObject {
    Q_OBJECT
  private slots:
    void endsWithoutWindow_data();
    void endsWithoutWindow();
    void worksInItsFolder_data();
    void worksInItsFolder();
    void secondStartInTheSameFolder_data();
    void secondStartInTheSameFolder();
    void foldersSideBySideAndAfterACrash();
};

// "@ROOT" in a row stands for the user's folder.
void TestStart::endsWithoutWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");  // "offscreen": the tests' display
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("errors");  // each must be there; empty: nothing at all

    const QStringList none;
    const QStringList offscreen{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    QTest::newRow("--help") << QStringList{"--help"} << none << 0
                            << QStringLiteral("Usage: kesto [options] [DIR]\n") << QStringList();
    QTest::newRow("--help with a display")
        << QStringList{"--help"} << offscreen << 0
        << QStringLiteral("Usage: kesto [options] [DIR]\n") << QStringList();
    QTest::newRow("--version") << QStringList{"--version"} << none << 0
                               << QStringLiteral("KESTO %1\n").arg(QLatin1String(KESTO_VERSION))
                               << QStringList();
    QTest::newRow("--version of a desktop start") << QStringList{"--desktop", "--version"} << none
                                                  << 0 << QStringLiteral("KESTO ") << QStringList();
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate"} << none << 2 << QString()
        << QStringList{"kesto: Unknown option 'frobnicate'.\n", "\nUsage: kesto [options] [DIR]\n"};
    QTest::newRow("no display") << QStringList{} << none << 1 << QString()
                                << QStringList{"kesto: no display to show the window on"};
    QTest::newRow("no display, with a folder")
        << QStringList{"@ROOT/shell"} << none << 1 << QString()
        << QStringList{"kesto: no display to show the window on"};
    QTest::newRow("no display, desktop start")
        << QStringList{"--desktop"} << none << 1 << QString()
        << QStringList{"kesto: no display to show the window on"};
    // A display named but not there: Qt's several lines and its abort become one line.
    QTest::newRow("display not there")
        << QStringList{} << QStringList{QStringLiteral("DISPLAY=:4711")} << 1 << QString()
        << QStringList{"kesto: cannot show the window: could not connect to display :4711\n"};
    QTest::newRow("folder that does not exist")
        << QStringList{"@ROOT/gone"} << offscreen << 1 << QString()
        << QStringList{"kesto: cannot work in @ROOT/gone: No such file or directory\n"};
    // A name with a line break is shown by its visible escape, on the one line.
    QTest::newRow("folder with a line break that does not exist")
        << QStringList{"@ROOT/two\nlines"} << offscreen << 1 << QString()
        << QStringList{
               "kesto: cannot work in @ROOT/two\u2039U+000A\u203Alines: No such file or "
               "directory\n"};
}

void TestStart::endsWithoutWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, errors);

    User user;
    // Taken before the start, to be compared with the listing after the program has ended.
    const QStringList before = user.everything();
    QProcess kesto;
    // The flag is false even for rows with a display; those bring the offscreen platform in their
    // own environment column.
    kesto.setProcessEnvironment(user.environment(false, environment));
    kesto.setWorkingDirectory(user.shell());
    kesto.start(QStringLiteral(KESTO_BINARY), Arguments(arguments, user));
    QVERIFY(kesto.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(kesto.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(kesto.readAllStandardError());
    // Comes before the exit code, which means something only after a normal end; a crash or an
    // abort is caught here.
    QCOMPARE(kesto.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kesto.exitCode(), exitCode);
    QVERIFY2(output.isEmpty() ? out.isEmpty() : out.startsWith(output), qPrintable(out));
    if (errors.isEmpty()) {
        QCOMPARE(err, QString());
    }
    // The expected texts are searched for anywhere in the error output, after "@ROOT" has been
    // replaced by this run's real path.
    for (const QString& e : errors) {
        QVERIFY2(err.contains(QString(e).replace(QStringLiteral("@ROOT"), user.root.path())),
                 qPrintable(err));
    }
    if (exitCode == 1) {
        QVERIFY2(err.count(QLatin1Char('\n')) == 1, qPrintable(err));  // no plugin abort after it
    }
    // Not a work file, not a hotlist, not a setting, anywhere.
    QCOMPARE(user.everything(), before);
}

// Where the work files land, for each kind of start.
void TestStart::worksInItsFolder_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("folder");  // relative to the user's root
    QTest::addColumn<bool>("made");       // by the program

    QTest::newRow("shell start: the current directory")
        << QStringList{} << QStringList{} << QStringLiteral("shell") << false;
    QTest::newRow("folder named") << QStringList{"@ROOT/work"} << QStringList{}
                                  << QStringLiteral("work") << false;
    // Resolved from the shell folder the program is started in: shell/../work is the folder work
    // beside it.
    QTest::newRow("folder named relative to the shell's")
        << QStringList{"../work"} << QStringList{} << QStringLiteral("work") << false;
    QTest::newRow("desktop start: XDG_DATA_HOME/kesto")
        << QStringList{"--desktop"} << QStringList{"XDG_DATA_HOME=@ROOT/data"}
        << QStringLiteral("data/kesto") << true;
    // XDG_DATA_HOME was removed from the environment, so the path comes from the temporary HOME.
    QTest::newRow("desktop start: ~/.local/share/kesto")
        << QStringList{"--desktop"} << QStringList{} << QStringLiteral("home/.local/share/kesto")
        << true;
}

void TestStart::worksInItsFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, folder);
    QFETCH(bool, made);

    User user;
    const QString work = user.root.filePath(folder);
    // A folder the program is not meant to make has to exist first, or the start would be refused.
    // For a desktop start it stays missing, so that finding it later proves the program made it.
    if (!made) {
        QVERIFY(QDir().mkpath(work));
    }
    QProcess kesto;
    kesto.setProcessEnvironment(user.environment(true, environment));
    kesto.setWorkingDirectory(user.shell());
    kesto.start(QStringLiteral(KESTO_BINARY), Arguments(arguments, user));
    QVERIFY(kesto.waitForStarted());
    // The program keeps running once its window is open, so the test polls for the work files. The
    // second condition ends the wait early if the program stops, instead of using up the two
    // minutes.
    QTRY_VERIFY_WITH_TIMEOUT(HoldsWorkFiles(work) || kesto.state() == QProcess::NotRunning, 120000);
    // Tells the two ways out of the wait apart: if the program has ended, its error output becomes
    // the failure message.
    QVERIFY2(kesto.state() == QProcess::Running, kesto.readAllStandardError().constData());
    kesto.terminate();
    // A program that does not react to the polite request within a minute is killed, so that it
    // does not outlive the test and its temporary folder.
    if (!kesto.waitForFinished(60000)) {
        kesto.kill();
        kesto.waitForFinished();
    }

    // In the row where the shell's folder is itself the work folder the files belong there; in the
    // others none may appear in it.
    if (work != user.shell()) {
        QVERIFY(!QFileInfo::exists(QDir(user.shell()).filePath(QStringLiteral("FTPLOG.TMP"))));
        QVERIFY(!QFileInfo::exists(QDir(user.shell()).filePath(QStringLiteral("ftpalias.dat"))));
    }
    // The same rule as for EnterWorkFolder, now on the folder the real program has made: group and
    // others can neither read nor enter it.
    if (made) {
        QCOMPARE(QFileInfo(work).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }
}

void TestStart::secondStartInTheSameFolder_data() {
    QTest::addColumn<QStringList>("arguments");  // of both starts
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("folder");  // relative to the user's root
    QTest::addColumn<bool>("desktop");    // the second one also shows it in a window

    QTest::newRow("shell start") << QStringList{} << QStringList{} << QStringLiteral("shell")
                                 << false;
    QTest::newRow("folder named") << QStringList{"@ROOT/work"} << QStringList{}
                                  << QStringLiteral("work") << false;
    QTest::newRow("folder with a line break") << QStringList{"@ROOT/two\nlines"} << QStringList{}
                                              << QStringLiteral("two\nlines") << false;
    QTest::newRow("desktop start")
        << QStringList{"--desktop"} << QStringList{"XDG_DATA_HOME=@ROOT/data"}
        << QStringLiteral("data/kesto") << true;
}

// A second KESTO started in the folder where one works says which folder is in use and by
// which process, and ends (a desktop start shows that in a window, which waits for its OK)
// without touching a file there: the first one's work files stay its own.
void TestStart::secondStartInTheSameFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, folder);
    QFETCH(bool, desktop);

    User user;
    const QString work = user.root.filePath(folder);
    QVERIFY(QDir().mkpath(work));
    QProcess first;
    Start(first, user, arguments, environment);
    QVERIFY2(Running(first, work), first.readAllStandardError().constData());
    const QMap<QString, QString> before = Snapshot(work);
    QVERIFY(before.contains(QStringLiteral(".kesto.lock")));

    QProcess second;
    Start(second, user, arguments, environment);
    QVERIFY(second.waitForStarted());
    const QString shown = QFileInfo(work).canonicalFilePath().replace(
        QLatin1Char('\n'), QStringLiteral("\u2039U+000A\u203A"));
    const QString said =
        QStringLiteral(
            "kesto: %1 is in use by another KESTO (process %2): one KESTO works in a folder at "
            "a time. Use that one, or start this one with another folder.\n")
            .arg(shown)
            .arg(first.processId());
    QByteArray errors;
    if (desktop) {
        // The window waits for the user: the line on standard error comes first.
        QVERIFY(QTest::qWaitFor(
            [&] {
                errors += second.readAllStandardError();
                return errors.contains(" is in use by ") || second.state() == QProcess::NotRunning;
            },
            120000));
        QCOMPARE(second.state(), QProcess::Running);
        second.kill();
        QVERIFY(second.waitForFinished());
    } else {
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        errors = second.readAllStandardError();
    }
    // (Qt may say something of its own before.)
    QVERIFY2(QString::fromLocal8Bit(errors).contains(said), errors.constData());

    QCOMPARE(Snapshot(work), before);
    QCOMPARE(first.state(), QProcess::Running);
    End(first);
}

// Two folders keep working side by side; a KESTO that crashed leaves its folder free.
void TestStart::foldersSideBySideAndAfterACrash() {
    User user;
    const QString work = user.root.filePath(QStringLiteral("work"));
    const QString other = user.root.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir().mkpath(other));
    QProcess first;
    Start(first, user, {QStringLiteral("@ROOT/work")});
    QVERIFY2(Running(first, work), first.readAllStandardError().constData());
    QProcess beside;
    Start(beside, user, {QStringLiteral("@ROOT/other")});
    QVERIFY2(Running(beside, other), beside.readAllStandardError().constData());
    QCOMPARE(first.state(), QProcess::Running);

    // A crash: the process is killed outright, and nothing of it is cleaned up.
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(QFileInfo::exists(QDir(work).filePath(QStringLiteral(".kesto.lock"))));
    QVERIFY(QFile::remove(QDir(work).filePath(QStringLiteral("FTPLOG.TMP"))));
    QProcess again;
    Start(again, user, {QStringLiteral("@ROOT/work")});
    QVERIFY2(Running(again, work), again.readAllStandardError().constData());
    const QByteArray said = again.readAllStandardError();
    QVERIFY2(!said.contains(" is in use ") && !said.contains(" cannot be locked "),
             said.constData());
    End(again);
    End(beside);
}

// The test process opens no window; only the child process needs a platform, and it gets that
// through its environment.
QTEST_GUILESS_MAIN(TestStart)
#include "tst_start.moc"
