#pragma once

// What the file lists (remote and local) show of an entry in each column, and what their
// headers say. The times show in the local time zone, looked up once per run.

#include <QModelIndexList>
#include <QVariant>
#include <QVector>

#include "rules/EntryColumns.h"
#include "rules/ListingLine.h"

class QDateTime;

namespace kesto {

// The cell's text (Qt::DisplayRole), alignment (sizes to the right) and tooltip (a size's
// exact byte count); nothing for other roles. A name shows as VisibleName shows it, ".." as it
// stands; folders show no size.
[[nodiscard]] QVariant EntryCell(const ListingEntry& entry, EntryColumn column, int role);
// "Name", "Size", "Modified", "Permissions".
[[nodiscard]] QString EntryHeader(EntryColumn column);

// A time of the last change as the lists show it: "2026-03-01 14:05" in the local zone. Empty
// for an invalid time.
[[nodiscard]] QString ModifiedText(const QDateTime& utc);
// A size in bytes with the digits grouped as the locale groups them: "1,234,567 bytes".
[[nodiscard]] QString BytesText(qint64 bytes);

// The rows the indexes stand in, each once, top to bottom.
[[nodiscard]] QVector<int> RowsOf(const QModelIndexList& indexes);

}  // namespace kesto
