/*
 * Asks for one line of text, through a process-wide replacement handler when one is set and
 * otherwise through a modal QInputDialog.
 */
#include "ui/NamePrompt.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

namespace kesto {

namespace {

NamePromptHandler& Prompts() {
    static NamePromptHandler handler;
    return handler;
}

}  // namespace

std::optional<QString> AskName(QWidget* parent, const QString& title, const QString& prompt,
                               const QString& initial) {
    if (Prompts()) {
        return Prompts()(parent, prompt, initial);
    }
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("NamePrompt"));
    dialog.setWindowTitle(title);
    // Must come before the loop below: QInputDialog creates its label here, and the loop can only
    // reach labels that exist.
    dialog.setLabelText(prompt);
    // The prompt may quote a name the server sent: never markup.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    dialog.setTextValue(initial);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Only a cancelled dialog gives nullopt; accepting an empty field returns an empty string.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue();
}

void SetNamePromptHandler(NamePromptHandler handler) {
    Prompts() = std::move(handler);
}

}  // namespace kesto
