#pragma once

// The main window's controls by their names. The window creates them and fills this record; its
// parts (the local panes, the progress display, the remote lists) reach the controls through it.

#include <QString>
#include <QVector>

class QAction;
class QComboBox;
class QLabel;
class QListView;
class QListWidget;
class QMenu;
class QTreeView;
class QWidget;

namespace kesto {

struct MainControls {
    // Local side.
    QComboBox* LocalDrive = nullptr;
    QTreeView* LocalDirectory = nullptr;
    QListWidget* LocalFiles = nullptr;

    // Progress line.
    QLabel* FileNameTransferring = nullptr;
    QWidget* FileBar = nullptr;
    QLabel* PercentLabel = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* TimeRemaining = nullptr;

    // Remote side.
    QLabel* Label1 = nullptr;
    QLabel* RemoteHostName = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* CurrentDirectoryBox = nullptr;
    QListView* RemoteHostDirectory = nullptr;
    QListView* RemoteHostFiles = nullptr;

    // Status panel.
    QWidget* Shape2 = nullptr;  // the status panel
    QLabel* Label5 = nullptr;
    QLabel* StatusBox = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* CurrentFileNumber = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* TotalFileNumber = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Throughput = nullptr;
    QLabel* Label13 = nullptr;

    // Menus.
    QMenu* FILE = nullptr;
    QMenu* CONNECTION = nullptr;
    QAction* TRANSFER = nullptr;
    QAction* READFILE = nullptr;
    QAction* VIEWLOG = nullptr;
    QAction* EXIT = nullptr;
    QAction* MAINTENANCE = nullptr;
    QAction* DISCONNECT = nullptr;
    // The FTPSite family: element 0 is the separator, element k site k.
    QVector<QAction*> FTPSite;

    // Commands beyond the menus of old: Cancel in FILE (Escape); in the lists' context menus
    // and on keys Refresh (F5), New Folder (F7), Rename (F2) and Delete (Del) for each remote
    // list, Download Folder on RemoteHostDirectory, Upload Folder on LocalDirectory.
    QAction* CANCEL = nullptr;
    QAction* REFRESH = nullptr;
    QAction* NEWFOLDER = nullptr;
    QAction* RENAMEFILE = nullptr;
    QAction* RENAMEDIRECTORY = nullptr;
    QAction* DELETEFILES = nullptr;
    QAction* DELETEDIRECTORY = nullptr;
    QAction* DOWNLOADFOLDER = nullptr;
    QAction* UPLOADFOLDER = nullptr;

    // The path LocalDirectory shows: where downloads go and uploads come from. The local panes'
    // change handlers keep it; until they run it is the process's current directory.
    QString LocalPath;
};

}  // namespace kesto
