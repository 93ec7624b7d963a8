#pragma once

// The one line the program asks the user to type: the name of a new remote folder, the new name
// of a remote entry. Tests replace how it is asked, as they do for the message boxes.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kesto {

// Asks for a name, the text field holding `initial`: modal to the user, opened without waiting.
// `answer` gets the name, or nullopt when the user cancels.
void AskName(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
             std::function<void(std::optional<QString>)> answer);

// Replaces how names are asked, for the whole process; an empty handler restores the dialog.
using NamePromptHandler = std::function<std::optional<QString>(
    QWidget* parent, const QString& prompt, const QString& initial)>;
void SetNamePromptHandler(NamePromptHandler handler);

}  // namespace kesto
