#pragma once

// The program's messages: a modal box titled "MORLEN" with the text and one OK button, and the
// same box with Yes and No for the one question the program asks (replacing a local file).

#include <QString>
#include <functional>

class QWidget;

namespace kesto {

// Shows the text as plain text (server text never turns into markup) and returns when the user
// has confirmed it.
void ShowMorlenMessage(QWidget* parent, const QString& text);

// Asks a question as plain text; true when the user answers Yes. No is the default answer.
[[nodiscard]] bool AskMorlenQuestion(QWidget* parent, const QString& text);

// Replace how the two boxes are shown, for the whole process: tests record the texts instead of
// waiting for a click (messages can come while the main window is being built, before a test
// could reach the engine's hooks). An empty handler restores the box.
using MessageHandler = std::function<void(QWidget* parent, const QString& text)>;
using QuestionHandler = std::function<bool(QWidget* parent, const QString& text)>;
void SetMessageHandler(MessageHandler handler);
void SetQuestionHandler(QuestionHandler handler);

}  // namespace kesto
