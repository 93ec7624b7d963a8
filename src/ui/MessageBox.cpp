/*
 * Runs message and question boxes one at a time and hands each answer to a callback. A message,
 * question or choice goes to its installed handler if there is one, which is called before the
 * function returns; otherwise it joins a process-wide queue that ShowNext works off. ShowNext
 * opens the front entry without blocking, and the destruction of that dialog schedules the next
 * call to it. The queue and the pointer to the shown dialog are statics without a lock, so calls
 * belong on the GUI thread.
 */
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <deque>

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
    // A value that matches no case above becomes No, the button that refuses.
    return QMessageBox::No;
}

// A box to show: what it says, its buttons, and who hears which one was pressed. Or a dialog of
// its own (`make`), which hears its answer itself, and `unshown` when its window went first.
struct Box {
    // Turns null by itself if the window is destroyed while the box waits. `parented` remembers
    // that there was a window, since a null pointer alone could also mean a box asked for without
    // one.
    QPointer<QWidget> parent;
    bool parented = false;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton standard = QMessageBox::Ok;
    std::function<void(QMessageBox::StandardButton)> chosen;
    std::function<QDialog*(QWidget*)> make;
    std::function<void()> unshown;
};

std::deque<Box>& Waiting() {
    static std::deque<Box> boxes;
    return boxes;
}

void ShowNext();

// A QPointer, so it clears itself when the dialog is destroyed along with its parent; a plain
// pointer would then block the queue for good.
QPointer<QDialog>& Shown() {
    static QPointer<QDialog> box;
    return box;
}

// The next box once this one has gone (closed, or gone with its window unanswered).
void ShowNextOnceGone(QDialog* box) {
    QObject::connect(box, &QObject::destroyed, qApp, [] {
        // Queued so that ShowNext runs from the event loop after the destructor, perhaps that of
        // the whole parent window, has finished, and not in the middle of it.
        QMetaObject::invokeMethod(
            qApp, [] { ShowNext(); }, Qt::QueuedConnection);
    });
}

void ShowNext() {
    // Opening a dialog sets Shown() and so ends the loop, while an entry whose window has gone is
    // answered and passed over. With two such entries ahead of a live one, a single call answers
    // both and opens the third.
    while (!Shown() && !Waiting().empty()) {
        // Taken off the queue before a callback runs, since the callback may ask for another box
        // and re-enter ShowNext.
        Box next = std::move(Waiting().front());
        Waiting().pop_front();
        if (next.parented && !next.parent) {
            // Its window has gone: the question gets the answer a hurried Enter gives.
            if (next.chosen) {
                next.chosen(next.standard);
            }
            if (next.unshown) {
                next.unshown();
            }
            continue;
        }
        if (next.make) {
            // The result is used at once, so `make` must return a dialog and not null.
            QDialog* dialog = next.make(next.parent);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::ApplicationModal);
            ShowNextOnceGone(dialog);
            // Set before open(), so that a box asked for while this one opens waits its turn.
            // Nothing here resets it when the dialog finishes: it clears when the dialog is
            // deleted.
            Shown() = dialog;
            dialog->open();
            continue;
        }
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("MORLEN"), next.text,
                                    next.buttons, next.parent);
        box->setObjectName(QStringLiteral("MORLEN"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::ApplicationModal);
        box->setDefaultButton(next.standard);
        // Escape and the close box answer as Enter does: never the answer that destroys.
        box->setEscapeButton(next.standard);
        QObject::connect(box, &QDialog::finished, box,
                         [box, standard = next.standard, chosen = std::move(next.chosen)] {
                             QAbstractButton* clicked = box->clickedButton();
                             const QMessageBox::StandardButton button =
                                 clicked != nullptr ? box->standardButton(clicked)
                                                    : QMessageBox::NoButton;
                             // Cleared before the callback, so a box asked for from inside it need
                             // not wait for this one's deletion. The ShowNext that follows the
                             // deletion then finds a newer box shown and does nothing.
                             Shown() = nullptr;
                             if (chosen) {
                                 // With no clicked button to go by, the default button stands for
                                 // the answer.
                                 chosen(button == QMessageBox::NoButton ? standard : button);
                             }
                         });
        ShowNextOnceGone(box);
        Shown() = box;
        box->open();
    }
}

void Open(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
          QMessageBox::StandardButton standard,
          std::function<void(QMessageBox::StandardButton)> chosen) {
    Waiting().push_back(
        {parent, parent != nullptr, text, buttons, standard, std::move(chosen), {}, {}});
    ShowNext();
}

}  // namespace

void ShowMorlenMessage(QWidget* parent, const QString& text) {
    if (Messages()) {
        Messages()(parent, text);
        return;
    }
    Open(parent, text, QMessageBox::Ok, QMessageBox::Ok, {});
}

namespace {

// A question whose only yes is Yes; `safe` is the other button, and the default.
void AskYes(QWidget* parent, const QString& text, QMessageBox::StandardButton safe,
            std::function<void(bool)> answer) {
    // The handler isn't told which button is the safe one, so No and Cancel questions look the
    // same to it. Its answer reaches the callback before this function returns.
    if (Questions()) {
        answer(Questions()(parent, text));
        return;
    }
    Open(parent, text, QMessageBox::Yes | safe, safe,
         [answer = std::move(answer)](QMessageBox::StandardButton b) {
             answer(b == QMessageBox::Yes);
         });
}

}  // namespace

void AskMorlenQuestion(QWidget* parent, const QString& text, std::function<void(bool)> answer) {
    AskYes(parent, text, QMessageBox::No, std::move(answer));
}

void AskMorlenToCut(QWidget* parent, const QString& text, std::function<void(bool)> answer) {
    AskYes(parent, text, QMessageBox::Cancel, std::move(answer));
}

void AskMorlenChoice(QWidget* parent, const QString& text, const QList<Answer>& answers,
                     std::function<void(Answer)> answer) {
    if (Choices()) {
        answer(Choices()(parent, text, answers));
        return;
    }
    QMessageBox::StandardButtons buttons;
    for (const Answer a : answers) {
        buttons |= ButtonOf(a);
    }
    // The safe answer is the one a hurried Enter gives; closing the box gives it too.
    const Answer safe = answers.contains(Answer::No) ? Answer::No : Answer::NoToAll;
    Open(parent, text, buttons, ButtonOf(safe),
         [answers, safe, answer = std::move(answer)](QMessageBox::StandardButton b) {
             // Turns the button back into the offered answer it was made from; a button that
             // matches none counts as the safe answer.
             for (const Answer a : answers) {
                 if (b == ButtonOf(a)) {
                     answer(a);
                     return;
                 }
             }
             answer(safe);
         });
}

void OpenInTurn(QWidget* parent, std::function<QDialog*(QWidget*)> make,
                std::function<void()> unshown) {
    Box box;
    box.parent = parent;
    box.parented = parent != nullptr;
    box.make = std::move(make);
    box.unshown = std::move(unshown);
    Waiting().push_back(std::move(box));
    ShowNext();
}

int MorlenBoxesPending() {
    // A box being answered is no longer counted while its callback runs, because Shown() is
    // cleared first.
    return int(Waiting().size()) + (Shown() ? 1 : 0);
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
