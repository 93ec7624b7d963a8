/*
 * Presents the folder tree through nodes that are filled on demand. Each valid model index carries
 * a Node pointer; an invalid one stands for the unseen root_. Opening a folder leads through
 * fetchMore to load, which inserts its children, and later readings reach load through Refresh,
 * which changes only the rows that differ. The index taking a path reads its way down from "/" and
 * pins folders it had to add. load needs its names in LocalNameBefore order.
 */
#include "ui/LocalFolderModel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStyle>
#include <QUrl>
#include <algorithm>

#include "rules/LocalName.h"
#include "ui/LocalFolder.h"

namespace kesto {

struct LocalFolderModel::Node {
    QString name;  // "/" for the top
    QString path;
    Node* parent = nullptr;
    // Must equal the node's position in its parent's children, since indexOf builds indexes from
    // it; renumber restores this after a change.
    int row = 0;
    // False means the folder was not read yet, which differs from read and found empty.
    bool loaded = false;
    // Hidden, but asked for by its path (a working folder such as ".demo"): listed all the same.
    bool pinned = false;
    // Held by pointer so that a Node keeps its address when the vector grows or shifts; model
    // indexes hold that address.
    std::vector<std::unique_ptr<Node>> children;  // in LocalNameBefore order
};

// root_ is marked loaded because it stands for no folder and must not be read. A QApplication has
// to exist by now, as the icon comes from its style.
LocalFolderModel::LocalFolderModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<Node>()),
      folderIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {
    auto top = std::make_unique<Node>();
    top->name = QStringLiteral("/");
    top->path = QStringLiteral("/");
    top->parent = root_.get();
    root_->children.push_back(std::move(top));
    root_->loaded = true;
}

LocalFolderModel::~LocalFolderModel() = default;

LocalFolderModel::Node* LocalFolderModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex LocalFolderModel::indexOf(Node* node) const {
    return node == root_.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

LocalFolderModel::Node* LocalFolderModel::childNamed(const Node* node, const QString& name) {
    for (const auto& child : node->children) {
        if (child->name == name) {
            return child.get();
        }
    }
    return nullptr;
}

// Only nodes from the changed position on can have a stale row, so callers pass that position.
void LocalFolderModel::renumber(Node* node, int from) {
    for (int i = from; i < int(node->children.size()); ++i) {
        node->children[size_t(i)]->row = i;
    }
}

// The first reading inserts all children in one step; later ones merge. With children a, c, d and
// folders b, c: a sorts before b and is removed, b goes in at 0, c matches at 1, and d, left over
// at 2, is removed at the end. Nodes that match are kept with their whole subtree, so what is open
// below them survives.
void LocalFolderModel::load(Node* node, const QStringList& folders) {
    const QModelIndex parent = indexOf(node);
    auto& children = node->children;
    if (!node->loaded) {
        node->loaded = true;
        if (folders.isEmpty()) {
            // No rows after all: the tree drops the mark that said it may have some.
            emit dataChanged(parent, parent);
            return;
        }
        beginInsertRows(parent, 0, int(folders.size()) - 1);
        for (const QString& name : folders) {
            auto child = std::make_unique<Node>();
            child->name = name;
            child->path = QDir(node->path).filePath(name);
            child->parent = node;
            children.push_back(std::move(child));
        }
        renumber(node, 0);
        endInsertRows();
        return;
    }
    // Both lists are in the same order: one pass removes what went and inserts what came.
    int at = 0;
    for (const QString& name : folders) {
        // A child that sorts before the wanted name cannot turn up later in the sorted list, so it
        // has gone.
        while (at < int(children.size()) && LocalNameBefore(children[size_t(at)]->name, name)) {
            beginRemoveRows(parent, at, at);
            children.erase(children.begin() + at);
            // Done before endRemoveRows, because views may ask for indexes and parents as soon as
            // it signals.
            renumber(node, at);
            endRemoveRows();
        }
        if (at < int(children.size()) && children[size_t(at)]->name == name) {
            ++at;
            continue;
        }
        beginInsertRows(parent, at, at);
        auto child = std::make_unique<Node>();
        child->name = name;
        child->path = QDir(node->path).filePath(name);
        child->parent = node;
        children.insert(children.begin() + at, std::move(child));
        renumber(node, at);
        endInsertRows();
        ++at;
    }
    // Nothing follows the removed tail, so no row needs a new number.
    if (at < int(children.size())) {
        beginRemoveRows(parent, at, int(children.size()) - 1);
        children.erase(children.begin() + at, children.end());
        endRemoveRows();
    }
}

QModelIndex LocalFolderModel::index(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir()) {
        return {};
    }
    // Resolves relative parts first, so the walk meets only real names: "/srv/a/../b" gives srv
    // and b. For "/" there are no parts, and the top row is returned.
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    Node* node = root_->children.front().get();
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!node->loaded) {
            load(node, ReadLocalFolder(node->path).folders);
        }
        Node* next = childNamed(node, part);
        if (next == nullptr) {
            // Hidden, or made since the folder was read: listed from now on.
            QStringList folders = ReadLocalFolder(node->path).folders;
            folders.append(part);
            std::sort(folders.begin(), folders.end(), LocalNameBefore);
            load(node, withPinned(node, folders));
            next = childNamed(node, part);
            if (next != nullptr) {
                // Keeps a hidden folder in the tree: ReadLocalFolder leaves it out, so without the
                // mark the next Refresh would remove its row.
                next->pinned = true;
            }
        }
        if (next == nullptr) {
            return {};
        }
        node = next;
    }
    return indexOf(node);
}

QString LocalFolderModel::filePath(const QModelIndex& index) const {
    return index.isValid() ? nodeOf(index)->path : QString();
}

void LocalFolderModel::Refresh(const QString& path) {
    Refresh(path, ReadLocalFolder(path).folders);
}

// Walks only nodes already in the tree and reads no parents on the way. The folder reached may
// itself be unread; load then fills it for the first time.
void LocalFolderModel::Refresh(const QString& path, const QStringList& folders) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    Node* node = root_->children.front().get();
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        Node* next = childNamed(node, part);
        if (next == nullptr) {
            return;  // never shown: read when it is opened
        }
        node = next;
    }
    load(node, withPinned(node, folders));
}

// A pinned folder that no longer exists is not added back, so load removes its row. The list is
// sorted again only after an addition, since load relies on the order.
QStringList LocalFolderModel::withPinned(const Node* node, QStringList folders) const {
    bool added = false;
    for (const auto& child : node->children) {
        if (child->pinned && !folders.contains(child->name) && QFileInfo(child->path).isDir()) {
            folders.append(child->name);
            added = true;
        }
    }
    if (added) {
        std::sort(folders.begin(), folders.end(), LocalNameBefore);
    }
    return folders;
}

QModelIndex LocalFolderModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex LocalFolderModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    // A valid index never refers to root_, so the parent pointer is set; for "/" it is root_,
    // which indexOf turns into an invalid index.
    return indexOf(nodeOf(child)->parent);
}

int LocalFolderModel::rowCount(const QModelIndex& parent) const {
    // An invalid parent has column -1, so it passes the test and yields the single top row.
    return parent.column() > 0 ? 0 : int(nodeOf(parent)->children.size());
}

int LocalFolderModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool LocalFolderModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    // Not read yet: it may have some, and opening it tells.
    return !node->loaded || !node->children.empty();
}

bool LocalFolderModel::canFetchMore(const QModelIndex& parent) const {
    return !nodeOf(parent)->loaded;
}

void LocalFolderModel::fetchMore(const QModelIndex& parent) {
    Node* node = nodeOf(parent);
    // Guards against a second call, which would read the folder again.
    if (!node->loaded) {
        load(node, ReadLocalFolder(node->path).folders);
    }
}

QVariant LocalFolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const Node* node = nodeOf(index);
    switch (role) {
        case Qt::DisplayRole:
            // Only the display uses VisibleName; paths and lookups keep the name as read.
            return VisibleName(node->name);
        case Qt::DecorationRole:
            return folderIcon_;
        default:
            return {};
    }
}

Qt::ItemFlags LocalFolderModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList LocalFolderModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* LocalFolderModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    for (const QModelIndex& i : indexes) {
        if (i.isValid()) {
            urls.append(QUrl::fromLocalFile(nodeOf(i)->path));
        }
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

}  // namespace kesto
