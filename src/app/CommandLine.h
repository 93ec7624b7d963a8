#pragma once

// What the program does with its command line and its environment, decided before any window
// system is touched: `--help` and `--version` print and end, a wrong option ends with the usage
// line, a start without a display ends with one line saying so, and a start names the folder the
// program works in (its work files and hotlist live there, and the local lists start there).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kesto {

struct StartPlan {
    // False: print the texts and end with exitCode, without a window.
    bool run = false;
    int exitCode = 0;
    QString output;  // for standard output
    QString errors;  // for standard error
    // The folder to work in; empty keeps the current directory (a start from a shell).
    QString workFolder;
    // The desktop start's own data folder is made when it does not exist yet.
    bool makeWorkFolder = false;
    // Started from the desktop (--desktop): the local lists open among the user's files, and what
    // the start has to say is shown in a window too, as nobody reads its standard error.
    bool desktop = false;
};

// Exit codes of a start that does not run.
constexpr int UsageExitCode = 2;
constexpr int StartFailedExitCode = 1;

// The option the desktop entry starts the program with.
inline constexpr char DesktopOption[] = "desktop";

// The arguments include the program's own name first, as main receives them.
StartPlan PlanStart(const QStringList& arguments, const QProcessEnvironment& environment);

// The desktop start's data folder: $XDG_DATA_HOME/kesto, or ~/.local/share/kesto when
// XDG_DATA_HOME is unset, empty or relative (a relative one is invalid and ignored). Empty when
// neither it nor HOME gives an absolute folder.
QString DesktopDataFolder(const QProcessEnvironment& environment);

// Makes the plan's work folder when asked to and makes it the current directory. Returns the
// line to show when that fails, else an empty text.
QString EnterWorkFolder(const StartPlan& plan);

}  // namespace kesto
