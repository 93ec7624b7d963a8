/*
 * Shows a modal message or a yes/no question, handing it to a process-wide replacement handler
 * when one is set and running a real QMessageBox otherwise.
 */
#include "ui/MessageBox.h"

#include <QMessageBox>

namespace kesto {

namespace {

// The static is built on the first call, so a handler can be set or looked up at any point of
// start-up.
MessageHandler& Messages() {
    static MessageHandler handler;
    return handler;
}

QuestionHandler& Questions() {
    static QuestionHandler handler;
    return handler;
}

int RunBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton standard) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("MORLEN"), text, buttons, parent);
    box.setObjectName(QStringLiteral("MORLEN"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(standard);
    return box.exec();
}

}  // namespace

void ShowMorlenMessage(QWidget* parent, const QString& text) {
    if (Messages()) {
        Messages()(parent, text);
        return;
    }
    RunBox(parent, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskMorlenQuestion(QWidget* parent, const QString& text) {
    if (Questions()) {
        return Questions()(parent, text);
    }
    // Escape and the close box count as No here, since Qt takes the sole No button as the escape
    // button.
    return RunBox(parent, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void SetMessageHandler(MessageHandler handler) {
    Messages() = std::move(handler);
}

void SetQuestionHandler(QuestionHandler handler) {
    Questions() = std::move(handler);
}

}  // namespace kesto
