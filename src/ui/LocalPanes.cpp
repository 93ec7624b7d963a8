#include "ui/LocalPanes.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTreeView>
#include <algorithm>

#include "core/Session.h"
#include "ui/EntryCells.h"
#include "ui/LocalFileModel.h"
#include "ui/LocalFolder.h"
#include "ui/LocalFolderModel.h"
#include "ui/LocalFolderWatch.h"
#include "ui/MainControls.h"

namespace kesto {

namespace {

QString DriveRoot(const QString& path) {
    return QStorageInfo(path).rootPath();
}

QString DriveText(const QStorageInfo& volume) {
    const QString root = volume.rootPath();
    const QString name = volume.name();
    if (name.isEmpty() || name == root) {
        return root;
    }
    return QStringLiteral("%1  [%2]").arg(root, name);
}

// The folder itself, or the nearest folder above it that still exists.
QString ExistingFolder(QString path) {
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path) {
            return QDir::rootPath();
        }
        path = up;
    }
    return path.isEmpty() ? QDir::rootPath() : path;
}

}  // namespace

LocalPanes::LocalPanes(MainControls& ui, Session& session, const QString& startFolder,
                       QObject* parent)
    : QObject(parent), ui_(ui), session_(session) {
    // The models belong to their views, so they live exactly as long as the views do.
    folders_ = new LocalFolderModel(ui_.LocalDirectory);
    folders_->setObjectName(QStringLiteral("LocalDirectoryModel"));
    files_ = new LocalFileModel(ui_.LocalFiles);
    files_->setObjectName(QStringLiteral("LocalFilesModel"));

    QTreeView* tree = ui_.LocalDirectory;
    // Connected before the tree's selection model is, so the flag is up when the tree moves
    // its current row off a folder that is about to go.
    connect(folders_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { modelRemoving_ = true; });
    tree->setModel(folders_);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setUniformRowHeights(true);
    tree->setAnimated(false);
    tree->setIndentation(12);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    ui_.LocalFiles->setModel(files_);

    watch_ = new LocalFolderWatch(this);
    connect(watch_, &LocalFolderWatch::changed, this, &LocalPanes::RefreshLocalFiles);

    fillDrives();
    const QString start =
        QFileInfo(startFolder.isEmpty() ? QDir::currentPath() : startFolder).absoluteFilePath();
    lastOnDrive_.insert(DriveRoot(start), start);
    selectDirectory(start);
    ChangeDirectory();

    connect(ui_.LocalDrive, &QComboBox::currentIndexChanged, this, &LocalPanes::ChangeDrive);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // A folder read again lost the row the tree stood on: that is no choice of the user's.
        // The folder shown stays while it exists, and its nearest parent shows when it went.
        if (modelRemoving_) {
            return;
        }
        ChangeDirectory();
    });
    connect(folders_, &QAbstractItemModel::rowsRemoved, this, [this] {
        modelRemoving_ = false;
        if (shownDirectory() != ui_.LocalPath) {
            // Once the model has finished reading the folder.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (shownDirectory() != ui_.LocalPath) {
                        ShowDirectory(ExistingFolder(ui_.LocalPath));
                    }
                },
                Qt::QueuedConnection);
        }
    });
    // Opening a folder reads it again: what was made there since shows. The folder shown has
    // just been read.
    connect(tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        const QString path = folders_->filePath(index);
        if (path != ui_.LocalPath) {
            folders_->Refresh(path);
        }
    });

    ui_.LocalFiles->installEventFilter(this);
    ui_.RemoteHostFiles->installEventFilter(this);
}

LocalPanes::~LocalPanes() = default;

void LocalPanes::fillDrives() {
    QList<QStorageInfo> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Bind mounts of single files show up as volumes too; only directories are drives.
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir()) {
            volumes.append(volume);
        }
    }
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    const QSignalBlocker quiet(ui_.LocalDrive);
    ui_.LocalDrive->clear();
    for (const QStorageInfo& volume : volumes) {
        if (ui_.LocalDrive->findData(volume.rootPath()) < 0) {
            ui_.LocalDrive->addItem(DriveText(volume), volume.rootPath());
        }
    }
}

void LocalPanes::selectDriveOf(const QString& path) {
    const QString root = DriveRoot(path);
    int index = ui_.LocalDrive->findData(root);
    const QSignalBlocker quiet(ui_.LocalDrive);
    if (index < 0) {
        ui_.LocalDrive->addItem(DriveText(QStorageInfo(path)), root);
        index = ui_.LocalDrive->count() - 1;
    }
    ui_.LocalDrive->setCurrentIndex(index);
}

void LocalPanes::selectDirectory(const QString& path) {
    const QModelIndex index = folders_->index(path);
    if (!index.isValid()) {
        return;
    }
    QTreeView* tree = ui_.LocalDirectory;
    {
        const QSignalBlocker quiet(tree->selectionModel());
        tree->setCurrentIndex(index);
    }
    tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Centring also moves sideways; the names start at the left edge.
    tree->horizontalScrollBar()->setValue(0);
}

QString LocalPanes::shownDirectory() const {
    return folders_->filePath(ui_.LocalDirectory->currentIndex());
}

void LocalPanes::ChangeDrive() {
    const QString root = ui_.LocalDrive->currentData().toString();
    if (root.isEmpty()) {
        return;
    }
    QString target = lastOnDrive_.value(root, root);
    if (!QFileInfo(target).isDir()) {
        target = root;
    }
    selectDirectory(target);
    ChangeDirectory();
}

void LocalPanes::ChangeDirectory() {
    const QString path = shownDirectory();
    if (path.isEmpty()) {
        return;
    }
    const bool moved = path != ui_.LocalPath || files_->folder() != path;
    ui_.LocalPath = path;
    watch_->Watch(path);
    lastOnDrive_.insert(DriveRoot(path), path);
    selectDriveOf(path);
    if (!moved) {
        RefreshLocalFiles();
        return;
    }
    // One reading of the folder serves both lists.
    const LocalFolderContents contents = ReadLocalFolder(path);
    watch_->Read();
    folders_->Refresh(path, contents.folders);
    // The directory shown is open: its subdirectories are listed under it.
    ui_.LocalDirectory->expand(ui_.LocalDirectory->currentIndex());
    files_->ShowFolder(path, contents.files);
    emit folderShown(path);
}

void LocalPanes::ShowDirectory(const QString& path) {
    selectDirectory(QFileInfo(path).absoluteFilePath());
    ChangeDirectory();
}

void LocalPanes::RefreshLocalFiles() {
    const QString& path = ui_.LocalPath;
    const LocalFolderContents contents = ReadLocalFolder(path);
    watch_->Read();
    if (files_->folder() != path) {
        files_->ShowFolder(path, contents.files);
    } else {
        files_->Update(contents.files);
    }
    if (contents.readable) {
        folders_->Refresh(path, contents.folders);
    }
}

void LocalPanes::HoldFolderReads(bool held) {
    watch_->Hold(held);
}

QStringList LocalPanes::SelectedNames() const {
    QStringList names;
    for (const int row : RowsOf(ui_.LocalFiles->selectionModel()->selectedIndexes())) {
        if (row < files_->rowCount()) {
            names << files_->EntryAt(row).name;
        }
    }
    return names;
}

QString LocalPanes::CurrentName() const {
    const QModelIndex current = ui_.LocalFiles->currentIndex();
    return current.isValid() && current.row() < files_->rowCount()
               ? files_->EntryAt(current.row()).name
               : QString();
}

bool LocalPanes::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // TRANSFER acts on the file list that had the focus last, and only one of the two keeps
        // a selection.
        if (watched == ui_.LocalFiles) {
            session_.TransferDirection = DirectionUpload;
            if (ui_.RemoteHostFiles->model() && ui_.RemoteHostFiles->model()->rowCount() > 0) {
                ui_.RemoteHostFiles->clearSelection();
            }
        } else if (watched == ui_.RemoteHostFiles) {
            session_.TransferDirection = DirectionDownload;
            if (files_->rowCount() > 0) {
                ui_.LocalFiles->clearSelection();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kesto
