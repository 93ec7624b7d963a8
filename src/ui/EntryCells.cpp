/*
 * Turns listing entries into the text, alignment and tooltips of list cells, and selected cells
 * back into rows. EntryCell picks by role first and by column second, and leaves the formatting of
 * times and exact sizes to ModifiedText and BytesText. The only state kept between calls is the
 * time zone in ModifiedText.
 */
#include "ui/EntryCells.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <algorithm>

#include "rules/LocalName.h"

namespace kesto {

QVariant EntryCell(const ListingEntry& entry, EntryColumn column, int role) {
    const bool isFile = entry.kind == EntryFile;
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case EntryColumn::Name:
                    return entry.name == QLatin1String("..") ? entry.name : VisibleName(entry.name);
                case EntryColumn::Size:
                    return isFile ? SizeText(entry.size) : QString();
                case EntryColumn::Modified:
                    return ModifiedText(entry.modified);
                case EntryColumn::Permissions:
                    return entry.permissions;
            }
            // Reached only by a value outside the four columns, as the inner switch has no
            // default.
            return {};
        case Qt::TextAlignmentRole:
            // An empty QVariant leaves the alignment to the view. AlignVCenter is needed beside
            // AlignRight, since a horizontal flag alone would put the text at the top of the cell.
            return column == EntryColumn::Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                               : QVariant();
        case Qt::ToolTipRole:
            return column == EntryColumn::Size && isFile ? QVariant(BytesText(entry.size))
                                                         : QVariant();
        default:
            return {};
    }
}

QString EntryHeader(EntryColumn column) {
    switch (column) {
        case EntryColumn::Name:
            return QStringLiteral("Name");
        case EntryColumn::Size:
            return QStringLiteral("Size");
        case EntryColumn::Modified:
            return QStringLiteral("Modified");
        case EntryColumn::Permissions:
            return QStringLiteral("Permissions");
    }
    return {};
}

QString ModifiedText(const QDateTime& utc) {
    if (!utc.isValid()) {
        return {};
    }
    // Read once: converting through the C library's local time looks at the time zone file
    // again for every time shown.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    // The zone applies the offset valid on the date itself, so summer and winter times both come
    // out right: 13:05 UTC shows as 14:05 where the offset is one hour ahead. The fixed pattern
    // ignores the locale.
    return utc.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString BytesText(qint64 bytes) {
    return QStringLiteral("%1 bytes").arg(QLocale().toString(bytes));
}

QVector<int> RowsOf(const QModelIndexList& indexes) {
    QSet<int> seen;
    QVector<int> rows;
    for (const QModelIndex& i : indexes) {
        // A selected row brings one index for each selected column, so indexes in rows 5, 5, 2, 2
        // give 5, 2 here and 2, 5 after the sort. An invalid index has row -1 and must not get
        // through.
        if (i.isValid() && !seen.contains(i.row())) {
            seen.insert(i.row());
            rows.append(i.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace kesto
