/*
 * Orders listing entries by a column and words their sizes. SortedRows sorts row numbers and
 * leaves the entries in place; it asks KindRank first and CompareByColumn after it, so the
 * direction turns only the order within a kind. SizeText stands apart from the sorting.
 */
#include "rules/EntryColumns.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kesto {

namespace {

bool IsParent(const ListingEntry& e) {
    return e.kind == EntryDirectory && e.name == QLatin1String("..");
}

// Folders first, ".." first of all.
int KindRank(const ListingEntry& e) {
    if (IsParent(e)) {
        return 0;
    }
    // Any other kind, a link included, ranks with the files.
    return e.kind == EntryDirectory ? 1 : 2;
}

template <typename T>
int Compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int CompareByColumn(const ListingEntry& a, const ListingEntry& b, EntryColumn column) {
    if (const int kinds = Compare(KindRank(a), KindRank(b)); kinds != 0) {
        return kinds;
    }
    switch (column) {
        case EntryColumn::Name:
            return 0;
        case EntryColumn::Size:
            return Compare(a.size, b.size);
        case EntryColumn::Modified: {
            // Unknown before known, as the smallest value.
            const bool knownA = a.modified.isValid();
            const bool knownB = b.modified.isValid();
            if (!knownA || !knownB) {
                // Since false < true, an unknown a beside a known b gives -1, and two unknown
                // times give 0.
                return Compare(knownA, knownB);
            }
            return Compare(a.modified.toMSecsSinceEpoch(), b.modified.toMSecsSinceEpoch());
        }
        case EntryColumn::Permissions:
            return Compare(a.permissions, b.permissions);
    }
    return 0;
}

QVector<int> SortedRows(const QVector<ListingEntry>& entries, EntryColumn column,
                        Qt::SortOrder order) {
    QVector<int> rows(entries.size());
    std::iota(rows.begin(), rows.end(), 0);
    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const ListingEntry& x = entries.at(a);
        const ListingEntry& y = entries.at(b);
        // Settled before the direction is applied: a descending sort would otherwise put files
        // above folders.
        if (const int kinds = Compare(KindRank(x), KindRank(y)); kinds != 0) {
            return kinds < 0;
        }
        int by = CompareByColumn(x, y, column);
        // Two different rows never tie here, so descending reverses equal entries too: equal rows
        // 0 and 1 show as 1, 0.
        if (by == 0) {
            by = Compare(a, b);  // the lists' own order
        }
        return descending ? by > 0 : by < 0;
    });
    return rows;
}

QString SizeText(qint64 bytes) {
    static const char* const Units[] = {"B", "KB", "MB", "GB", "TB"};
    constexpr int Last = int(std::size(Units)) - 1;
    // Negative sizes end here as well and read "0 B".
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(std::max<qint64>(bytes, 0));
    }
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < Last) {
        value /= 1024;
        ++unit;
    }
    // Rounded as shown; a value that rounds up to the next step reads in the next unit.
    double shown = value < 10 ? std::round(value * 10) / 10 : std::round(value);
    // 1048575 bytes are 1023.999 KB, which rounds to 1024 and so reads "1.0 MB".
    if (shown >= 1024 && unit < Last) {
        ++unit;
        shown = 1.0;
    }
    // Tested on the rounded value: 10199 bytes are 9.96 KB and read "10 KB", not "10.0 KB".
    const QString number =
        shown < 10 ? QString::number(shown, 'f', 1) : QString::number(qint64(shown));
    return number + QLatin1Char(' ') + QLatin1String(Units[unit]);
}

}  // namespace kesto
