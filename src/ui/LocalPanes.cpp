#include "ui/LocalPanes.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

#include "session/Session.h"
#include "transfer/LocalName.h"
#include "ui/LocalFolderWatch.h"
#include "ui/MainControls.h"

namespace kesto {

QStringList LocalFileNames(const QString& directory) {
    // Without QDir::Hidden and QDir::System: no dot files, no sockets or device nodes.
    return QDir(directory).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void RefreshLocalFiles(MainControls& ui) {
    QListWidget* list = ui.LocalFiles;
    if (list == nullptr) {
        return;
    }
    const QStringList names = LocalFileNames(ui.LocalPath);
    QStringList listed;
    QStringList selected;
    for (int i = 0; i < list->count(); ++i) {
        listed << list->item(i)->data(LocalFileNameRole).toString();
        if (list->item(i)->isSelected()) {
            selected << listed.last();
        }
    }
    if (names == listed) {
        return;
    }
    // Read again while the user works in it (the list follows its folder): what was selected
    // and current stays so.
    const QString current = list->currentItem() != nullptr
                                ? list->currentItem()->data(LocalFileNameRole).toString()
                                : QString();
    list->clear();
    // Shown as VisibleName shows it; the item keeps the name itself for the transfer.
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(VisibleName(name), list);
        item->setData(LocalFileNameRole, name);
        if (name == current) {
            list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        }
        item->setSelected(selected.contains(name));
    }
}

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

// The tree shows folders only, each with the style's folder icon. The model's own provider asks
// the MIME database for the type and icon of every entry of a folder that changes, files too
// (a download's receive file at every transfer), which costs far more than the folder itself.
class FolderIconProvider : public QAbstractFileIconProvider {
  public:
    QIcon icon(IconType) const override { return folder_; }
    QIcon icon(const QFileInfo&) const override { return folder_; }
    QString type(const QFileInfo&) const override { return QStringLiteral("Folder"); }

  private:
    QIcon folder_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
};

}  // namespace

LocalPanes::LocalPanes(MainControls& ui, Session& session, QObject* parent)
    : QObject(parent), ui_(ui), session_(session) {
    // The model belongs to the view, so it lives exactly as long as the view does.
    model_ = new QFileSystemModel(ui_.LocalDirectory);
    model_->setObjectName(QStringLiteral("LocalDirectoryModel"));
    model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    // Freed with the model, after the model's last use of it.
    auto* icons = new FolderIconProvider;
    model_->setIconProvider(icons);
    connect(model_, &QObject::destroyed, [icons] { delete icons; });
    model_->setRootPath(QDir::rootPath());

    QTreeView* tree = ui_.LocalDirectory;
    // Connected before the tree's selection model is, so the flag is up when the tree moves
    // its current row off a node the model is about to drop.
    connect(model_, &QFileSystemModel::rowsAboutToBeRemoved, this,
            [this] { modelRemoving_ = true; });
    tree->setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column) {
        tree->hideColumn(column);
    }
    tree->setHeaderHidden(true);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setUniformRowHeights(true);
    tree->setAnimated(false);
    tree->setIndentation(12);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);

    watch_ = new LocalFolderWatch(this);
    connect(watch_, &LocalFolderWatch::changed, this, &LocalPanes::RefreshLocalFiles);

    fillDrives();
    const QString start = QDir::currentPath();
    lastOnDrive_.insert(DriveRoot(start), start);
    selectDirectory(start);
    ChangeDirectory();

    connect(ui_.LocalDrive, &QComboBox::currentIndexChanged, this, &LocalPanes::ChangeDrive);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // The model drops a node it read again late (the folder's entries changed meanwhile)
        // and the tree's current row falls to its parent: that is no choice of the user's, and
        // the folder shown stays while it exists.
        if (modelRemoving_ && QFileInfo(ui_.LocalPath).isDir()) {
            return;
        }
        ChangeDirectory();
    });
    connect(model_, &QFileSystemModel::rowsRemoved, this, [this] {
        modelRemoving_ = false;
        if (shownDirectory() != ui_.LocalPath && QFileInfo(ui_.LocalPath).isDir()) {
            selectDirectory(ui_.LocalPath);
        }
    });
    // The model reads directories in the background and sorts them late: until the user takes
    // over the tree, each arrival brings the directory shown back into view.
    auto keepInView = [this] {
        if (!pendingScroll_.isEmpty()) {
            scrollToShown();
        }
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, keepInView);
    connect(model_, &QFileSystemModel::layoutChanged, this, keepInView);
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    for (QScrollBar* bar : {tree->verticalScrollBar(), tree->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::actionTriggered, this, [this] { pendingScroll_.clear(); });
    }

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
    const QModelIndex index = model_->index(path);
    if (!index.isValid()) {
        return;
    }
    {
        const QSignalBlocker quiet(ui_.LocalDirectory->selectionModel());
        ui_.LocalDirectory->setCurrentIndex(index);
    }
    pendingScroll_ = model_->filePath(index);
    scrollToShown();
}

void LocalPanes::scrollToShown() {
    QTreeView* tree = ui_.LocalDirectory;
    tree->scrollTo(model_->index(pendingScroll_), QAbstractItemView::PositionAtCenter);
    // Centring also moves sideways; the names start at the left edge.
    tree->horizontalScrollBar()->setValue(0);
}

QString LocalPanes::shownDirectory() const {
    const QModelIndex current = ui_.LocalDirectory->currentIndex();
    return current.isValid() ? model_->filePath(current) : QString();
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
    ui_.LocalPath = path;
    watch_->Watch(path);
    // The directory shown is open: its subdirectories are listed under it.
    ui_.LocalDirectory->expand(ui_.LocalDirectory->currentIndex());
    lastOnDrive_.insert(DriveRoot(path), path);
    selectDriveOf(path);
    RefreshLocalFiles();
}

void LocalPanes::ShowDirectory(const QString& path) {
    selectDirectory(QFileInfo(path).absoluteFilePath());
    ChangeDirectory();
}

void LocalPanes::RefreshLocalFiles() {
    kesto::RefreshLocalFiles(ui_);
}

bool LocalPanes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.LocalDirectory || watched == ui_.LocalDirectory->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
            case QEvent::KeyPress:
                pendingScroll_.clear();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }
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
            if (ui_.LocalFiles->count() > 0) {
                ui_.LocalFiles->clearSelection();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kesto
