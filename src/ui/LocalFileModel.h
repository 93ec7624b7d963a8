#pragma once

// The local file list's rows: the files of the folder the directory tree shows, each with its
// size and time of the last change, in the columns Name, Size and Modified. Read again, the list
// changes only where the folder did (rows removed, inserted, or their figures updated), so the
// selection, the current row and the scroll position stay on the files that remain. A click on
// a header orders the rows by that column; the lists' own order (by name without regard to
// case) is the default.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>

#include "rules/EntryColumns.h"
#include "rules/ListingLine.h"

class QMimeData;

namespace kesto {

class LocalFileModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The file's name (the Name column shows it through VisibleName).
    static constexpr int NameRole = Qt::UserRole + 1;
    static constexpr int ColumnCount = 3;  // Name, Size, Modified

    using QAbstractTableModel::QAbstractTableModel;

    // Shows the files of another folder (LocalFolderContents::files, in name order).
    void ShowFolder(const QString& folder, const QVector<ListingEntry>& files);
    // The same folder read again: only the differences change rows.
    void Update(const QVector<ListingEntry>& files);

    [[nodiscard]] const QString& folder() const { return folder_; }
    [[nodiscard]] const ListingEntry& EntryAt(int row) const { return rows_.at(row); }
    // The row of the file of this name, or -1.
    [[nodiscard]] int RowOf(const QString& name) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    // The files as a list of local URLs (text/uri-list), as file managers take them.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

  private:
    // The files in the order the rows show them.
    [[nodiscard]] QVector<ListingEntry> arranged(const QVector<ListingEntry>& files) const;
    // Moves the rows into the order of `names` (the same set), keeping persistent indexes.
    void reorder(const QVector<ListingEntry>& target);

    QString folder_;
    QVector<ListingEntry> rows_;
    EntryColumn column_ = EntryColumn::Name;
    Qt::SortOrder direction_ = Qt::AscendingOrder;
};

}  // namespace kesto
