#include <sys/resource.h>

#include <QApplication>
#include <QIcon>

#include "app/Program.h"

int main(int argc, char** argv) {
    // A core file would hold the passwords of the sites used in the run, in the clear: the
    // process never writes one, whatever limit it was started with.
    const rlimit noCore{0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KESTO"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kesto.png")));
    kesto::Program program;
    program.WatchSignals();
    program.StartUp();
    program.form().show();
    return app.exec();
}
