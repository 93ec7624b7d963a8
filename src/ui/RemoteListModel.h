#pragma once

// One remote list's entries as a table: the entries stay data (whole name, kind, size, time,
// permissions) and each row shows them in the columns Name, Size, Modified and Permissions. The
// item text of old (the 20-character name field and the size) stays each row's accessible text
// and ItemTextRole. A name the item text does not give back whole shows as the row's tooltip.
//
// The engine delivers the entries in the lists' own order (alphabetical without regard to case);
// a click on a header shows them in another (folders first, then by the column) without
// touching the entries. Filled in one piece: a directory of a hundred thousand entries costs one
// reset, and the view asks only for the rows it shows.

#include <QAbstractTableModel>
#include <QVector>

#include "rules/EntryColumns.h"
#include "rules/ListingLine.h"

class QItemSelectionModel;
class QMimeData;

namespace kesto {

class RemoteListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The entry's whole name, for those who read the list (tests, assistive technology).
    static constexpr int NameRole = Qt::UserRole;
    // The item text of old: DirectoryItemText or FileItemText of the entry.
    static constexpr int ItemTextRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    void SetEntries(const QVector<ListingEntry>& entries);
    // In the lists' own order.
    [[nodiscard]] const QVector<ListingEntry>& Entries() const { return entries_; }
    // The entry shown in this row.
    [[nodiscard]] const ListingEntry& EntryAt(int row) const;

    // The entries of the selected rows, in the order shown.
    [[nodiscard]] QVector<ListingEntry> Selected(const QItemSelectionModel* selection) const;

    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    // A RemoteEntriesMime with the entries of the rows (".." left out).
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

  private:
    // Row i shows entries_[order_[i]]; empty while the lists' own order is shown.
    void arrange();
    [[nodiscard]] int entryRow(int row) const { return order_.isEmpty() ? row : order_.at(row); }

    QVector<ListingEntry> entries_;
    QVector<int> order_;
    EntryColumn column_ = EntryColumn::Name;
    Qt::SortOrder direction_ = Qt::AscendingOrder;
};

}  // namespace kesto
