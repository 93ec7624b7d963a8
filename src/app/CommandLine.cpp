/*
 * Turns the command line and environment into a StartPlan, then moves the process into the folder
 * that plan names. PlanStart only decides: it prints nothing, changes no folder and does not exit,
 * but puts the exit code and texts into the plan. EnterWorkFolder acts on a plan afterwards,
 * making the folders first if asked. An empty workFolder means staying in the current directory,
 * so PlanStart must turn away every case where an empty name would stand for something else.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "rules/LocalName.h"

#ifndef KESTO_VERSION
#error "KESTO_VERSION must be defined by the build"
#endif

namespace kesto {

namespace {

const QString kProgram = QStringLiteral("kesto");

// A variable set to an empty text counts as not set.
bool IsSet(const QProcessEnvironment& environment, const char* name) {
    return !environment.value(QLatin1String(name)).isEmpty();
}

// Qt's help text names the program by the running application, or by a placeholder before
// there is one; the usage line here always names the program as it is typed.
QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const qsizetype options = text.indexOf(QLatin1String(" [options]"));
    // Replaces only what stands before " [options]" on the first line: "Usage: ./bin/kesto
    // [options] [DIR]" becomes "Usage: kesto [options] [DIR]". Without that marker on the first
    // line the text stays as Qt wrote it.
    if (options > 0 && (lineEnd < 0 || options < lineEnd)) {
        text.replace(0, options, QStringLiteral("Usage: ") + kProgram);
    }
    return text;
}

// With no line break indexOf gives -1, and left(-1) returns the whole text.
QString UsageLine(const QString& help) {
    return help.left(help.indexOf(QLatin1Char('\n')));
}

// Makes the folder and every missing folder above it, each for the user alone (it holds the
// hotlist and the logs of the server's replies); errno says why when false.
bool MakeFolders(const QByteArray& path) {
    // The search starts at 1 so that the leading slash of an absolute path does not give an empty
    // first part. "/a/b" makes "/a", then "/a/b". EEXIST is no failure, and a folder that already
    // exists keeps its permissions.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash < 0) {
            return true;
        }
    }
}

// Leaves run untouched; PlanStart sets it only for a plan that goes on to start.
StartPlan Ends(int exitCode, const QString& output, const QString& errors) {
    StartPlan plan;
    plan.exitCode = exitCode;
    plan.output = output;
    plan.errors = errors;
    return plan;
}

// The three texts go into one arg() call, so a "%1" typed by the user and quoted in the reason is
// not replaced in turn.
StartPlan UsageError(const QString& why, const QString& help) {
    return Ends(UsageExitCode, QString(),
                QStringLiteral("%1: %2\n%3\nTry '%1 --help' for more.\n")
                    .arg(kProgram, why, UsageLine(help)));
}

}  // namespace

// A relative or empty XDG_DATA_HOME is passed over for HOME; the result is empty when neither is
// absolute. cleanPath removes doubled slashes, so "/data/" gives "/data/kesto".
QString DesktopDataFolder(const QProcessEnvironment& environment) {
    QString base = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (!QDir::isAbsolutePath(base)) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (!QDir::isAbsolutePath(home)) {
            return QString();
        }
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QLatin1Char('/') + kProgram);
}

StartPlan PlanStart(const QStringList& arguments, const QProcessEnvironment& environment) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("KESTO, an FTP client: a hotlist of sites, the remote and the local\n"
                       "folders side by side, downloads and uploads."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption desktop(
        QLatin1String(DesktopOption),
        QStringLiteral("Work in the program's own data folder, $XDG_DATA_HOME/kesto "
                       "(~/.local/share/kesto), made on the first start; the desktop entry "
                       "starts it so."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(desktop);
    parser.addPositionalArgument(
        QStringLiteral("DIR"),
        QStringLiteral("The folder to work in: the work files (*.TMP) and the hotlist "
                       "(ftpalias.dat) are kept there, and the local lists start there. "
                       "Without it, the current directory."),
        QStringLiteral("[DIR]"));

    // Taken once all options are added, since the text lists only those the parser knows by then.
    const QString helpText = HelpText(parser);
    if (!parser.parse(arguments)) {
        return UsageError(parser.errorText(), helpText);
    }
    // Help and version come before the folder and display checks, so they also work without a
    // display.
    if (parser.isSet(help)) {
        return Ends(0, helpText, QString());
    }
    if (parser.isSet(version)) {
        return Ends(0, QStringLiteral("KESTO %1\n").arg(QLatin1String(KESTO_VERSION)), QString());
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        return UsageError(QStringLiteral("one folder to work in, not %1.").arg(folders.size()),
                          helpText);
    }
    // An empty argument, such as a quoted shell variable that is unset, would otherwise pass for
    // "stay in the current directory".
    if (!folders.isEmpty() && folders.first().isEmpty()) {
        return UsageError(QStringLiteral("the folder to work in has an empty name."), helpText);
    }
    if (parser.isSet(desktop) && !folders.isEmpty()) {
        return UsageError(QStringLiteral("--%1 and a folder to work in exclude each other.")
                              .arg(QLatin1String(DesktopOption)),
                          helpText);
    }

    // Qt would abort in its platform plugin with several lines about it; one line says why.
    if (!IsSet(environment, "DISPLAY") && !IsSet(environment, "WAYLAND_DISPLAY") &&
        !IsSet(environment, "QT_QPA_PLATFORM")) {
        return Ends(StartFailedExitCode, QString(),
                    QStringLiteral("%1: no display to show the window on (neither DISPLAY nor "
                                   "WAYLAND_DISPLAY is set); start it in a desktop session or "
                                   "under xvfb-run.\n")
                        .arg(kProgram));
    }

    StartPlan plan;
    plan.run = true;
    if (parser.isSet(desktop)) {
        plan.workFolder = DesktopDataFolder(environment);
        plan.makeWorkFolder = true;
        plan.desktop = true;
        // Must end here, because EnterWorkFolder would take the empty name as the current
        // directory and report success.
        if (plan.workFolder.isEmpty()) {
            return Ends(StartFailedExitCode, QString(),
                        QStringLiteral("%1: no data folder for a desktop start (neither "
                                       "XDG_DATA_HOME nor HOME is an absolute path).\n")
                            .arg(kProgram));
        }
    } else if (!folders.isEmpty()) {
        plan.workFolder = folders.first();
    }
    return plan;
}

// Gives an empty text on success, otherwise the message to show. Relative paths used after a
// successful call resolve against the new folder.
QString EnterWorkFolder(const StartPlan& plan) {
    if (plan.workFolder.isEmpty()) {
        return QString();
    }
    const QByteArray path = QFile::encodeName(plan.workFolder);
    // The error number is passed in as a value, read before the message is built, because the
    // calls that build it may change errno.
    const auto failed = [&plan](const char* what, int error) {
        return QStringLiteral("%1: cannot %2 %3: %4")
            .arg(kProgram, QLatin1String(what), VisibleName(plan.workFolder),
                 QString::fromLocal8Bit(std::strerror(error)));
    };
    if (plan.makeWorkFolder && !MakeFolders(path)) {
        return failed("make the folder", errno);
    }
    if (::chdir(path.constData()) != 0) {
        return failed("work in", errno);
    }
    return QString();
}

}  // namespace kesto
