#pragma once

// The program's messages: a box titled "MORLEN" with the text and one OK button, the same box
// with Yes and No for a question, and with the answers a question offers beyond those (Yes to
// All, No to All). Each box is modal to the user but opened without waiting for it: the call
// returns at once, and a question's answer comes later to its callback. Boxes that come while
// one is shown wait for it and follow one after another.

#include <QList>
#include <QString>
#include <functional>

#include "core/EngineView.h"

class QDialog;
class QWidget;

namespace kesto {

// Shows the text as plain text (server text never turns into markup).
void ShowMorlenMessage(QWidget* parent, const QString& text);

// Asks a question as plain text; `answer` gets true when the user answers Yes. No is the default
// answer.
void AskMorlenQuestion(QWidget* parent, const QString& text, std::function<void(bool)> answer);

// Asks whether to go on with something that cuts work short: Yes or Cancel, and Cancel is the
// default answer. Tests answer it as any Yes/No question.
void AskMorlenToCut(QWidget* parent, const QString& text, std::function<void(bool)> answer);

// Asks a question with the given answers as buttons; No (or No to All) is the default answer.
void AskMorlenChoice(QWidget* parent, const QString& text, const QList<Answer>& answers,
                     std::function<void(Answer)> answer);

// Opens a question window of its own in turn with the boxes, once none is shown: `make` builds
// it (it hears its own answer; it is deleted once closed), `unshown` answers for it when its
// parent went before it could be shown.
void OpenInTurn(QWidget* parent, std::function<QDialog*(QWidget* parent)> make,
                std::function<void()> unshown);

// The boxes shown or waiting to be (0 when none is).
[[nodiscard]] int MorlenBoxesPending();

// Replace how the boxes are shown, for the whole process: tests record the texts and answer at
// once instead of waiting for a click (messages can come while the main window is being built,
// before a test could reach the engine's hooks). An empty handler restores the box.
using MessageHandler = std::function<void(QWidget* parent, const QString& text)>;
using QuestionHandler = std::function<bool(QWidget* parent, const QString& text)>;
using ChoiceHandler =
    std::function<Answer(QWidget* parent, const QString& text, const QList<Answer>& answers)>;
void SetMessageHandler(MessageHandler handler);
void SetQuestionHandler(QuestionHandler handler);
void SetChoiceHandler(ChoiceHandler handler);

}  // namespace kesto
