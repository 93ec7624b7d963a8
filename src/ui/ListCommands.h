#pragma once

// The commands the main window offers on its lists, beyond the menus of old: each list's
// context menu, and the usual keys. Refresh (F5) and New Folder (F7, a remote folder) work
// anywhere in the window; the local lists' menus make a local one. Rename (F2) and Delete (Del)
// act on the list that has the focus; Download sits on
// RemoteHostFiles, Upload on LocalFiles, Download Folder on RemoteHostDirectory, Upload Folder on
// the local directory tree. What the user typed or chose goes out with the command; the engine
// decides the rest of a remote command (and refuses while an operation runs). The local
// commands act on the folder shown at once, and ask before anything is destroyed.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "rules/ListingLine.h"

class QWidget;

namespace kesto {

class MainForm;
struct MainControls;

class ListCommands : public QObject {
    Q_OBJECT
  public:
    ListCommands(MainForm& form, MainControls& ui);
    // Tells whether a remote command could run now (a session, no operation running): a name is
    // asked only then.
    void SetRemoteReady(std::function<bool()> ready) { remoteReady_ = std::move(ready); }

  signals:
    void refreshChosen();
    void newFolderChosen(const QString& name);
    void renameChosen(const kesto::ListingEntry& entry, const QString& newName);
    void deleteChosen(const QVector<kesto::ListingEntry>& entries);
    void downloadFolderChosen(const kesto::ListingEntry& folder, const QString& localFolder);
    void uploadFolderChosen(const QString& path);
    // Download or Upload from a file list's context menu: the selected files (or the one in the
    // current row).
    void downloadChosen(const QVector<kesto::ListingEntry>& files, const QString& localFolder);
    void uploadChosen(const QStringList& names, const QString& localFolder);

  private:
    void newFolder();
    void rename(const ListingEntry& entry);
    void newLocalFolder();
    void renameLocal();
    void deleteLocal();
    // The local commands once their question has been answered.
    void makeLocalFolder(const QString& folder, const QString& name);
    void renameLocalFile(const QString& folder, const QString& old, const QString& name);
    void trashLocal(const QString& folder, const QStringList& chosen);
    void deleteLocalForGood(const QString& folder, const QStringList& names);
    // Whether a name must be asked: a session stands and no operation runs. Otherwise the
    // command goes out as it is, for the engine to refuse or ignore.
    [[nodiscard]] bool mayAsk() const;
    // The selected remote files, or the one in the current row when none is selected.
    [[nodiscard]] QVector<ListingEntry> chosenRemoteFiles() const;
    [[nodiscard]] QStringList chosenLocalFiles() const;

    MainForm& form_;
    MainControls& ui_;
    std::function<bool()> remoteReady_;
};

}  // namespace kesto
