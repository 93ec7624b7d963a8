/*
 * Runs the real program inside a test, with its dialogs replaced by recorders that answer at once.
 * The constructor installs those handlers before build() creates a Program, and the destructor
 * removes them after the Program is gone. The free functions play the user: they connect through
 * the menu, find rows through the list's model, select and activate them. Waiting is done by
 * running the event loop, bounded by kEventWaitMs in Settle() and NoModalWindow().
 */
#include "support/ProgramFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "ui/ExistingFileForm.h"
#include "ui/LocalFileModel.h"
#include "ui/MessageBox.h"
#include "ui/NamePrompt.h"
#include "ui/RemoteListModel.h"

namespace kesto::test {

// The handlers capture `this` and write into the public lists, so the fixture must outlive every
// dialog call. The lists are never cleared here, not even by build().
ProgramFixture::ProgramFixture() {
    SetMessageHandler([this](QWidget*, const QString& text) { messages << text; });
    SetQuestionHandler([this](QWidget*, const QString& text) {
        questions << text;
        return answerYes;
    });
    SetChoiceHandler([this](QWidget*, const QString& text, const QList<Answer>&) {
        choices << text;
        // Queued answers are used up in order: with one queued, the first question takes it and
        // the second gets choiceAnswer.
        return choiceAnswers.isEmpty() ? choiceAnswer : choiceAnswers.takeFirst();
    });
    SetExistingFileHandler([this](QWidget*, const ExistingFileQuestion& question) {
        questions << question.text;
        existingQuestions << question;
        if (!existingAnswers.isEmpty()) {
            return existingAnswers.takeFirst();
        }
        // As a Yes/No question would have meant: Yes resumes where it may, otherwise
        // overwrites; No skips.
        if (!answerYes) {
            return ExistingFileDecision{};
        }
        return ExistingFileDecision{
            question.resumable ? ExistingAction::Resume : ExistingAction::Overwrite, QString(),
            false};
    });
    // The same nameAnswer serves each prompt until the test changes it.
    SetNamePromptHandler([this](QWidget*, const QString& prompt, const QString&) {
        prompts << prompt;
        return nameAnswer;
    });
}

// The program goes first, so anything it reports on its way out still reaches the recorders.
// Handlers left in place would point at a destroyed fixture.
ProgramFixture::~ProgramFixture() {
    program.reset();
    SetMessageHandler({});
    SetQuestionHandler({});
    SetChoiceHandler({});
    SetExistingFileHandler({});
    SetNamePromptHandler({});
}

void ProgramFixture::build() {
    // Without this reset the old program would live until the new one was constructed, and two
    // would share the working folder.
    program.reset();
    program = std::make_unique<Program>(CredentialStore::Options{}, start);
    // Set before StartUp(), so that an end during the start-up is counted too.
    program->EndProgram = [this] { ++ended; };
    program->StartUp();
}

bool ProgramFixture::showActive() {
    form().show();
    return QTest::qWaitForWindowActive(&form());
}

bool ProgramFixture::settle() {
    return !program || Settle(engine());
}

bool ConnectThroughMenu(ProgramFixture& f, const QString& host) {
    const QByteArray hotlist =
        "1\r\n\"site\"\r\n\"" + host.toUtf8() + "\"\r\n\"user\"\r\n\"\"\r\n\"/\"\r\n";
    // The hotlist has to be in the folder before build(), and the SiteCount() check below confirms
    // that it was read as one site.
    if (!f.touch(QStringLiteral("ftpalias.dat"), hotlist)) {
        return false;
    }
    f.build();
    if (!f.showActive() || f.s().SiteCount() != 1) {
        return false;
    }
    // The password is put straight into the table, so it must be there before the menu action
    // triggers the connection.
    f.s().SiteTable[0].password = QStringLiteral("pass");
    f.s().SiteTable[0].passwordPending = false;
    f.c().FTPSite.at(1)->trigger();
    // Messages recorded before this call also make the result false.
    return f.settle() && f.c().RemoteHostName->text() == host && f.messages.isEmpty();
}

bool Settle(Engine& engine) {
    // When the engine is idle there may be no further settled signal, and the loop would sit until
    // the timeout.
    if (!engine.Busy()) {
        return true;
    }
    QEventLoop loop;
    QObject::connect(&engine, &Engine::settled, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer that fires after this function has
    // returned does nothing.
    QTimer::singleShot(kEventWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Either the signal or the timer may have ended the loop; asking again tells which.
    return !engine.Busy();
}

bool NoModalWindow() {
    return QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; },
                           kEventWaitMs);
}

// An existing file is replaced, and a missing parent folder makes this fail.
bool ProgramFixture::touch(const QString& name, const QByteArray& content) const {
    QFile f(path(name));
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QStringList ItemTexts(const QAbstractItemView* list) {
    QStringList texts;
    const QAbstractItemModel* model = list->model();
    // Rows are counted under the view's root index, so a model that holds a tree gives only the
    // level on show.
    for (int i = 0; model != nullptr && i < model->rowCount(list->rootIndex()); ++i) {
        texts << model->index(i, 0, list->rootIndex()).data().toString();
    }
    return texts;
}

// A prefix can match too much: "big" also finds "bigger.txt" if that row comes first.
QModelIndex RowStartingWith(const QAbstractItemView* list, const QString& text) {
    const QAbstractItemModel* model = list->model();
    for (int i = 0; model != nullptr && i < model->rowCount(list->rootIndex()); ++i) {
        const QModelIndex row = model->index(i, 0, list->rootIndex());
        if (row.data().toString().startsWith(text)) {
            return row;
        }
    }
    return {};
}

QString WholeNameAt(const QModelIndex& row) {
    return row.data(RemoteListModel::NameRole).toString();
}

void SelectRow(QAbstractItemView* list, const QModelIndex& row) {
    // Select without Clear keeps the rows selected before.
    list->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Compares the whole name, case included, and looks only at the model's top level.
bool SelectLocalFile(QAbstractItemView* list, const QString& name) {
    const QAbstractItemModel* model = list->model();
    for (int i = 0; model != nullptr && i < model->rowCount(); ++i) {
        const QModelIndex row = model->index(i, 0);
        if (row.data(LocalFileModel::NameRole).toString() == name) {
            SelectRow(list, row);
            return true;
        }
    }
    return false;
}

// The key goes to the current row, so that is set first. keyClick delivers the key directly, so
// the list's handlers have run when it returns.
void ActivateRow(QAbstractItemView* list, const QModelIndex& row) {
    list->setCurrentIndex(row);
    QTest::keyClick(list, Qt::Key_Return);
}

}  // namespace kesto::test
