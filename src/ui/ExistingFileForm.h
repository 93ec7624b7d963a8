#pragma once

// The one question on a file that is there already where a transfer would put it: what is there
// (plain text), Overwrite, Resume (only where it can go on), Rename (with a new name offered that
// is free there, editable), Skip, and "For all remaining" where more files of the batch or tree
// follow. Skip is the default: Enter, Escape and the close box answer it, so a hurried key never
// destroys a file; only Enter in the name field once the user has edited it answers Rename with
// that name, as typing a name and pressing Enter means. Opened without waiting, in turn with the
// message boxes; the answer comes to a callback.

#include <QDialog>
#include <functional>

#include "core/EngineView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kesto {

class ExistingFileForm : public QDialog {
    Q_OBJECT
  public:
    explicit ExistingFileForm(const ExistingFileQuestion& question, QWidget* parent = nullptr);

    // The decision as the window holds it now (the button pressed, the name typed, the box).
    [[nodiscard]] ExistingFileDecision Decision() const { return decision_; }

    QLabel* ExistingFileText = nullptr;
    QLineEdit* NewName = nullptr;
    QCheckBox* ForAllRemaining = nullptr;  // only where more files follow
    QPushButton* OverwriteButton = nullptr;
    QPushButton* ResumeButton = nullptr;  // only where the file can be resumed
    QPushButton* RenameButton = nullptr;
    QPushButton* SkipButton = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void choose(ExistingAction action);
    ExistingFileDecision decision_;
    bool nameEdited_ = false;  // by the user, not the name offered
};

// Asks the question in turn with the boxes; `answer` gets the decision (Skip when the window goes
// unanswered).
void AskExistingFileQuestion(QWidget* parent, const ExistingFileQuestion& question,
                             std::function<void(ExistingFileDecision)> answer);

// Replaces how the question is asked, for the whole process (tests record and answer at once);
// an empty handler restores the window.
using ExistingFileHandler =
    std::function<ExistingFileDecision(QWidget* parent, const ExistingFileQuestion& question)>;
void SetExistingFileHandler(ExistingFileHandler handler);

}  // namespace kesto
