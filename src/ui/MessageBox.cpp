#include "ui/MessageBox.h"

#include <QMessageBox>

namespace kesto {

void ShowMorlenMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("MORLEN"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MORLEN"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace kesto
