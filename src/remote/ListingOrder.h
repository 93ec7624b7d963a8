#pragma once

// How the remote lists show and order their entries: each entry's item text, and the order of
// those texts without regard to case. Texts equal but for case keep a fixed order among
// themselves, so a binary search finds one place for each.

#include <QString>
#include <QVector>
#include <deque>
#include <vector>

#include "remote/ListingLine.h"

namespace kesto {

// The text a remote list shows for an entry: DirectoryItemText or FileItemText of the name as
// VisibleName shows it; the parent directory ".." shows as it stands.
[[nodiscard]] QString EntryItemText(const ListingEntry& entry);
// Whether a is shown before b.
[[nodiscard]] bool EntryShownBefore(const ListingEntry& a, const ListingEntry& b);
// Sorts a whole list once (each text is made once, not at every comparison).
void SortEntries(QVector<ListingEntry>& entries);
// Sorts a long list in steps, so that the one who fills it can let the window breathe between
// them: entries are added in runs (each sorted as it ends), and every Step() merges two runs.
// The result is the order SortEntries gives.
class EntrySorter {
  public:
    void Add(ListingEntry entry);
    // Sorts the entries added since the last run ended into a run of their own.
    void EndRun();
    // Merges two runs; false when one run (or none) is left.
    bool Step();
    // Every entry in order (the remaining merges done at once); the sorter is empty afterwards.
    [[nodiscard]] QVector<ListingEntry> Take();

    struct Keyed {
        QString folded;
        QString text;
        ListingEntry entry;
    };

  private:
    std::vector<Keyed> pending_;
    std::deque<std::vector<Keyed>> runs_;
};

// How a question or a message names an entry of the lists: as VisibleName shows its name, and
// when another entry shows the same name from other bytes (a folder holding "caf\xE9" in
// Latin-1 and "caf\xC3\xA9" in UTF-8 shows "café" twice), with its own bytes behind it:
// "café (bytes: caf\xE9)".
[[nodiscard]] QString DistinctName(const ListingEntry& entry,
                                   const QVector<ListingEntry>& directories,
                                   const QVector<ListingEntry>& files);

// Inserts one entry at its place in a sorted list.
void InsertSorted(QVector<ListingEntry>& entries, ListingEntry entry);
// Whether the item text gives the whole name back (by the read-back rule of the lists); when it
// does not, the name has to be shown some other way (a tooltip).
[[nodiscard]] bool ItemTextKeepsName(const ListingEntry& entry);
// The plain text of an entry's tooltip, empty for none: a link's name and its target
// ("latest -> release-1.2"), or a name the item text does not give back whole.
[[nodiscard]] QString EntryToolTip(const ListingEntry& entry);

}  // namespace kesto
