#pragma once

// The HotList Manager: adds sites to the hotlist and deletes them. It works directly on the
// session's SiteTable; every change is written to ftpalias.dat at once and mirrored in the
// CONNECTION menu. Window-modal: MAINTENANCE opens it with open() and goes on.
//
// SiteBox offers type-ahead over the site names: each typed character extends the typed
// prefix, the first site in hotlist order whose name begins with it (letter case aside) is
// shown, and the caret stands after the typed prefix in the full name.

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QString>

class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kesto {

class Sites;

class AliasForm : public QDialog {
    Q_OBJECT
  public:
    // The window of old in pixels at 96 dots per inch: it starts at this size scaled to the
    // screen, or larger where its controls need it, and can be resized and maximised.
    static constexpr int ClientWidth = 309;
    static constexpr int ClientHeight = 221;

    explicit AliasForm(Sites& sites, QWidget* parent = nullptr);
    ~AliasForm() override;

    QComboBox* SiteBox = nullptr;
    QLineEdit* HostAddressBox = nullptr;
    QLineEdit* UserNameBox = nullptr;
    QLineEdit* PasswordBox = nullptr;
    QLineEdit* StartingDirBox = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* CancelButton = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter and Escape do nothing by themselves.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fill();
    void showChosenSite(int listIndex);
    void typeAheadStep(const QKeyEvent* key);
    void typeAheadDisplay();
    void showSiteFields(int row);
    void emptyFields();
    void save();
    void remove();
    // While the store takes a change, the buttons wait.
    void setWorking(bool working);
    // Deletes the site in the row (-1: the only one, with the file), then its password; the
    // message to show, or empty.
    [[nodiscard]] QCoro::Task<QString> removeSite(int row);

    Sites& sites_;
    bool working_ = false;
    // Counts the sites the fields showed, so a password the store gives late goes only to the
    // site it was fetched for.
    int shownSite_ = 0;
};

}  // namespace kesto
