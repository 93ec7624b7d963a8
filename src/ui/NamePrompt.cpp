/*
 * Asks the user for one line of text and passes it to a callback, through a replaceable handler or
 * a non-blocking input dialog that deletes itself once closed. With a handler installed the
 * callback runs before AskName returns; with the dialog it runs when the dialog finishes.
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

void AskName(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
             std::function<void(std::optional<QString>)> answer) {
    if (Prompts()) {
        answer(Prompts()(parent, prompt, initial));
        return;
    }
    auto* dialog = new QInputDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("NamePrompt"));
    dialog->setWindowTitle(title);
    // Must come before the loop below, which reaches only the labels that exist by then.
    dialog->setLabelText(prompt);
    // The prompt may quote a name the server sent: never markup.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    dialog->setTextValue(initial);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
            // Accepting an empty field gives an empty string, not nullopt, so the callback has to
            // tell the two apart.
            answer(result == QDialog::Accepted ? std::optional<QString>(dialog->textValue())
                                               : std::nullopt);
        });
    dialog->open();
}

void SetNamePromptHandler(NamePromptHandler handler) {
    Prompts() = std::move(handler);
}

}  // namespace kesto
