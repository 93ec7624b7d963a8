#pragma once

// The columns the file lists show for each entry (name, size, time of the last change,
// permissions), the order a click on a column's header gives, and how a size reads.
//
// Folders stand before files whatever the column and the direction, and the parent folder ".."
// before everything; within a kind the column's value decides, and entries of equal value keep
// the lists' own order (their names, alphabetical without regard to case). So sorting by name
// ascending is the lists' own order, and every other order is one stable sort away from it.

#include <QString>
#include <QVector>
#include <Qt>

#include "rules/ListingLine.h"

namespace kesto {

// In the order the remote lists show them; the local file list shows the first three.
enum class EntryColumn : int { Name = 0, Size = 1, Modified = 2, Permissions = 3 };
constexpr int EntryColumnCount = 4;

// Below 0 when a stands before b by the column alone (kinds first, then the column's value;
// an unknown time stands before every known one), 0 when the column does not tell them apart.
// The name column compares nothing but the kinds: the lists' own order decides there.
[[nodiscard]] int CompareByColumn(const ListingEntry& a, const ListingEntry& b, EntryColumn column);

// The rows of `entries`, given in the lists' own order, in the order of the column and the
// direction: element i is the row of `entries` shown at place i. Folders stay before files and
// ".." first in either direction; equal values keep the given order ascending, the reverse
// descending.
[[nodiscard]] QVector<int> SortedRows(const QVector<ListingEntry>& entries, EntryColumn column,
                                      Qt::SortOrder order);

// A size as people read it: "0 B" to "1023 B", then KB, MB, GB and TB in steps of 1024 with one
// decimal below 10 and none above ("1.5 KB", "12 MB", "2048 TB" at the most).
[[nodiscard]] QString SizeText(qint64 bytes);

}  // namespace kesto
