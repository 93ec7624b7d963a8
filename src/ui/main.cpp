/*
 * Shows one main form and runs the event loop, whose result becomes the exit code.
 */
#include <QApplication>

#include "ui/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KESTO"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kesto.png")));
    kesto::MainForm form;
    form.show();
    return app.exec();
}
