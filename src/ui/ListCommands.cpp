/*
 * Builds the actions behind the four lists' context menus and keys, and carries out what they
 * trigger. Remote commands end in a signal with the chosen entries or the typed name; local
 * commands change the disk here and then have the local pane read again. Names and confirmations
 * come back through callbacks, so a command is split into a part that notes what it is about and a
 * part that acts on the answer. The callbacks hold a QPointer, which is null if this object has
 * gone before the answer comes.
 */
#include "ui/ListCommands.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTreeView>

#include "rules/ListingOrder.h"
#include "rules/LocalName.h"
#include "ui/LocalPanes.h"
#include "ui/MainControls.h"
#include "ui/MainForm.h"
#include "ui/NamePrompt.h"
#include "ui/RemoteListModel.h"

namespace kesto {

namespace {

// The owner only controls the action's lifetime. A shortcut works, and a menu entry appears, only
// for the widgets the action is later added to with addAction.
QAction* MakeAction(QObject* owner, const char* name, const QString& text, const QKeySequence& key,
                    Qt::ShortcutContext context) {
    auto* action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    action->setShortcutContext(context);
    return action;
}

void AddSeparator(QWidget* list) {
    auto* separator = new QAction(list);
    separator->setSeparator(true);
    list->addAction(separator);
}

// The names as a question or message lists them, a few at the most.
QString NameList(const QStringList& names) {
    // Five names are listed in full; seven give the first five and then "and 2 more".
    constexpr int Shown = 5;
    QStringList shown;
    for (int i = 0; i < names.size() && i < Shown; ++i) {
        shown << VisibleName(names.at(i));
    }
    if (names.size() > Shown) {
        shown << QStringLiteral("and %1 more").arg(names.size() - Shown);
    }
    return shown.join(QStringLiteral(", "));
}

}  // namespace

// The lists in ui must exist already: they become owners of actions here and get their menus. The
// form is this object's parent and so deletes it.
ListCommands::ListCommands(MainForm& form, MainControls& ui)
    : QObject(&form), form_(form), ui_(ui) {
    ui_.REFRESH = MakeAction(&form_, "REFRESH", QStringLiteral("Re&fresh"),
                             QKeySequence(Qt::Key_F5), Qt::WindowShortcut);
    ui_.NEWFOLDER = MakeAction(&form_, "NEWFOLDER", QStringLiteral("&New Folder"),
                               QKeySequence(Qt::Key_F7), Qt::WindowShortcut);
    // F2 and Delete are each given to several lists, so they use the widget context: the key then
    // reaches the focused list's action. With a window context the same key would be ambiguous and
    // trigger none of them.
    ui_.RENAMEFILE = MakeAction(ui_.RemoteHostFiles, "RENAMEFILE", QStringLiteral("&Rename"),
                                QKeySequence(Qt::Key_F2), Qt::WidgetShortcut);
    ui_.DELETEFILES = MakeAction(ui_.RemoteHostFiles, "DELETEFILES", QStringLiteral("&Delete"),
                                 QKeySequence(QKeySequence::Delete), Qt::WidgetShortcut);
    ui_.RENAMEDIRECTORY =
        MakeAction(ui_.RemoteHostDirectory, "RENAMEDIRECTORY", QStringLiteral("&Rename"),
                   QKeySequence(Qt::Key_F2), Qt::WidgetShortcut);
    ui_.DELETEDIRECTORY =
        MakeAction(ui_.RemoteHostDirectory, "DELETEDIRECTORY", QStringLiteral("&Delete"),
                   QKeySequence(QKeySequence::Delete), Qt::WidgetShortcut);
    ui_.DOWNLOADFOLDER = MakeAction(ui_.RemoteHostDirectory, "DOWNLOADFOLDER",
                                    QStringLiteral("Download F&older"), {}, Qt::WidgetShortcut);
    ui_.UPLOADFOLDER = MakeAction(ui_.LocalDirectory, "UPLOADFOLDER",
                                  QStringLiteral("Upload F&older"), {}, Qt::WidgetShortcut);
    ui_.DOWNLOADFILES = MakeAction(ui_.RemoteHostFiles, "DOWNLOADFILES",
                                   QStringLiteral("Do&wnload"), {}, Qt::WidgetShortcut);
    ui_.UPLOADFILES = MakeAction(ui_.LocalFiles, "UPLOADFILES", QStringLiteral("&Upload"), {},
                                 Qt::WidgetShortcut);
    // Owned by the form because both local lists share it. It has no key, as F7 already stands for
    // the remote folder.
    ui_.NEWLOCALFOLDER =
        MakeAction(&form_, "NEWLOCALFOLDER", QStringLiteral("&New Folder"), {}, Qt::WidgetShortcut);
    ui_.RENAMELOCAL = MakeAction(ui_.LocalFiles, "RENAMELOCAL", QStringLiteral("&Rename"),
                                 QKeySequence(Qt::Key_F2), Qt::WidgetShortcut);
    ui_.DELETELOCAL = MakeAction(ui_.LocalFiles, "DELETELOCAL", QStringLiteral("&Delete"),
                                 QKeySequence(QKeySequence::Delete), Qt::WidgetShortcut);

    // The window-wide keys belong to the window; the context menus show the same actions.
    form_.addAction(ui_.REFRESH);
    form_.addAction(ui_.NEWFOLDER);

    // The order of the addAction calls is the order in the menu. REFRESH and NEWFOLDER are shared
    // between lists, while each separator is a new action.
    QTreeView* directories = ui_.RemoteHostDirectory;
    directories->addAction(ui_.DOWNLOADFOLDER);
    AddSeparator(directories);
    directories->addAction(ui_.REFRESH);
    AddSeparator(directories);
    directories->addAction(ui_.NEWFOLDER);
    directories->addAction(ui_.RENAMEDIRECTORY);
    directories->addAction(ui_.DELETEDIRECTORY);

    QTreeView* files = ui_.RemoteHostFiles;
    files->addAction(ui_.DOWNLOADFILES);
    AddSeparator(files);
    files->addAction(ui_.REFRESH);
    AddSeparator(files);
    files->addAction(ui_.NEWFOLDER);
    files->addAction(ui_.RENAMEFILE);
    files->addAction(ui_.DELETEFILES);

    ui_.LocalDirectory->addAction(ui_.UPLOADFOLDER);
    AddSeparator(ui_.LocalDirectory);
    ui_.LocalDirectory->addAction(ui_.REFRESH);
    AddSeparator(ui_.LocalDirectory);
    ui_.LocalDirectory->addAction(ui_.NEWLOCALFOLDER);

    QTreeView* local = ui_.LocalFiles;
    local->addAction(ui_.UPLOADFILES);
    AddSeparator(local);
    local->addAction(ui_.REFRESH);
    AddSeparator(local);
    local->addAction(ui_.NEWLOCALFOLDER);
    local->addAction(ui_.RENAMELOCAL);
    local->addAction(ui_.DELETELOCAL);

    for (QWidget* list :
         {static_cast<QWidget*>(directories), static_cast<QWidget*>(files),
          static_cast<QWidget*>(ui_.LocalDirectory), static_cast<QWidget*>(local)}) {
        // With this policy Qt builds the context menu from the list's own actions, so an action
        // added above needs no further menu code.
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    connect(ui_.REFRESH, &QAction::triggered, this, [this] {
        // The local side is read at once; the remote side is the engine's.
        form_.localPanes().RefreshLocalFiles();
        emit refreshChosen();
    });
    connect(ui_.NEWFOLDER, &QAction::triggered, this, &ListCommands::newFolder);
    connect(ui_.NEWLOCALFOLDER, &QAction::triggered, this, &ListCommands::newLocalFolder);
    connect(ui_.RENAMEFILE, &QAction::triggered, this, [this] {
        const QModelIndex current = ui_.RemoteHostFiles->currentIndex();
        // The row is checked against the model's count before EntryAt, so an index beyond the
        // entries is ignored.
        if (current.isValid() && current.row() < form_.remoteFiles().rowCount()) {
            rename(form_.remoteFiles().EntryAt(current.row()));
        }
    });
    // No check is needed here, since rename turns away an empty entry and ".." itself.
    connect(ui_.RENAMEDIRECTORY, &QAction::triggered, this,
            [this] { rename(form_.CurrentRemoteDirectory()); });
    connect(ui_.DELETEFILES, &QAction::triggered, this, [this] {
        const QVector<ListingEntry> chosen = chosenRemoteFiles();
        if (!chosen.isEmpty()) {
            emit deleteChosen(chosen);
        }
    });
    connect(ui_.DELETEDIRECTORY, &QAction::triggered, this, [this] {
        const ListingEntry dir = form_.CurrentRemoteDirectory();
        // The signal goes out directly, so the check stands here: ".." is the way to the parent
        // folder, and deleting it would aim at the folder above.
        if (dir.kind == EntryDirectory && dir.name != QLatin1String("..")) {
            emit deleteChosen({dir});
        }
    });
    connect(ui_.DOWNLOADFOLDER, &QAction::triggered, this, [this] {
        const ListingEntry dir = form_.CurrentRemoteDirectory();
        if (dir.kind == EntryDirectory && dir.name != QLatin1String("..")) {
            // The target is the local folder shown at the moment of the command, read here and
            // sent along, so later browsing does not change it.
            emit downloadFolderChosen(dir, ui_.LocalPath);
        }
    });
    // What is uploaded is the folder shown, by its path, whatever is selected in the file list.
    connect(ui_.UPLOADFOLDER, &QAction::triggered, this,
            [this] { emit uploadFolderChosen(ui_.LocalPath); });
    connect(ui_.DOWNLOADFILES, &QAction::triggered, this, [this] {
        const QVector<ListingEntry> chosen = chosenRemoteFiles();
        if (!chosen.isEmpty()) {
            emit downloadChosen(chosen, ui_.LocalPath);
        }
    });
    connect(ui_.UPLOADFILES, &QAction::triggered, this, [this] {
        const QStringList chosen = chosenLocalFiles();
        if (!chosen.isEmpty()) {
            emit uploadChosen(chosen, ui_.LocalPath);
        }
    });
    connect(ui_.RENAMELOCAL, &QAction::triggered, this, &ListCommands::renameLocal);
    connect(ui_.DELETELOCAL, &QAction::triggered, this, &ListCommands::deleteLocal);
}

bool ListCommands::mayAsk() const {
    // Calling an empty std::function throws, so it is tested first. Until SetRemoteReady has been
    // called the answer is no, and remote commands go out without asking for a name.
    return remoteReady_ && remoteReady_();
}

// A selection wins over the current row. With three files selected and the current row elsewhere,
// the three are returned; with none selected, the current row's file alone. The result is empty
// when there is neither, and the callers then send nothing.
QVector<ListingEntry> ListCommands::chosenRemoteFiles() const {
    QVector<ListingEntry> chosen = form_.SelectedRemoteFiles();
    const QModelIndex current = ui_.RemoteHostFiles->currentIndex();
    if (chosen.isEmpty() && current.isValid() && current.row() < form_.remoteFiles().rowCount()) {
        chosen.append(form_.remoteFiles().EntryAt(current.row()));
    }
    return chosen;
}

// Follows the same rule as chosenRemoteFiles, by name instead of entry; both UPLOADFILES and
// deleteLocal rely on it.
QStringList ListCommands::chosenLocalFiles() const {
    QStringList chosen = form_.SelectedLocalFiles();
    const QString current = form_.localPanes().CurrentName();
    if (chosen.isEmpty() && !current.isEmpty()) {
        chosen.append(current);
    }
    return chosen;
}

void ListCommands::newFolder() {
    if (!mayAsk()) {
        // An empty name marks a command for which nobody was asked; the receiver must be ready for
        // it.
        emit newFolderChosen(QString());
        return;
    }
    // The callback gets no value when the question yields no name, and then no signal is sent.
    AskName(&form_, QStringLiteral("New Folder"), QStringLiteral("Name of the new remote folder:"),
            QString(), [self = QPointer<ListCommands>(this)](std::optional<QString> name) {
                if (self && name) {
                    emit self->newFolderChosen(*name);
                }
            });
}

// Serves files and directories alike.
void ListCommands::rename(const ListingEntry& entry) {
    if (entry.kind == EntryNone || entry.name == QLatin1String("..")) {
        return;
    }
    if (!mayAsk()) {
        emit renameChosen(entry, QString());
        return;
    }
    // A look-alike of another entry is named by its bytes, so the user knows which one this is.
    const QString shown =
        DistinctName(entry, form_.remoteDirectories().Entries(), form_.remoteFiles().Entries());
    // The callback keeps its own copy of the entry: the caller's may be a temporary, and the
    // listing can change before the answer comes.
    AskName(&form_, QStringLiteral("Rename"), QStringLiteral("New name of %1:").arg(shown),
            entry.name, [self = QPointer<ListCommands>(this), entry](std::optional<QString> name) {
                if (self && name) {
                    emit self->renameChosen(entry, *name);
                }
            });
}

void ListCommands::newLocalFolder() {
    // Noted before the question, so the folder is made where the user asked for it even if the
    // pane shows another one by the time of the answer.
    const QString folder = ui_.LocalPath;
    AskName(&form_, QStringLiteral("New Folder"), QStringLiteral("Name of the new local folder:"),
            QString(), [self = QPointer<ListCommands>(this), folder](std::optional<QString> name) {
                if (self && name) {
                    self->makeLocalFolder(folder, *name);
                }
            });
}

void ListCommands::makeLocalFolder(const QString& folder, const QString& name) {
    // An empty result means the name is allowed; otherwise it is the text to show, and the disk is
    // not touched.
    const QString refused = LocalNameRefusal(name);
    if (!refused.isEmpty()) {
        form_.ShowMessage(refused);
        return;
    }
    // mkdir reports only success or failure, so the reason is worked out afterwards by looking
    // whether the name is taken. Passing the texts to one arg call fills the places in a single
    // pass, so a "%2" within a file name is not taken for a placeholder.
    if (!QDir(folder).mkdir(name)) {
        form_.ShowMessage(QStringLiteral("%1 cannot be made in %2: %3")
                              .arg(VisibleName(name), QDir::toNativeSeparators(folder),
                                   QFileInfo::exists(QDir(folder).filePath(name))
                                       ? QStringLiteral("something of that name is there.")
                                       : QStringLiteral("the folder refuses it.")));
        return;
    }
    form_.localPanes().RefreshLocalFiles();
}

void ListCommands::renameLocal() {
    const QString folder = ui_.LocalPath;
    // Renaming concerns the current file alone, even when several are selected.
    const QString old = form_.localPanes().CurrentName();
    if (old.isEmpty()) {
        return;
    }
    AskName(&form_, QStringLiteral("Rename"),
            QStringLiteral("New name of %1:").arg(VisibleName(old)), old,
            [self = QPointer<ListCommands>(this), folder, old](std::optional<QString> name) {
                // The box starts with the old name. Confirming it unchanged ends here, since
                // QFile::rename would refuse a target that already exists and show an error.
                if (self && name && *name != old) {
                    self->renameLocalFile(folder, old, *name);
                }
            });
}

void ListCommands::renameLocalFile(const QString& folder, const QString& old, const QString& name) {
    const QString refused = LocalNameRefusal(name);
    if (!refused.isEmpty()) {
        form_.ShowMessage(refused);
        return;
    }
    const QDir dir(folder);
    // QFile::rename never replaces a file that has the new name.
    QFile file(dir.filePath(old));
    // Called on a QFile object, not through the static function, because errorString then gives
    // the reason for the message.
    if (!file.rename(dir.filePath(name))) {
        form_.ShowMessage(QStringLiteral("%1 cannot be renamed to %2: %3")
                              .arg(VisibleName(old), VisibleName(name), file.errorString()));
    }
    // Read again after a failure too, as the old file may have vanished in the meantime.
    form_.localPanes().RefreshLocalFiles();
}

void ListCommands::deleteLocal() {
    const QString folder = ui_.LocalPath;
    // Folder and names are both fixed before the question, so the answer applies to the files it
    // listed, not to a selection made later.
    const QStringList chosen = chosenLocalFiles();
    if (chosen.isEmpty()) {
        return;
    }
    form_.AskYesNo(
        QStringLiteral("Move %1 to the trash?\n%2")
            .arg(chosen.size() == 1 ? QStringLiteral("this file")
                                    : QStringLiteral("these %1 files").arg(chosen.size()),
                 NameList(chosen)),
        [self = QPointer<ListCommands>(this), folder, chosen](bool yes) {
            if (self && yes) {
                self->trashLocal(folder, chosen);
            }
        });
}

// Second step of deleting: each file is tried on its own, and one failure does not stop the rest.
// If two of five cannot be moved, three are in the trash and the next question speaks of "2 of the
// files".
void ListCommands::trashLocal(const QString& folder, const QStringList& chosen) {
    const QDir dir(folder);
    QStringList untrashed;
    for (const QString& name : chosen) {
        if (!QFile::moveToTrash(dir.filePath(name))) {
            untrashed << name;
        }
    }
    if (untrashed.isEmpty()) {
        form_.localPanes().RefreshLocalFiles();
        return;
    }
    form_.AskYesNo(
        QStringLiteral("There is no trash for %1 here. Delete for good?\n%2")
            .arg(untrashed.size() == 1 ? QStringLiteral("this file")
                                       : QStringLiteral("%1 of the files").arg(untrashed.size()),
                 NameList(untrashed)),
        [self = QPointer<ListCommands>(this), folder, untrashed](bool yes) {
            if (self) {
                // A "no" is passed on as an empty list: nothing is deleted, but the pane is still
                // read again, which it needs because other files may already have gone to the
                // trash.
                self->deleteLocalForGood(folder, yes ? untrashed : QStringList());
            }
        });
}

// Last step of deleting, with no way back. Failures are gathered with their reasons and shown in
// one message, so one stubborn file neither stops the others nor opens a window of its own.
void ListCommands::deleteLocalForGood(const QString& folder, const QStringList& names) {
    const QDir dir(folder);
    QStringList failed;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.remove()) {
            failed << QStringLiteral("%1 (%2)").arg(VisibleName(name), file.errorString());
        }
    }
    if (!failed.isEmpty()) {
        form_.ShowMessage(QStringLiteral("Some files cannot be deleted:\n") +
                          failed.join(QLatin1Char('\n')));
    }
    form_.localPanes().RefreshLocalFiles();
}

}  // namespace kesto
