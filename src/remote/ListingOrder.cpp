/*
 * Builds the text a remote list shows for each entry and keeps lists in the order of those texts,
 * compared first by case-folded text and then by exact text. A whole list can be sorted at once,
 * or in steps through a queue of sorted runs that are merged until one is left. Both ways and the
 * single insert share one comparison, so an entry can be inserted into a list that either of them
 * sorted. The functions at the end decide when that text is not enough to tell a name.
 */
#include "remote/ListingOrder.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "transfer/LocalName.h"

namespace kesto {

namespace {

// The exact texts break a tie of the folded ones: "README" and "readme" fold alike, and "README"
// goes first because 'R' (0x52) is below 'r' (0x72).
bool KeyLess(const QString& aFolded, const QString& a, const QString& bFolded, const QString& b) {
    const int folded = QString::compare(aFolded, bFolded, Qt::CaseSensitive);
    if (folded != 0) {
        return folded < 0;
    }
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// An entry with its sort keys, made once for the whole sort.
using Keyed = EntrySorter::Keyed;

Keyed KeyedEntry(ListingEntry e) {
    QString text = EntryItemText(e);
    QString folded = text.toCaseFolded();
    // Each value is moved only after the next key has been made from it: the folded key needs the
    // text, and the text needs the entry.
    return {std::move(folded), std::move(text), std::move(e)};
}

bool KeyedLess(const Keyed& a, const Keyed& b) {
    return KeyLess(a.folded, a.text, b.folded, b.text);
}

}  // namespace

QString EntryItemText(const ListingEntry& entry) {
    // A server chooses its names: what the list shows is what the name holds, so no name can
    // pass for another (a reordered extension, an invisible character).
    if (entry.kind == EntryDirectory || entry.kind == EntryLink) {
        // ".." skips the item formatting, and ItemTextKeepsName makes the same exception; the two
        // have to agree.
        return entry.name == QLatin1String("..") ? entry.name
                                                 : DirectoryItemText(VisibleName(entry.name));
    }
    return FileItemText(VisibleName(entry.name), entry.size);
}

bool EntryShownBefore(const ListingEntry& a, const ListingEntry& b) {
    const QString at = EntryItemText(a);
    const QString bt = EntryItemText(b);
    return KeyLess(at.toCaseFolded(), at, bt.toCaseFolded(), bt);
}

void SortEntries(QVector<ListingEntry>& entries) {
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(entries.size()));
    for (ListingEntry& e : entries) {
        // Moving the entries out leaves the list at its full length, so the loop below can refill
        // it by index.
        keyed.push_back(KeyedEntry(std::move(e)));
    }
    std::sort(keyed.begin(), keyed.end(), KeyedLess);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i] = std::move(keyed[std::size_t(i)].entry);
    }
}

void EntrySorter::Add(ListingEntry entry) {
    pending_.push_back(KeyedEntry(std::move(entry)));
}

void EntrySorter::EndRun() {
    // An empty run is never queued, so calling this twice in a row does no harm.
    if (pending_.empty()) {
        return;
    }
    std::sort(pending_.begin(), pending_.end(), KeyedLess);
    runs_.push_back(std::move(pending_));
    // A moved-from vector holds nothing definite, so it is cleared before the next Add fills it.
    pending_.clear();
}

bool EntrySorter::Step() {
    if (runs_.size() < 2) {
        return false;
    }
    // The two oldest runs, merged to the back: each round halves the runs, so every entry moves
    // a logarithmic number of times.
    std::vector<Keyed> a = std::move(runs_.front());
    runs_.pop_front();
    std::vector<Keyed> b = std::move(runs_.front());
    runs_.pop_front();
    std::vector<Keyed> merged;
    merged.reserve(a.size() + b.size());
    // The comparison only reads through the move iterators; an entry is moved when it is written
    // to the output. Of equal entries, those of the older run come first.
    std::merge(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()),
               std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()),
               std::back_inserter(merged), KeyedLess);
    runs_.push_back(std::move(merged));
    // False already on the merge that leaves one run: A, B, C becomes C, AB (true), then CAB
    // (false).
    return runs_.size() > 1;
}

QVector<ListingEntry> EntrySorter::Take() {
    // Step sees only ended runs, so entries still pending must become one first or they would be
    // left out.
    EndRun();
    while (Step()) {
    }
    QVector<ListingEntry> out;
    if (!runs_.empty()) {
        out.reserve(qsizetype(runs_.front().size()));
        for (Keyed& k : runs_.front()) {
            out.append(std::move(k.entry));
        }
    }
    runs_.clear();
    return out;
}

void InsertSorted(QVector<ListingEntry>& entries, ListingEntry entry) {
    // The list must already be in this order. The new entry goes behind those with an equal text,
    // and both texts are made anew at each comparison.
    const auto at = std::upper_bound(entries.begin(), entries.end(), entry, EntryShownBefore);
    entries.insert(at, std::move(entry));
}

bool ItemTextKeepsName(const ListingEntry& entry) {
    const QString text = EntryItemText(entry);
    if (entry.kind == EntryDirectory || entry.kind == EntryLink) {
        return entry.name == QLatin1String("..") || ReadBackDirectoryItem(text) == entry.name;
    }
    return ReadBackFileItem(text).name == entry.name;
}

QString DistinctName(const ListingEntry& entry, const QVector<ListingEntry>& directories,
                     const QVector<ListingEntry>& files) {
    const QString shown = VisibleName(entry.name);
    const QByteArray bytes = entry.nameBytes();
    for (const QVector<ListingEntry>* list : {&directories, &files}) {
        for (const ListingEntry& other : *list) {
            // The entry may find itself in the lists, but its own encoding is equal and rules it
            // out. A plain ASCII name read in two encodings that give the same bytes gets no
            // suffix either, as the bytes would not tell the two apart.
            if (other.name == entry.name && other.encoding != entry.encoding &&
                other.nameBytes() != bytes) {
                return shown + QStringLiteral(" (bytes: ") + EscapedBytes(bytes) + QLatin1Char(')');
            }
        }
    }
    return shown;
}

QString EntryToolTip(const ListingEntry& entry) {
    // A link gets a tooltip even when its item text gives the name back, because the target
    // appears nowhere in that text.
    if (entry.kind == EntryLink) {
        return VisibleName(entry.name) + QStringLiteral(" -> ") + VisibleName(entry.target);
    }
    return ItemTextKeepsName(entry) ? QString() : VisibleName(entry.name);
}

}  // namespace kesto
