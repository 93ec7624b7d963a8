#pragma once

// The local side of the main window: the drive list (mounted volumes), the directory tree and the
// file list, with their change handlers, and the focus rule that decides the transfer direction.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <Qt>

class QFileSystemModel;
class QListWidget;

namespace kesto {

class LocalFolderWatch;

struct MainControls;
struct Session;

// The non-hidden files of a directory, sorted by name without regard to case.
[[nodiscard]] QStringList LocalFileNames(const QString& directory);

// The item data of LocalFiles that holds the file's name (the item's text shows it through
// VisibleName).
constexpr int LocalFileNameRole = Qt::UserRole + 1;

// Reads the local file list again from the directory the directory list shows (LocalPath), as
// after a batch of downloads; the selection stays on the names that remain.
void RefreshLocalFiles(MainControls& ui);

class LocalPanes : public QObject {
    Q_OBJECT
  public:
    // The three local lists and RemoteHostFiles must exist in ui. Fills the drive list, shows
    // the process's current directory and lists its files.
    LocalPanes(MainControls& ui, Session& session, QObject* parent = nullptr);
    ~LocalPanes() override;

    // LocalDrive's change handler: the directory list moves to the drive's directory (the one
    // last shown on that drive, at first its root or the current directory when it lies there),
    // and the file list follows.
    void ChangeDrive();
    // LocalDirectory's change handler: the file list follows the directory, LocalPath with it.
    void ChangeDirectory();
    // Shows a directory in the directory list (the drive list follows) and lists its files.
    void ShowDirectory(const QString& path);
    void RefreshLocalFiles();

    QFileSystemModel* directoryModel() const { return model_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillDrives();
    void selectDriveOf(const QString& path);
    void selectDirectory(const QString& path);
    void scrollToShown();
    [[nodiscard]] QString shownDirectory() const;

    MainControls& ui_;
    Session& session_;
    QFileSystemModel* model_ = nullptr;
    // The file list follows its folder's changes.
    LocalFolderWatch* watch_ = nullptr;
    // The directory last shown on each drive (by its root path), as each drive of old kept a
    // current directory of its own.
    QHash<QString, QString> lastOnDrive_;
    // The directory the tree was moved to, kept in view while the model is still reading its
    // way there; empty once the user has scrolled, clicked or typed in the tree.
    QString pendingScroll_;
    bool modelRemoving_ = false;
};

}  // namespace kesto
