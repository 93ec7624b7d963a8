#pragma once

// One remote list's entries as a list model: the entries stay data (whole name, kind, size) and
// each row shows its item text. A name the item text does not give back whole shows as the row's
// tooltip. Filled in one piece: a directory of a hundred thousand entries costs one reset, and
// the view asks only for the rows it shows.

#include <QAbstractListModel>
#include <QVector>

#include "remote/ListingLine.h"

class QItemSelectionModel;

namespace kesto {

class RemoteListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // The entry's whole name, for those who read the list (tests, assistive technology).
    static constexpr int NameRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    void SetEntries(const QVector<ListingEntry>& entries);
    [[nodiscard]] const QVector<ListingEntry>& Entries() const { return entries_; }
    [[nodiscard]] const ListingEntry& EntryAt(int row) const { return entries_.at(row); }

    // The entries of the selected rows, in list order.
    [[nodiscard]] QVector<ListingEntry> Selected(const QItemSelectionModel* selection) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    QVector<ListingEntry> entries_;
};

}  // namespace kesto
