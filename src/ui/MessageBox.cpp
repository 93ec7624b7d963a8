#include "ui/MessageBox.h"

#include <QMessageBox>

namespace kesto {

namespace {

MessageHandler& Messages() {
    static MessageHandler handler;
    return handler;
}

QuestionHandler& Questions() {
    static QuestionHandler handler;
    return handler;
}

ChoiceHandler& Choices() {
    static ChoiceHandler handler;
    return handler;
}

QMessageBox::StandardButton ButtonOf(Answer answer) {
    switch (answer) {
        case Answer::Yes:
            return QMessageBox::Yes;
        case Answer::YesToAll:
            return QMessageBox::YesToAll;
        case Answer::No:
            return QMessageBox::No;
        case Answer::NoToAll:
            return QMessageBox::NoToAll;
    }
    return QMessageBox::No;
}

int RunBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton standard) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("MORLEN"), text, buttons, parent);
    box.setObjectName(QStringLiteral("MORLEN"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(standard);
    // Escape and the close box answer as Enter does: never the answer that destroys.
    box.setEscapeButton(standard);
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
    return RunBox(parent, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

Answer AskMorlenChoice(QWidget* parent, const QString& text, const QList<Answer>& answers) {
    if (Choices()) {
        return Choices()(parent, text, answers);
    }
    QMessageBox::StandardButtons buttons;
    for (const Answer a : answers) {
        buttons |= ButtonOf(a);
    }
    // The safe answer is the one a hurried Enter gives; closing the box gives it too.
    const Answer safe = answers.contains(Answer::No) ? Answer::No : Answer::NoToAll;
    const int chosen = RunBox(parent, text, buttons, ButtonOf(safe));
    for (const Answer a : answers) {
        if (chosen == ButtonOf(a)) {
            return a;
        }
    }
    return safe;
}

void SetMessageHandler(MessageHandler handler) {
    Messages() = std::move(handler);
}

void SetQuestionHandler(QuestionHandler handler) {
    Questions() = std::move(handler);
}

void SetChoiceHandler(ChoiceHandler handler) {
    Choices() = std::move(handler);
}

}  // namespace kesto
