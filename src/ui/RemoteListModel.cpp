#include "ui/RemoteListModel.h"

#include <QItemSelectionModel>
#include <QTextDocument>
#include <algorithm>

#include "remote/ListingOrder.h"

namespace kesto {

void RemoteListModel::SetEntries(const QVector<ListingEntry>& entries) {
    beginResetModel();
    entries_ = entries;
    endResetModel();
}

int RemoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant RemoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) {
        return {};
    }
    const ListingEntry& entry = entries_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return EntryItemText(entry);
        case NameRole:
            return entry.name;
        case Qt::ToolTipRole: {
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
            return {};
    }
}

QVector<ListingEntry> RemoteListModel::Selected(const QItemSelectionModel* selection) const {
    QVector<ListingEntry> chosen;
    if (!selection) {
        return chosen;
    }
    QModelIndexList rows = selection->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : std::as_const(rows)) {
        if (row.row() < entries_.size()) {
            chosen.append(entries_.at(row.row()));
        }
    }
    return chosen;
}

}  // namespace kesto
