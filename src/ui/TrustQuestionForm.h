#pragma once

// What the question windows on a server's identity share (a certificate, an SSH host key): a
// warning, the server's values in rows (plain text, selectable), and "Trust" beside "Cancel".
// Cancel (also Escape and the close box) trusts nothing and is the default, so a hurried Enter
// never trusts.

#include <QDialog>

class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kesto {

class TrustQuestionForm : public QDialog {
    Q_OBJECT
  public:
    QPushButton* TrustButton = nullptr;
    QPushButton* CancelButton = nullptr;

  protected:
    // The window is announced by its title.
    TrustQuestionForm(const char* objectName, const QString& title, QWidget* parent);
    // The warning above the rows; bold where something changed.
    QLabel* AddWarning(const char* name, const QString& text, bool bold);
    // One row: its caption and the server's value.
    QLabel* AddValue(const QString& caption, const char* name, const QString& text,
                     bool fixedFont = false);
    // The buttons below the rows, and the height the wrapped lines need.
    void AddButtons();

  private:
    QVBoxLayout* layout_;
    QFormLayout* rows_ = nullptr;
};

}  // namespace kesto
