#pragma once

// The main window's controls by their names. The window creates them and fills this record; its
// parts (the local panes, the progress display, the remote lists) reach the controls through it.

#include <QString>
#include <QVector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTreeView;
class QWidget;

namespace kesto {

struct MainControls {
    // Local side.
    QComboBox* LocalDrive = nullptr;
    QTreeView* LocalDirectory = nullptr;
    QTreeView* LocalFiles = nullptr;  // columns Name, Size, Modified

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
    // Shows the remote current path and takes a typed one (Enter changes to it).
    QLineEdit* CurrentDirectoryBox = nullptr;
    // Columns Name, Size, Modified, Permissions (the folder list hides Size).
    QTreeView* RemoteHostDirectory = nullptr;
    QTreeView* RemoteHostFiles = nullptr;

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
    // Beyond the menus of old: FILE's Options, between View Connection Log and Exit.
    QAction* OPTIONS = nullptr;
    QAction* MAINTENANCE = nullptr;
    QAction* DISCONNECT = nullptr;
    // The FTPSite family: element 0 is the separator, element k site k.
    QVector<QAction*> FTPSite;

    // Commands beyond the menus of old: Cancel in FILE (Escape); in the lists' context menus
    // and on keys Refresh (F5), New Folder (F7), Rename (F2) and Delete (Del) for each remote
    // list and the local file list, Download on RemoteHostFiles, Upload on LocalFiles, Download
    // Folder on RemoteHostDirectory, Upload Folder on LocalDirectory.
    QAction* CANCEL = nullptr;
    QAction* REFRESH = nullptr;
    QAction* NEWFOLDER = nullptr;
    QAction* RENAMEFILE = nullptr;
    QAction* RENAMEDIRECTORY = nullptr;
    QAction* DELETEFILES = nullptr;
    QAction* DELETEDIRECTORY = nullptr;
    QAction* DOWNLOADFOLDER = nullptr;
    QAction* UPLOADFOLDER = nullptr;
    QAction* DOWNLOADFILES = nullptr;
    QAction* UPLOADFILES = nullptr;
    QAction* NEWLOCALFOLDER = nullptr;
    QAction* RENAMELOCAL = nullptr;
    QAction* DELETELOCAL = nullptr;

    // The quick-connect bar above the lists.
    QComboBox* QuickHost = nullptr;
    QLineEdit* QuickUser = nullptr;
    QLineEdit* QuickPassword = nullptr;
    QLineEdit* QuickPort = nullptr;
    QPushButton* QuickConnectButton = nullptr;
    QPushButton* QuickSaveButton = nullptr;

    // The panes' splitters: local above remote, and the two lists of each side.
    QSplitter* MainSplitter = nullptr;
    QSplitter* LocalSplitter = nullptr;
    QSplitter* RemoteSplitter = nullptr;

    // The path LocalDirectory shows: where downloads go and uploads come from. The local panes'
    // change handlers keep it; until they run it is the process's current directory.
    QString LocalPath;
};

}  // namespace kesto
