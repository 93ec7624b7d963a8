#pragma once

// How the remote lists show and order their entries: each entry's item text, and the order of
// those texts without regard to case. Texts equal but for case keep a fixed order among
// themselves, so a binary search finds one place for each.

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "rules/ListingLine.h"

namespace kesto {

// The text a remote list shows for an entry: DirectoryItemText or FileItemText of the name as
// VisibleName shows it; the parent directory ".." shows as it stands.
[[nodiscard]] QString EntryItemText(const ListingEntry& entry);
// Whether a is shown before b.
[[nodiscard]] bool EntryShownBefore(const ListingEntry& a, const ListingEntry& b);
// Sorts a whole list once. A name of printable ASCII is compared from its own characters, as its
// item text would compare; only other names have their texts made (once, not at every
// comparison). Entries whose texts are the same keep the order they had.
void SortEntries(QVector<ListingEntry>& entries);
// Sorts a long list in steps, so that the one who fills it can let the window breathe between
// them: entries are added in runs (each sorted as it ends); every Step() does a bounded part of
// what is left (merging two runs, then putting the entries in their places), however long the
// list. The result is the order SortEntries gives.
class EntrySorter {
  public:
    // About what one step does: this many entries merged or moved.
    static constexpr std::size_t StepItems = 1 << 16;

    void Add(ListingEntry entry);
    // Sorts the entries added since the last run ended into a run of their own.
    void EndRun();
    // One step of the merging and placing; false when nothing is left to do (Take is then quick).
    bool Step();
    // Every entry in order (what is left done at once); the sorter is empty afterwards.
    [[nodiscard]] QVector<ListingEntry> Take();

  private:
    // An entry by its place among those added. A name of plain ASCII is compared straight from
    // its characters: the first eight of its folded item text in `prefix` (one byte each, the
    // first highest), then `name` (the first `key` of them its item text's own). Another name has
    // its case-folded item text made once (folded_[key]).
    struct Item {
        quint64 prefix;
        const char16_t* name;
        quint32 index;
        quint32 key : 31;
        quint32 plain : 1;
    };
    bool less(const Item& a, const Item& b) const;
    // Merges the two oldest runs into a run at the back, `budget` entries at a time.
    bool merge(std::size_t budget);
    // Moves the entries into the order of the one run left, `budget` moves at a time.
    bool place(std::size_t budget);

    QVector<ListingEntry> entries_;  // in the order they were added, then sorted in place
    QStringList folded_;
    std::vector<Item> pending_;
    std::deque<std::vector<Item>> runs_;
    struct Merge {
        std::vector<Item> a;
        std::vector<Item> b;
        std::vector<Item> out;
        std::size_t ia;
        std::size_t ib;
    };
    std::optional<Merge> merging_;
    // Placing: entries before placed_ stand in their places; a cycle of moves under way holds
    // the entry it lifted first and where it stands.
    quint32 placed_ = 0;
    bool inCycle_ = false;
    quint32 cycleAt_ = 0;
    ListingEntry lifted_;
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
// ("latest -> release-1.2", where the listing names the target), or a name the item text does
// not give back whole.
[[nodiscard]] QString EntryToolTip(const ListingEntry& entry);

}  // namespace kesto
