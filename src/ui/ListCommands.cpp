#include "ui/ListCommands.h"

#include <QAction>
#include <QListView>
#include <QListWidget>
#include <QTreeView>

#include "remote/ListingOrder.h"
#include "session/Session.h"
#include "ui/LocalPanes.h"
#include "ui/MainControls.h"
#include "ui/MainForm.h"
#include "ui/NamePrompt.h"
#include "ui/RemoteListModel.h"

namespace kesto {

namespace {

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

}  // namespace

ListCommands::ListCommands(MainForm& form, MainControls& ui, Session& session)
    : QObject(&form), form_(form), ui_(ui), session_(session) {
    ui_.REFRESH = MakeAction(&form_, "REFRESH", QStringLiteral("Re&fresh"),
                             QKeySequence(Qt::Key_F5), Qt::WindowShortcut);
    ui_.NEWFOLDER = MakeAction(&form_, "NEWFOLDER", QStringLiteral("&New Folder"),
                               QKeySequence(Qt::Key_F7), Qt::WindowShortcut);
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

    // The window-wide keys belong to the window; the context menus show the same actions.
    form_.addAction(ui_.REFRESH);
    form_.addAction(ui_.NEWFOLDER);

    QListView* directories = ui_.RemoteHostDirectory;
    directories->addAction(ui_.DOWNLOADFOLDER);
    AddSeparator(directories);
    directories->addAction(ui_.REFRESH);
    AddSeparator(directories);
    directories->addAction(ui_.NEWFOLDER);
    directories->addAction(ui_.RENAMEDIRECTORY);
    directories->addAction(ui_.DELETEDIRECTORY);

    QListView* files = ui_.RemoteHostFiles;
    files->addAction(ui_.REFRESH);
    AddSeparator(files);
    files->addAction(ui_.NEWFOLDER);
    files->addAction(ui_.RENAMEFILE);
    files->addAction(ui_.DELETEFILES);

    ui_.LocalDirectory->addAction(ui_.UPLOADFOLDER);
    AddSeparator(ui_.LocalDirectory);
    ui_.LocalDirectory->addAction(ui_.REFRESH);
    ui_.LocalFiles->addAction(ui_.REFRESH);

    for (QWidget* list :
         {static_cast<QWidget*>(directories), static_cast<QWidget*>(files),
          static_cast<QWidget*>(ui_.LocalDirectory), static_cast<QWidget*>(ui_.LocalFiles)}) {
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    connect(ui_.REFRESH, &QAction::triggered, this, [this] {
        // The local side is read at once; the remote side is the engine's.
        form_.localPanes().RefreshLocalFiles();
        emit refreshChosen();
    });
    connect(ui_.NEWFOLDER, &QAction::triggered, this, &ListCommands::newFolder);
    connect(ui_.RENAMEFILE, &QAction::triggered, this, [this] {
        const QModelIndex current = ui_.RemoteHostFiles->currentIndex();
        const QVector<ListingEntry>& entries = form_.remoteFiles().Entries();
        if (current.isValid() && current.row() < entries.size()) {
            rename(entries.at(current.row()));
        }
    });
    connect(ui_.RENAMEDIRECTORY, &QAction::triggered, this,
            [this] { rename(form_.CurrentRemoteDirectory()); });
    connect(ui_.DELETEFILES, &QAction::triggered, this, [this] {
        QVector<ListingEntry> chosen = form_.SelectedRemoteFiles();
        const QModelIndex current = ui_.RemoteHostFiles->currentIndex();
        const QVector<ListingEntry>& entries = form_.remoteFiles().Entries();
        if (chosen.isEmpty() && current.isValid() && current.row() < entries.size()) {
            chosen.append(entries.at(current.row()));
        }
        if (!chosen.isEmpty()) {
            emit deleteChosen(chosen);
        }
    });
    connect(ui_.DELETEDIRECTORY, &QAction::triggered, this, [this] {
        const ListingEntry dir = form_.CurrentRemoteDirectory();
        if (dir.kind == EntryDirectory && dir.name != QLatin1String("..")) {
            emit deleteChosen({dir});
        }
    });
    connect(ui_.DOWNLOADFOLDER, &QAction::triggered, this, [this] {
        const ListingEntry dir = form_.CurrentRemoteDirectory();
        if (dir.kind == EntryDirectory && dir.name != QLatin1String("..")) {
            emit downloadFolderChosen(dir);
        }
    });
    connect(ui_.UPLOADFOLDER, &QAction::triggered, this,
            [this] { emit uploadFolderChosen(ui_.LocalPath); });
}

bool ListCommands::mayAsk() const {
    return !session_.OperationRunning && session_.ControlSocket != NoSocket &&
           !session_.ControlClosed;
}

void ListCommands::newFolder() {
    if (!mayAsk()) {
        emit newFolderChosen(QString());
        return;
    }
    const std::optional<QString> name =
        AskName(&form_, QStringLiteral("New Folder"),
                QStringLiteral("Name of the new remote folder:"), QString());
    if (name) {
        emit newFolderChosen(*name);
    }
}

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
    const std::optional<QString> name = AskName(
        &form_, QStringLiteral("Rename"), QStringLiteral("New name of %1:").arg(shown), entry.name);
    if (name) {
        emit renameChosen(entry, *name);
    }
}

}  // namespace kesto
