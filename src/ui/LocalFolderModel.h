#pragma once

// The local directory tree's rows: the folders of the file system from "/", each read when it
// is first opened and again only when asked (Refresh), so files landing in a folder never make
// the tree read anything. Hidden folders are left out; a link to a folder counts as a folder.
// Read again, a folder changes only where it changed (rows removed or inserted), so the tree's
// current row and what is open stay as they were.

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QMimeData;

namespace kesto {

class LocalFolderModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit LocalFolderModel(QObject* parent = nullptr);
    ~LocalFolderModel() override;

    // The row of an existing folder (its parents read as far as needed); invalid when the path
    // is no folder.
    [[nodiscard]] QModelIndex index(const QString& path);
    [[nodiscard]] QString filePath(const QModelIndex& index) const;
    // Reads the subfolders of a folder the tree holds (again): `folders` as LocalFolderContents
    // gives them, or read here when not given. A folder not in the tree yet is left for when it
    // is opened.
    void Refresh(const QString& path);
    void Refresh(const QString& path, const QStringList& folders);

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The folder as a local URL (text/uri-list).
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

  private:
    struct Node;
    [[nodiscard]] Node* nodeOf(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex indexOf(Node* node) const;
    void load(Node* node, const QStringList& folders);
    // The folders with the node's pinned children that still exist.
    [[nodiscard]] QStringList withPinned(const Node* node, QStringList folders) const;
    void renumber(Node* node, int from);
    [[nodiscard]] static Node* childNamed(const Node* node, const QString& name);

    std::unique_ptr<Node> root_;  // invisible; its one child is "/"
    QIcon folderIcon_;
};

}  // namespace kesto
