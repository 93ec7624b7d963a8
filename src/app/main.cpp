#include <QApplication>
#include <QIcon>

#include "app/Program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KESTO"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kesto.png")));
    kesto::Program program;
    program.WatchSignals();
    program.StartUp();
    program.form().show();
    return app.exec();
}
