// The program itself, started as a user starts it: without a display it prints and ends (and
// writes nothing anywhere), with one it works in the folder the start names.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A user of one's own: a shell's folder, a home and nothing else, all in a temporary folder.
struct User {
    QTemporaryDir root;
    QString shell() const { return root.filePath(QStringLiteral("shell")); }
    QString home() const { return root.filePath(QStringLiteral("home")); }

    User() {
        QDir().mkpath(shell());
        QDir().mkpath(home());
    }

    // The session's variables for this user; a display only when asked for (the offscreen
    // platform, as the tests have no other).
    QProcessEnvironment environment(bool display, const QStringList& extra = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            env.remove(QLatin1String(name));
        }
        env.insert(QStringLiteral("HOME"), home());
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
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
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << QDir(root.path()).relativeFilePath(it.next());
        }
        out.sort();
        return out;
    }
};

QStringList Arguments(const QStringList& row, const User& user) {
    QStringList out;
    for (const QString& a : row) {
        out << QString(a).replace(QStringLiteral("@ROOT"), user.root.path());
    }
    return out;
}

bool HoldsWorkFiles(const QString& folder) {
    const QDir dir(folder);
    return dir.exists(QStringLiteral("FTPLOG.TMP")) && dir.exists(QStringLiteral("ftpalias.dat"));
}

}  // namespace

class TestStart : public QObject {
    Q_OBJECT
  private slots:
    void endsWithoutWindow_data();
    void endsWithoutWindow();
    void worksInItsFolder_data();
    void worksInItsFolder();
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
    const QStringList before = user.everything();
    QProcess kesto;
    kesto.setProcessEnvironment(user.environment(false, environment));
    kesto.setWorkingDirectory(user.shell());
    kesto.start(QStringLiteral(KESTO_BINARY), Arguments(arguments, user));
    QVERIFY(kesto.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(kesto.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(kesto.readAllStandardError());
    QCOMPARE(kesto.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kesto.exitCode(), exitCode);
    QVERIFY2(output.isEmpty() ? out.isEmpty() : out.startsWith(output), qPrintable(out));
    if (errors.isEmpty()) {
        QCOMPARE(err, QString());
    }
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
    QTest::newRow("folder named relative to the shell's")
        << QStringList{"../work"} << QStringList{} << QStringLiteral("work") << false;
    QTest::newRow("desktop start: XDG_DATA_HOME/kesto")
        << QStringList{"--desktop"} << QStringList{"XDG_DATA_HOME=@ROOT/data"}
        << QStringLiteral("data/kesto") << true;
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
    if (!made) {
        QVERIFY(QDir().mkpath(work));
    }
    QProcess kesto;
    kesto.setProcessEnvironment(user.environment(true, environment));
    kesto.setWorkingDirectory(user.shell());
    kesto.start(QStringLiteral(KESTO_BINARY), Arguments(arguments, user));
    QVERIFY(kesto.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(HoldsWorkFiles(work) || kesto.state() == QProcess::NotRunning, 120000);
    QVERIFY2(kesto.state() == QProcess::Running, kesto.readAllStandardError().constData());
    kesto.terminate();
    if (!kesto.waitForFinished(60000)) {
        kesto.kill();
        kesto.waitForFinished();
    }

    if (work != user.shell()) {
        QVERIFY(!QFileInfo::exists(QDir(user.shell()).filePath(QStringLiteral("FTPLOG.TMP"))));
        QVERIFY(!QFileInfo::exists(QDir(user.shell()).filePath(QStringLiteral("ftpalias.dat"))));
    }
    if (made) {
        QCOMPARE(QFileInfo(work).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }
}

QTEST_GUILESS_MAIN(TestStart)
#include "tst_start.moc"
