#include "remote/ListingOrder.h"

#include <algorithm>
#include <vector>

namespace kesto {

namespace {

bool KeyLess(const QString& aFolded, const QString& a, const QString& bFolded, const QString& b) {
    const int folded = QString::compare(aFolded, bFolded, Qt::CaseSensitive);
    if (folded != 0) {
        return folded < 0;
    }
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// An entry with its sort keys, made once for the whole sort.
struct Keyed {
    QString folded;
    QString text;
    ListingEntry entry;
};

}  // namespace

QString EntryItemText(const ListingEntry& entry) {
    if (entry.kind == EntryDirectory) {
        return entry.name == QLatin1String("..") ? entry.name : DirectoryItemText(entry.name);
    }
    return FileItemText(entry.name, entry.size);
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
        QString text = EntryItemText(e);
        QString folded = text.toCaseFolded();
        keyed.push_back({std::move(folded), std::move(text), std::move(e)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return KeyLess(a.folded, a.text, b.folded, b.text);
    });
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i] = std::move(keyed[std::size_t(i)].entry);
    }
}

void InsertSorted(QVector<ListingEntry>& entries, ListingEntry entry) {
    const auto at = std::upper_bound(entries.begin(), entries.end(), entry, EntryShownBefore);
    entries.insert(at, std::move(entry));
}

bool ItemTextKeepsName(const ListingEntry& entry) {
    const QString text = EntryItemText(entry);
    if (entry.kind == EntryDirectory) {
        return entry.name == QLatin1String("..") || ReadBackDirectoryItem(text) == entry.name;
    }
    return ReadBackFileItem(text).name == entry.name;
}

}  // namespace kesto
