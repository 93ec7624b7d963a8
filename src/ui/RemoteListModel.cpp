/*
 * Shows a directory listing as a table that can be sorted without moving the entries. entries_
 * keeps the order they were delivered in, and order_ maps a shown row to its entry. SetEntries and
 * sort both rebuild that map through arrange, and cells, flags, selection and drag data look rows
 * up through EntryAt, so they agree on what a row means. SetEntries resets the model and drops old
 * indexes, while sort carries them over. The chosen column and direction outlast a reset and apply
 * to the next listing.
 */
#include "ui/RemoteListModel.h"

#include <QItemSelectionModel>
#include <QTextDocument>
#include <algorithm>

#include "rules/ListingOrder.h"
#include "rules/LocalName.h"
#include "ui/EntryCells.h"
#include "ui/ListDrops.h"

namespace kesto {

void RemoteListModel::SetEntries(const QVector<ListingEntry>& entries) {
    beginResetModel();
    entries_ = entries;
    // Must run inside the reset: a map made for the old entries could point past the end of the
    // new ones.
    arrange();
    endResetModel();
}

// Name ascending is the order of delivery, so it needs no sorting and leaves the map empty, which
// entryRow reads as "row is entry". Otherwise, with order_ {2, 0, 1}, row 0 shows entries_[2].
void RemoteListModel::arrange() {
    order_.clear();
    if (column_ != EntryColumn::Name || direction_ != Qt::AscendingOrder) {
        order_ = SortedRows(entries_, column_, direction_);
    }
}

const ListingEntry& RemoteListModel::EntryAt(int row) const {
    return entries_.at(entryRow(row));
}

QModelIndex RemoteListModel::index(int row, int column, const QModelIndex& parent) const {
    return QAbstractTableModel::index(row, column, parent);
}

int RemoteListModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(entries_.size());
}

int RemoteListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : EntryColumnCount;
}

QVariant RemoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) {
        return {};
    }
    const ListingEntry& entry = EntryAt(index.row());
    const auto column = EntryColumn(index.column());
    switch (role) {
        // The name cell speaks for the whole row; the other cells give just their own text.
        case Qt::AccessibleTextRole:
            return column == EntryColumn::Name ? EntryItemText(entry)
                                               : EntryCell(entry, column, Qt::DisplayRole);
        case ItemTextRole:
            return EntryItemText(entry);
        case NameRole:
            return entry.name;
        case Qt::ToolTipRole: {
            if (column != EntryColumn::Name) {
                return EntryCell(entry, column, role);
            }
            const QString shown = EntryToolTip(entry);
            if (shown.isEmpty()) {
                return {};
            }
            // A tooltip takes a text that looks like markup for rich text: such a name is
            // escaped, so a server's name is always shown as it stands, blanks included.
            return Qt::mightBeRichText(shown) ? QStringLiteral("<p style='white-space:pre'>%1</p>")
                                                    .arg(shown.toHtmlEscaped())
                                              : shown;
        }
        default:
            return EntryCell(entry, column, role);
    }
}

QVariant RemoteListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return EntryHeader(EntryColumn(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RemoteListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // A selection of several rows can still take ".." along in a drag, so mimeData leaves it out
    // again.
    if (index.isValid() && EntryAt(index.row()).name != QLatin1String("..")) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

void RemoteListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= EntryColumnCount) {
        return;
    }
    if (EntryColumn(column) == column_ && order == direction_) {
        return;
    }
    // Must come before the persistent indexes are read, since views may store their own in answer
    // to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<int> entryRows;
    entryRows.reserve(before.size());
    // Noted while order_ is still the old map; after arrange the same row numbers lead to other
    // entries.
    for (const QModelIndex& i : before) {
        entryRows.append(entryRow(i.row()));
    }
    column_ = EntryColumn(column);
    direction_ = order;
    arrange();
    // Where each entry is shown now, so selection and current row stay on their entries.
    QVector<int> shownAt(entries_.size());
    // Builds the inverse of entryRow: order_ {2, 0, 1} gives shownAt {1, 2, 0}, so a selection on
    // entry 2 moves to row 0.
    for (int row = 0; row < entries_.size(); ++row) {
        shownAt[entryRow(row)] = row;
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        after.append(index(shownAt.at(entryRows.at(k)), before.at(k).column()));
    }
    // The two lists are matched by position, so after needs one index for each in before, in the
    // same order.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Without a selection model the result is empty. Unlike mimeData this keeps "..", so a caller has
// to expect it.
QVector<ListingEntry> RemoteListModel::Selected(const QItemSelectionModel* selection) const {
    QVector<ListingEntry> chosen;
    if (!selection) {
        return chosen;
    }
    // A row counts when any of its cells is selected.
    for (const int row : RowsOf(selection->selectedIndexes())) {
        if (row < entries_.size()) {
            chosen.append(EntryAt(row));
        }
    }
    return chosen;
}

QStringList RemoteListModel::mimeTypes() const {
    return {QString::fromLatin1(RemoteEntriesMime::Type)};
}

// The caller takes over the new object. It holds no entries when ".." was the only row given.
QMimeData* RemoteListModel::mimeData(const QModelIndexList& indexes) const {
    QVector<ListingEntry> entries;
    for (const int row : RowsOf(indexes)) {
        if (row < entries_.size() && EntryAt(row).name != QLatin1String("..")) {
            entries.append(EntryAt(row));
        }
    }
    return new RemoteEntriesMime(std::move(entries));
}

}  // namespace kesto
