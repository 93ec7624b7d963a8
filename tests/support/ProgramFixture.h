#pragma once

// The whole program for the window tests, as main builds it: one Program (session, main window,
// engine) in a fresh working folder, with real widgets on the offscreen platform. The folder
// exists before the program does, so a test can lay out its files (a hotlist, local files, a
// directory in the log's place) and then build. The program's end is counted instead of quitting
// the test, and the message boxes, questions and name prompts are recorded instead of waiting
// for a click (from the fixture's construction to its end, so a notice of the start-up is seen
// too).

#include <QByteArray>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/Program.h"
#include "support/TestSupport.h"

class QAbstractItemView;

namespace kesto::test {

class ProgramFixture {
  public:
    ProgramFixture();
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    // Builds the program and runs its start-up. A program built before goes first, as when the
    // user starts it again.
    void build();
    // The program goes, as when its process ends.
    void drop() { program.reset(); }
    // Shows the main window and waits until it is active; false when it never is.
    [[nodiscard]] bool showActive();
    // Lets the events run until every operation the window's commands started has ended (they
    // run on their own from the command on); false when one still runs after kEventWaitMs.
    bool settle();

    Program& p() { return *program; }
    MainForm& form() { return program->form(); }
    MainControls& c() { return program->controls(); }
    Session& s() { return program->session(); }
    Engine& engine() { return program->engine(); }
    // The session connection's own state.
    ConnectionState& conn() { return program->engine().connection.state; }

    [[nodiscard]] QString path(const QString& name) const { return dir.file(name); }
    // Writes a file of the working folder; false when it cannot be written.
    [[nodiscard]] bool touch(const QString& name, const QByteArray& content = "x") const;

    ScopedWorkDir dir;
    // How the program is started (a desktop start, say); the next build() takes it.
    ProgramStart start;
    std::unique_ptr<Program> program;
    int ended = 0;           // how often the program ended (EXIT, the close box)
    QStringList messages;    // every message box's text, in order
    QStringList questions;   // every question's text
    bool answerYes = false;  // what a question is answered
    // Every question with answers beyond yes and no, and what the next ones answer (in order);
    // the others answer Yes, as a user who goes on.
    QStringList choices;
    QList<Answer> choiceAnswers;
    Answer choiceAnswer = Answer::Yes;

    // Every question on a file that is there already (its text joins `questions` too), and what
    // the next ones answer; the others answer as `answerYes` would have meant.
    QVector<ExistingFileQuestion> existingQuestions;
    QList<ExistingFileDecision> existingAnswers;

    // Every name the window asked for, by its prompt, and what each prompt is answered
    // (nullopt: the user cancels).
    QStringList prompts;
    std::optional<QString> nameAnswer;
};

// The site (host text "127.0.0.1:port", user "user", password "pass") in the hotlist, the
// program built and shown, and the site chosen from the CONNECTION menu; true once the session
// is open without a message.
[[nodiscard]] bool ConnectThroughMenu(ProgramFixture& f, const QString& host);

// Lets the events run until every operation the window's commands started on the engine has
// ended; false when one still runs after kEventWaitMs.
bool Settle(Engine& engine);
// Lets the events run until no modal window is open any more (a dialog the test answered has
// done its work and closed); false when one still is after kEventWaitMs.
bool NoModalWindow();

// A list of the window as the user reads it: every row's text, top to bottom.
[[nodiscard]] QStringList ItemTexts(const QAbstractItemView* list);
// The first row whose text starts with `text`; invalid when there is none.
[[nodiscard]] QModelIndex RowStartingWith(const QAbstractItemView* list, const QString& text);
// The row's entry's whole name, as a remote list keeps it beside its item text.
[[nodiscard]] QString WholeNameAt(const QModelIndex& row);
// Adds the row to the list's selection, as a Ctrl+click does.
void SelectRow(QAbstractItemView* list, const QModelIndex& row);
// Makes the row the current one and presses Enter on the list: the keyboard's double click.
void ActivateRow(QAbstractItemView* list, const QModelIndex& row);
// Adds the file of this name to LocalFiles' selection, as a Ctrl+click does; false when the list
// does not show it.
[[nodiscard]] bool SelectLocalFile(QAbstractItemView* list, const QString& name);

}  // namespace kesto::test
