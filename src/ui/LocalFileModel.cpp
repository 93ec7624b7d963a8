/*
 * Keeps a flat table of one folder's files for a view, with rows_ held in the order shown. Lists
 * come in by name, and arranged turns them into the order that column_ and direction_ ask for;
 * sort changes those two. ShowFolder swaps the whole list in a reset, while Update matches files
 * by name and removes, refreshes, moves and inserts rows, in that order. Moves go through reorder,
 * which carries persistent indexes to their new rows.
 */
#include "ui/LocalFileModel.h"

#include <QDir>
#include <QHash>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "rules/LocalName.h"
#include "ui/EntryCells.h"
#include "ui/LocalFolder.h"

namespace kesto {

namespace {

// Sizes and times are left out, since Update has already copied them when it calls this. Giving
// both end iterators makes lists of different lengths unequal.
bool SameNames(const QVector<ListingEntry>& a, const QVector<ListingEntry>& b) {
    return std::equal(
        a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](const ListingEntry& x, const ListingEntry& y) { return x.name == y.name; });
}

}  // namespace

// Expects files in LocalNameBefore order, which is why Name ascending can return them untouched.
// Other orders are built from the row numbers SortedRows gives.
QVector<ListingEntry> LocalFileModel::arranged(const QVector<ListingEntry>& files) const {
    if (column_ == EntryColumn::Name && direction_ == Qt::AscendingOrder) {
        return files;
    }
    QVector<ListingEntry> shown;
    shown.reserve(files.size());
    for (const int row : SortedRows(files, column_, direction_)) {
        shown.append(files.at(row));
    }
    return shown;
}

// A reset makes views drop their selection and current row, which suits a different folder. The
// chosen column and direction carry over to it.
void LocalFileModel::ShowFolder(const QString& folder, const QVector<ListingEntry>& files) {
    beginResetModel();
    folder_ = folder;
    rows_ = arranged(files);
    endResetModel();
}

void LocalFileModel::Update(const QVector<ListingEntry>& files) {
    const QVector<ListingEntry> target = arranged(files);
    QHash<QString, int> inTarget;
    inTarget.reserve(target.size());
    for (int i = 0; i < target.size(); ++i) {
        inTarget.insert(target.at(i).name, i);
    }

    // The files that went, a run of rows at a time.
    for (int row = int(rows_.size()) - 1; row >= 0; --row) {
        if (inTarget.contains(rows_.at(row).name)) {
            continue;
        }
        const int last = row;
        // Walks up to the first row of the run. With rows A, B, C, D and B and C gone, last is 2
        // and row stops at 1, so rows 1 to 2 go in one step. Working from the bottom keeps the
        // numbers of the rows still to be checked valid.
        while (row > 0 && !inTarget.contains(rows_.at(row - 1).name)) {
            --row;
        }
        beginRemoveRows({}, row, last);
        rows_.remove(row, last - row + 1);
        endRemoveRows();
    }

    // The files that stayed: their figures, then their order (a size or a time may move a
    // file when the list is ordered by it).
    QHash<QString, int> kept;
    kept.reserve(rows_.size());
    for (int row = 0; row < rows_.size(); ++row) {
        ListingEntry& shown = rows_[row];
        // The lookup finds an entry for each row, because rows whose names are not in inTarget
        // were removed above.
        const ListingEntry& now = target.at(inTarget.value(shown.name));
        kept.insert(shown.name, row);
        if (shown.size != now.size || shown.modified != now.modified) {
            shown.size = now.size;
            shown.modified = now.modified;
            emit dataChanged(index(row, 1), index(row, ColumnCount - 1));
        }
    }
    QVector<ListingEntry> keptInOrder;
    keptInOrder.reserve(rows_.size());
    for (const ListingEntry& e : target) {
        if (kept.contains(e.name)) {
            keptInOrder.append(e);
        }
    }
    // Without this test, each reading would announce a layout change even when no file moved.
    if (!SameNames(keptInOrder, rows_)) {
        reorder(keptInOrder);
    }

    // The files that came, a run of rows at a time, each at its place.
    int at = 0;
    for (int i = 0; i < target.size();) {
        if (at < rows_.size() && rows_.at(at).name == target.at(i).name) {
            ++i;
            ++at;
            continue;
        }
        // Before each run, the first `at` rows already match the start of target. With rows A, D
        // and target A, B, C, D, the run starts at 1 and ends with i at 3, so two rows go in at 1
        // to 2 and `at` becomes 3, where D matches again.
        const int first = i;
        while (i < target.size() &&
               (at >= rows_.size() || rows_.at(at).name != target.at(i).name)) {
            ++i;
        }
        beginInsertRows({}, at, at + (i - first) - 1);
        rows_.insert(at, i - first, ListingEntry());
        std::copy(target.cbegin() + first, target.cbegin() + i, rows_.begin() + at);
        endInsertRows();
        at += i - first;
    }
}

void LocalFileModel::reorder(const QVector<ListingEntry>& target) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<QString, int> newRow;
    newRow.reserve(target.size());
    for (int i = 0; i < target.size(); ++i) {
        newRow.insert(target.at(i).name, i);
    }
    // Taken after layoutAboutToBeChanged, because views and selection models may create persistent
    // indexes in answer to that signal.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        // Finds the file by its old row, so rows_ must keep the old order until this loop is done.
        after.append(index(newRow.value(rows_.at(i.row()).name), i.column()));
    }
    rows_ = target;
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int LocalFileModel::RowOf(const QString& name) const {
    for (int row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row).name == name) {
            return row;
        }
    }
    return -1;
}

int LocalFileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int LocalFileModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LocalFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const ListingEntry& entry = rows_.at(index.row());
    const auto column = EntryColumn(index.column());
    switch (role) {
        case NameRole:
            return entry.name;
        case Qt::ToolTipRole:
            // A long name may be cut at the column's edge: the tooltip shows it whole.
            return column == EntryColumn::Name ? QVariant(VisibleName(entry.name))
                                               : EntryCell(entry, column, role);
        default:
            return EntryCell(entry, column, role);
    }
}

QVariant LocalFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return EntryHeader(EntryColumn(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags LocalFileModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

void LocalFileModel::sort(int column, Qt::SortOrder order) {
    // Qt views use column -1 for "no sorting"; it is ignored here, and so is a repeat of the
    // present order.
    if (column < 0 || column >= ColumnCount ||
        (EntryColumn(column) == column_ && order == direction_)) {
        return;
    }
    column_ = EntryColumn(column);
    direction_ = order;
    // The rows may stand in size or time order, but arranged needs them by name: for Name
    // ascending it hands its input straight back, so without this sort the old order would stay.
    QVector<ListingEntry> byName = rows_;
    std::sort(byName.begin(), byName.end(), [](const ListingEntry& a, const ListingEntry& b) {
        return LocalNameBefore(a.name, b.name);
    });
    reorder(arranged(byName));
}

QStringList LocalFileModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

// Builds full paths from folder_ and the stored names, not the displayed ones. The caller takes
// ownership of the returned object, as Qt's drag and clipboard code expects.
QMimeData* LocalFileModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    const QDir folder(folder_);
    for (const int row : RowsOf(indexes)) {
        if (row < rows_.size()) {
            urls.append(QUrl::fromLocalFile(folder.filePath(rows_.at(row).name)));
        }
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

}  // namespace kesto
