// The program's start decided from its command line and environment, and the folder it then
// works in.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "app/CommandLine.h"
#include "support/TestSupport.h"

using kesto::StartPlan;

namespace {

// "NAME=value" pairs; a start from a shell on a desktop unless a row says otherwise.
QProcessEnvironment Environment(const QStringList& pairs) {
    // It starts empty instead of from the system's environment, so the display or home of the
    // machine that runs the tests cannot decide a row.
    QProcessEnvironment env;
    for (const QString& pair : pairs) {
        // The split is at the first equals sign, so a value may hold more of them. "DISPLAY="
        // gives a variable that is set but empty, which is not the same as one left out; rows
        // below rely on that. Each pair needs its equals sign: without one the whole text would
        // become both name and value.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        env.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return env;
}

// This is enough for both kinds of start: a display for the window, and an absolute HOME from
// which a --desktop start can derive its data folder.
const QStringList kDesktopSession{QStringLiteral("DISPLAY=:0"), QStringLiteral("HOME=/home/ann")};

}  // namespace

// Qt Test runs each slot once for every row its _data partner adds. The first three pairs only
// compute: arguments and environment go in as values, and a plan or a path comes out. The last two
// call EnterWorkFolder, which changes the current directory of the whole test process, so each of
// them holds a ScopedWorkDir while it does so.
class TestCommandLine : public QObject {
    Q_OBJECT
  private slots:
    void endsWithoutWindow_data();
    void endsWithoutWindow();
    void runs_data();
    void runs();
    void desktopDataFolder_data();
    void desktopDataFolder();
    void entersWorkFolder_data();
    void entersWorkFolder();
    void workFolderRefused_data();
    void workFolderRefused();
};

// Starts that print and end, and what they print where.
void TestCommandLine::endsWithoutWindow_data() {
    // The values streamed into a row must follow these columns in order and type; a new column
    // means a new value in every row below.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // begins so
    QTest::addColumn<QString>("errors");  // begins so
    QTest::addColumn<bool>("usageLine");  // the errors then carry the usage line

    // Just the first line of the help text, since the output is compared by its beginning; the
    // list of options can change without touching these rows.
    const QString usage = QStringLiteral("Usage: kesto [options] [DIR]\n");
    const QString version = QStringLiteral("KESTO %1\n").arg(QLatin1String(KESTO_VERSION));
    const QStringList noDisplay{QStringLiteral("HOME=/home/ann")};
    QTest::newRow("--help") << QStringList{"kesto", "--help"} << kDesktopSession << 0 << usage
                            << QString() << false;
    // Help and version are answered before the display is looked at, so they work where a window
    // could not open.
    QTest::newRow("-h without a display")
        << QStringList{"kesto", "-h"} << noDisplay << 0 << usage << QString() << false;
    QTest::newRow("--help after a folder")
        << QStringList{"kesto", "/tmp", "--help"} << noDisplay << 0 << usage << QString() << false;
    QTest::newRow("--version") << QStringList{"kesto", "--version"} << kDesktopSession << 0
                               << version << QString() << false;
    QTest::newRow("-v without a display")
        << QStringList{"kesto", "-v"} << noDisplay << 0 << version << QString() << false;
    // The usage text keeps the plain name kesto even though the first argument is another path and
    // file name.
    QTest::newRow("program called by its path") << QStringList{"/opt/bin/kesto-0.1", "--help"}
                                                << noDisplay << 0 << usage << QString() << false;

    // From here on the command line itself is wrong, which ends with 2 and the usage line. The
    // later rows, where the arguments are fine but the session lacks something, end with 1 and
    // without it.
    QTest::newRow("unknown long option")
        << QStringList{"kesto", "--bogus"} << kDesktopSession << 2 << QString()
        << QStringLiteral("kesto: Unknown option 'bogus'.\n") << true;
    QTest::newRow("unknown short option")
        << QStringList{"kesto", "-x"} << noDisplay << 2 << QString()
        << QStringLiteral("kesto: Unknown option 'x'.\n") << true;
    // The expected text stops before the option's name, so this row does not fix how the rejected
    // option is spelled in the message.
    QTest::newRow("Qt's own option is not ours")
        << QStringList{"kesto", "-platform", "offscreen"} << kDesktopSession << 2 << QString()
        << QStringLiteral("kesto: Unknown option") << true;
    // The wrong option outranks the request for help: the exit code is 2 and nothing goes to the
    // output.
    QTest::newRow("help with an unknown option")
        << QStringList{"kesto", "--help", "--bogus"} << kDesktopSession << 2 << QString()
        << QStringLiteral("kesto: Unknown option 'bogus'.\n") << true;
    QTest::newRow("value given to --desktop")
        << QStringList{"kesto", "--desktop=yes"} << kDesktopSession << 2 << QString()
        << QStringLiteral("kesto: Unexpected value after '--desktop'.\n") << true;
    QTest::newRow("two folders") << QStringList{"kesto", "/tmp", "/var"} << kDesktopSession << 2
                                 << QString()
                                 << QStringLiteral("kesto: one folder to work in, not 2.\n")
                                 << true;
    // An empty argument still counts as a folder given; it is refused and not taken for a start
    // without a folder.
    QTest::newRow("empty folder name")
        << QStringList{"kesto", ""} << kDesktopSession << 2 << QString()
        << QStringLiteral("kesto: the folder to work in has an empty name.\n") << true;
    QTest::newRow("desktop and a folder")
        << QStringList{"kesto", "--desktop", "/tmp"} << kDesktopSession << 2 << QString()
        << QStringLiteral("kesto: --desktop and a folder to work in exclude each other.\n") << true;

    const QString noDisplayLine = QStringLiteral(
        "kesto: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "start it in a desktop session or under xvfb-run.\n");
    QTest::newRow("no display") << QStringList{"kesto"} << noDisplay << 1 << QString()
                                << noDisplayLine << false;
    // Both variables are set but empty, which must count the same as unset. The folder argument
    // does not change that.
    QTest::newRow("empty DISPLAY is none")
        << QStringList{"kesto", "/tmp"} << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << 1
        << QString() << noDisplayLine << false;
    QTest::newRow("desktop start without a display")
        << QStringList{"kesto", "--desktop"} << noDisplay << 1 << QString() << noDisplayLine
        << false;
    // The display is there, so the start gets as far as the data folder. XDG_DATA_HOME is relative
    // and HOME is missing, which leaves no absolute path to build on.
    QTest::newRow("desktop start without a home")
        << QStringList{"kesto", "--desktop"} << QStringList{"DISPLAY=:0", "XDG_DATA_HOME=data"} << 1
        << QString()
        << QStringLiteral(
               "kesto: no data folder for a desktop start (neither XDG_DATA_HOME nor "
               "HOME is an absolute path).\n")
        << false;
}

void TestCommandLine::endsWithoutWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(bool, usageLine);

    // The list goes in whole, with the program's name as its first element, as the rows write it.
    const StartPlan plan = kesto::PlanStart(arguments, Environment(environment));
    QVERIFY(!plan.run);
    QCOMPARE(plan.exitCode, exitCode);
    // Every text starts with an empty one, so an empty expectation is checked with isEmpty;
    // startsWith alone would let unexpected output pass.
    QVERIFY2(output.isEmpty() ? plan.output.isEmpty() : plan.output.startsWith(output),
             qPrintable(plan.output));
    QVERIFY2(errors.isEmpty() ? plan.errors.isEmpty() : plan.errors.startsWith(errors),
             qPrintable(plan.errors));
    if (usageLine) {
        // The line break at the start of the expected ending makes sure that the usage begins on a
        // line of its own, after the message.
        QVERIFY2(plan.errors.endsWith(QStringLiteral("\nUsage: kesto [options] [DIR]\n"
                                                     "Try 'kesto --help' for more.\n")),
                 qPrintable(plan.errors));
    } else if (!errors.isEmpty()) {
        QCOMPARE(plan.errors.count(QLatin1Char('\n')), 1);  // one line says why
    }
}

// Starts that open the window, and the folder they work in.
void TestCommandLine::runs_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("workFolder");
    // Tells whether the plan must ask for the folder to be made; in these rows that holds for
    // --desktop starts alone.
    QTest::addColumn<bool>("made");

    // An empty work folder in the plan stands for staying where the shell was.
    QTest::newRow("shell start keeps the current directory")
        << QStringList{"kesto"} << kDesktopSession << QString() << false;
    QTest::newRow("folder named") << QStringList{"kesto", "/srv/ftp work"} << kDesktopSession
                                  << QStringLiteral("/srv/ftp work") << false;
    // The name comes back as it was typed; the plan does not resolve it against the current
    // directory.
    QTest::newRow("relative folder")
        << QStringList{"kesto", "sites"} << kDesktopSession << QStringLiteral("sites") << false;
    // After the double dash, --desktop is a plain folder name: it is neither read as the option
    // nor marked to be made.
    QTest::newRow("folder named like an option, after --")
        << QStringList{"kesto", "--", "--desktop"} << kDesktopSession << QStringLiteral("--desktop")
        << false;
    QTest::newRow("desktop start, default data home")
        << QStringList{"kesto", "--desktop"} << kDesktopSession
        << QStringLiteral("/home/ann/.local/share/kesto") << true;
    // XDG_DATA_HOME wins over HOME, and its trailing slash is not doubled: /data/ann/ becomes
    // /data/ann/kesto.
    QTest::newRow("desktop start, XDG_DATA_HOME")
        << QStringList{"kesto", "--desktop"}
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "HOME=/home/ann", "XDG_DATA_HOME=/data/ann/"}
        << QStringLiteral("/data/ann/kesto") << true;
    QTest::newRow("Wayland only") << QStringList{"kesto", "/x"}
                                  << QStringList{"WAYLAND_DISPLAY=wayland-0"}
                                  << QStringLiteral("/x") << false;
    // A platform named in QT_QPA_PLATFORM takes the place of a display, which is what lets the
    // program run offscreen.
    QTest::newRow("platform chosen, no display")
        << QStringList{"kesto", "/x"} << QStringList{"QT_QPA_PLATFORM=offscreen"}
        << QStringLiteral("/x") << false;
}

void TestCommandLine::runs() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, workFolder);
    QFETCH(bool, made);

    const StartPlan plan = kesto::PlanStart(arguments, Environment(environment));
    // Checked first, so that a start refused by mistake shows its own error text as the reason for
    // the failure.
    QVERIFY2(plan.run, qPrintable(plan.errors));
    QCOMPARE(plan.output, QString());
    QCOMPARE(plan.errors, QString());
    QCOMPARE(plan.workFolder, workFolder);
    QCOMPARE(plan.makeWorkFolder, made);
}

void TestCommandLine::desktopDataFolder_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("folder");
    QTest::newRow("XDG_DATA_HOME")
        << QStringList{"XDG_DATA_HOME=/d", "HOME=/h"} << QStringLiteral("/d/kesto");
    QTest::newRow("unset: under HOME")
        << QStringList{"HOME=/h"} << QStringLiteral("/h/.local/share/kesto");
    // An empty value falls back just as an unset one does, and the slash at the end of /h/ does
    // not show up twice in the result.
    QTest::newRow("empty: under HOME")
        << QStringList{"XDG_DATA_HOME=", "HOME=/h/"} << QStringLiteral("/h/.local/share/kesto");
    QTest::newRow("relative: ignored")
        << QStringList{"XDG_DATA_HOME=share", "HOME=/h"} << QStringLiteral("/h/.local/share/kesto");
    // Without an absolute path in either variable the result is empty; there is no fallback to the
    // current directory.
    QTest::newRow("no home") << QStringList{} << QString();
    QTest::newRow("relative home") << QStringList{"HOME=h"} << QString();
}

void TestCommandLine::desktopDataFolder() {
    QFETCH(QStringList, environment);
    QFETCH(QString, folder);
    QCOMPARE(kesto::DesktopDataFolder(Environment(environment)), folder);
}

// The work folder entered, made first for a desktop start (with what is missing above it).
void TestCommandLine::entersWorkFolder_data() {
    QTest::addColumn<QString>("folder");  // below a fresh temporary folder
    QTest::addColumn<bool>("make");
    QTest::addColumn<bool>("exists");  // before the start
    QTest::newRow("existing folder") << QStringLiteral("work") << false << true;
    // None of the four levels exists yet, so making only the last one would fail.
    QTest::newRow("desktop folder made with its parents")
        << QStringLiteral("home/.local/share/kesto") << true << false;
    QTest::newRow("desktop folder already there") << QStringLiteral("share/kesto") << true << true;
}

void TestCommandLine::entersWorkFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, make);
    QFETCH(bool, exists);

    kesto::test::ScopedWorkDir scope;  // returns to the previous directory afterwards
    const QString path = QDir(scope.path()).filePath(folder);
    if (exists) {
        QVERIFY(QDir().mkpath(path));
        // A marker with a known name. It is looked for later by its bare name, which finds it only
        // if the current directory really is this folder and its contents were kept.
        QVERIFY(QFile(path + QStringLiteral("/ftpalias.dat")).open(QIODevice::WriteOnly));
    }
    // Filled in by hand and not by PlanStart, so a failure here points to EnterWorkFolder alone.
    StartPlan plan;
    plan.run = true;
    plan.workFolder = path;
    plan.makeWorkFolder = make;
    // An empty string means success; otherwise the returned text is the message, as the refused
    // starts below show.
    QCOMPARE(kesto::EnterWorkFolder(plan), QString());
    // Both sides are made canonical, because the temporary folder may be reached through a
    // symbolic link and the two spellings would then differ.
    QCOMPARE(QDir::current().canonicalPath(), QFileInfo(path).canonicalFilePath());
    QCOMPARE(QFileInfo::exists(QStringLiteral("ftpalias.dat")), exists);
    // Permissions are checked only for a folder this call has made, not for one that was there
    // before.
    if (make && !exists) {
        // Its logs hold what servers said: readable by the user alone.
        QCOMPARE(QFileInfo(path).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }
}

void TestCommandLine::workFolderRefused_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("make");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing folder")
        << QStringLiteral("gone") << false
        << QStringLiteral("kesto: cannot work in %1: No such file or directory");
    QTest::newRow("a file, not a folder")
        << QStringLiteral("file") << false
        << QStringLiteral("kesto: cannot work in %1: Not a directory");
    // The parent is a plain file, so the folder cannot be made; the message names the making and
    // not the entering as the step that failed.
    QTest::newRow("desktop folder under a file")
        << QStringLiteral("file/kesto") << true
        << QStringLiteral("kesto: cannot make the folder %1: Not a directory");
}

void TestCommandLine::workFolderRefused() {
    QFETCH(QString, folder);
    QFETCH(bool, make);
    QFETCH(QString, message);

    kesto::test::ScopedWorkDir scope;
    // Opening for writing creates the empty file that the rows run into. The bare name puts it
    // into the scope's folder, where the plan's full path then finds it.
    QVERIFY(QFile(QStringLiteral("file")).open(QIODevice::WriteOnly));
    const QString before = QDir::currentPath();
    StartPlan plan;
    plan.run = true;
    plan.workFolder = QDir(scope.path()).filePath(folder);
    plan.makeWorkFolder = make;
    // The message carries the full path from the plan, not the short name from the row.
    QCOMPARE(kesto::EnterWorkFolder(plan), message.arg(plan.workFolder));
    // A refused start must leave no trace: the current directory is the same as before, and the
    // next check finds no new entry beside the file.
    QCOMPARE(QDir::currentPath(), before);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("file")});
}

// Needs no display itself: a core application is enough, because these tests open no window.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
