#pragma once

// The commands the main window offers on its lists, beyond the menus of old: each list's
// context menu, and the usual keys. Refresh (F5) and New Folder (F7) work anywhere in the window;
// Rename (F2) and Delete (Del) act on the remote list that has the focus; Download Folder sits on
// RemoteHostDirectory, Upload Folder on the local directory tree. What the user typed or chose
// goes out with the command; the engine decides the rest (and refuses while an operation runs).

#include <QObject>
#include <QString>
#include <QVector>

#include "remote/ListingLine.h"

class QWidget;

namespace kesto {

class MainForm;
struct MainControls;
struct Session;

class ListCommands : public QObject {
    Q_OBJECT
  public:
    ListCommands(MainForm& form, MainControls& ui, Session& session);

  signals:
    void refreshChosen();
    void newFolderChosen(const QString& name);
    void renameChosen(const kesto::ListingEntry& entry, const QString& newName);
    void deleteChosen(const QVector<kesto::ListingEntry>& entries);
    void downloadFolderChosen(const kesto::ListingEntry& folder);
    void uploadFolderChosen(const QString& path);

  private:
    void newFolder();
    void rename(const ListingEntry& entry);
    // Whether a name must be asked: a session stands and no operation runs. Otherwise the
    // command goes out as it is, for the engine to refuse or ignore.
    [[nodiscard]] bool mayAsk() const;

    MainForm& form_;
    MainControls& ui_;
    Session& session_;
};

}  // namespace kesto
