#pragma once

// The local side of the main window: the drive list (mounted volumes), the directory tree and the
// file list, with their change handlers, and the focus rule that decides the transfer direction.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kesto {

class LocalFileModel;
class LocalFolderModel;
class LocalFolderWatch;

struct MainControls;
struct Session;

class LocalPanes : public QObject {
    Q_OBJECT
  public:
    // The three local lists and RemoteHostFiles must exist in ui. Fills the drive list, shows
    // the start folder (the process's current directory when empty) and lists its files.
    LocalPanes(MainControls& ui, Session& session, const QString& startFolder = QString(),
               QObject* parent = nullptr);
    ~LocalPanes() override;

    // LocalDrive's change handler: the directory list moves to the drive's directory (the one
    // last shown on that drive, at first its root or the current directory when it lies there),
    // and the file list follows.
    void ChangeDrive();
    // LocalDirectory's change handler: the file list follows the directory, LocalPath with it.
    void ChangeDirectory();
    // Shows a directory in the directory list (the drive list follows) and lists its files.
    void ShowDirectory(const QString& path);
    // Reads the folder shown again: its files and its subfolders in the tree.
    void RefreshLocalFiles();
    // While a batch of transfers runs, files landing in the folder shown are not read one by
    // one: the folder is read once when the batch has ended (or when the engine asks).
    void HoldFolderReads(bool held);

    [[nodiscard]] LocalFolderModel& folderModel() const { return *folders_; }
    [[nodiscard]] LocalFileModel& fileModel() const { return *files_; }
    // The names of the selected local files, in the order shown.
    [[nodiscard]] QStringList SelectedNames() const;
    // The name of the file in the current row of the file list; empty when none.
    [[nodiscard]] QString CurrentName() const;

  signals:
    // The folder shown changed (LocalPath holds it).
    void folderShown(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillDrives();
    void selectDriveOf(const QString& path);
    void selectDirectory(const QString& path);
    [[nodiscard]] QString shownDirectory() const;

    MainControls& ui_;
    Session& session_;
    LocalFolderModel* folders_ = nullptr;
    LocalFileModel* files_ = nullptr;
    // The file list follows its folder's changes.
    LocalFolderWatch* watch_ = nullptr;
    // The directory last shown on each drive (by its root path), as each drive of old kept a
    // current directory of its own.
    QHash<QString, QString> lastOnDrive_;
    bool modelRemoving_ = false;
};

}  // namespace kesto
