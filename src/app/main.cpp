#include <sys/resource.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QIcon>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/CommandLine.h"
#include "app/Program.h"
#include "app/WorkFolderLock.h"
#include "ui/MessageBox.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
    if (!text.isEmpty()) {
        std::fputs(text.toLocal8Bit().constData(), stream);
        std::fflush(stream);
    }
}

// The icon in every size the desktop may ask for, drawn for each (a scaled one blurs).
QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// While the window system is opened: a display that cannot be reached makes Qt say so in several
// warnings and then abort; the user reads one line instead, with the first reason Qt gave.
QByteArray g_platformTrouble;

void OpeningDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool platform =
        context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa");
    if (type == QtFatalMsg) {
        const QByteArray why = g_platformTrouble.isEmpty()
                                   ? text.section(QLatin1Char('\n'), 0, 0).toLocal8Bit()
                                   : g_platformTrouble;
        std::fprintf(stderr, "kesto: cannot show the window: %s\n", why.constData());
        std::fflush(stderr);
        std::_Exit(kesto::StartFailedExitCode);
    }
    if (platform) {
        // The first warning names the cause ("could not connect to display :1"); what follows
        // is Qt's account of its plugins.
        if (g_platformTrouble.isEmpty() && type != QtDebugMsg && type != QtInfoMsg) {
            g_platformTrouble = text.toLocal8Bit();
        }
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    // A core file would hold the passwords of the sites used in the run, in the clear: the
    // process never writes one, whatever limit it was started with.
    const rlimit noCore{0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);
    // The command line is read before Qt sees it: help, version and errors need no display and
    // write no file, and Qt's own options are not this program's.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const kesto::StartPlan plan =
        kesto::PlanStart(arguments, QProcessEnvironment::systemEnvironment());
    Print(stdout, plan.output);
    Print(stderr, plan.errors);
    if (!plan.run) {
        return plan.exitCode;
    }
    // The work files and the hotlist are opened relative to the current directory, so it is set
    // before the window is built.
    const QString failed = kesto::EnterWorkFolder(plan);
    if (!failed.isEmpty()) {
        Print(stderr, failed + QLatin1Char('\n'));
        return kesto::StartFailedExitCode;
    }

    int qtArgc = 1;
    const QtMessageHandler previous = qInstallMessageHandler(OpeningDisplay);
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("KESTO"));
    QApplication::setApplicationVersion(QStringLiteral(KESTO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kesto"));
    QApplication::setWindowIcon(ProgramIcon());
    // Held until the process ends: before the first work file is touched, a KESTO already
    // working in this folder keeps this one out.
    kesto::WorkFolderLock lock;
    std::unique_ptr<kesto::Program> program;
    int status = 0;
    switch (lock.Take()) {
        case kesto::WorkFolderLock::Result::Held:
            break;
        case kesto::WorkFolderLock::Result::InUse: {
            const QString text = kesto::FolderInUseText(
                QDir::toNativeSeparators(QDir::currentPath()), lock.holder());
            Print(stderr, QStringLiteral("kesto: ") + text + QLatin1Char('\n'));
            if (!plan.desktop) {
                return kesto::StartFailedExitCode;
            }
            // Said in a window too; the program ends once it is closed (the last window).
            kesto::ShowMorlenMessage(nullptr, text);
            status = kesto::StartFailedExitCode;
            break;
        }
        case kesto::WorkFolderLock::Result::Failed:
            // A file system without locks: the program runs as it always did, unguarded.
            Print(stderr,
                  QStringLiteral("kesto: %1 cannot be locked (%2); a second KESTO started in it "
                                 "would not be kept out.\n")
                      .arg(kesto::VisibleName(QDir::toNativeSeparators(QDir::currentPath())),
                           lock.why()));
            break;
    }
    if (status == 0) {
        kesto::ProgramStart start;
        start.desktop = plan.desktop;
        program = std::make_unique<kesto::Program>(kesto::CredentialStore::Options{}, start);
        program->WatchSignals();
        program->StartUp();
        program->form().show();
    }
    const int ran = app.exec();
    // The program goes before the application does.
    program.reset();
    return status != 0 ? status : ran;
}
