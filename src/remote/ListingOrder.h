#pragma once

// How the remote lists show and order their entries: each entry's item text, and the order of
// those texts without regard to case. Texts equal but for case keep a fixed order among
// themselves, so a binary search finds one place for each.

#include <QString>
#include <QVector>

#include "remote/ListingLine.h"

namespace kesto {

// The text a remote list shows for an entry: DirectoryItemText or FileItemText; the parent
// directory ".." shows as it stands.
[[nodiscard]] QString EntryItemText(const ListingEntry& entry);
// Whether a is shown before b.
[[nodiscard]] bool EntryShownBefore(const ListingEntry& a, const ListingEntry& b);
// Sorts a whole list once (each text is made once, not at every comparison).
void SortEntries(QVector<ListingEntry>& entries);
// Inserts one entry at its place in a sorted list.
void InsertSorted(QVector<ListingEntry>& entries, ListingEntry entry);
// Whether the item text gives the whole name back (by the read-back rule of the lists); when it
// does not, the name has to be shown some other way (a tooltip).
[[nodiscard]] bool ItemTextKeepsName(const ListingEntry& entry);

}  // namespace kesto
