#include "rules/ListingOrder.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "rules/LocalName.h"

namespace kesto {

namespace {

bool IsDirectoryText(const ListingEntry& e) {
    return e.kind == EntryDirectory || e.kind == EntryLink;
}

// A name whose item text is the name itself, padded (printable ASCII: VisibleName keeps it; one
// unit a character), except the parent "..", which shows unpadded.
bool HasPlainText(const ListingEntry& e) {
    if (IsDirectoryText(e) && e.name == QLatin1String("..")) {
        return false;
    }
    return std::all_of(e.name.begin(), e.name.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// The item text of an entry with a plain name, unit by unit, without making it: a directory's
// name padded with blanks to ItemNameWidth (a longer one whole), a file's first ItemNameWidth
// characters padded, a tab and the size's digits (none for 0).
class PlainText {
  public:
    explicit PlainText(const ListingEntry& e)
        : name_(QStringView(e.name).utf16()),
          length_(e.name.size()),
          file_(!IsDirectoryText(e)),
          size_(e.size),
          nameUnits_(file_ ? std::min<qsizetype>(length_, ItemNameWidth) : length_) {}

    // The units at the start that are the name's own.
    [[nodiscard]] qsizetype nameUnits() const { return nameUnits_; }
    [[nodiscard]] const char16_t* name() const { return name_; }
    [[nodiscard]] qsizetype size() const {
        if (!file_) {
            return std::max<qsizetype>(length_, ItemNameWidth);
        }
        return ItemNameWidth + 1 + digits().size();
    }
    [[nodiscard]] char16_t operator[](qsizetype i) const {
        if (i < nameUnits_) {
            return name_[i];
        }
        if (i < ItemNameWidth || !file_) {
            return u' ';
        }
        return i == ItemNameWidth ? u'\t' : char16_t(digits()[i - ItemNameWidth - 1]);
    }

  private:
    const QByteArray& digits() const {
        if (!digitsMade_) {
            digits_ = size_ == 0 ? QByteArray() : QByteArray::number(size_);
            digitsMade_ = true;
        }
        return digits_;
    }

    const char16_t* name_;
    qsizetype length_;
    bool file_;
    qint64 size_;
    qsizetype nameUnits_;
    mutable QByteArray digits_;
    mutable bool digitsMade_ = false;
};

// Plain texts are at least this long (ItemNameWidth), their units below 0x80.
constexpr qsizetype kPrefixUnits = 8;

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Units of a text as they compare: as they stand, or case-folded (for a plain text the ASCII
// letters; a made text is folded already).
struct Folded {
    const PlainText& text;
    [[nodiscard]] qsizetype size() const { return text.size(); }
    [[nodiscard]] char16_t operator[](qsizetype i) const { return FoldAscii(text[i]); }
};
struct Units {
    QStringView text;
    [[nodiscard]] qsizetype size() const { return text.size(); }
    [[nodiscard]] char16_t operator[](qsizetype i) const { return text[i].unicode(); }
};

// Below 0, 0 or above as QString::compare (case-sensitive: unit by unit, then the length), from
// unit `from` on (the units before it are equal).
template <typename A, typename B>
int CompareUnits(const A& a, const B& b, qsizetype from = 0) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = from; i < n; ++i) {
        const char16_t x = a[i];
        const char16_t y = b[i];
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// How two entries' item texts compare: case-folded first, then as they stand. An entry without a
// plain name comes with its folded text.
class SortKey {
  public:
    SortKey(const ListingEntry& e, QStringView folded) : entry_(e), folded_(folded) {
        if (folded.isNull()) {
            plain_.emplace(e);
        }
    }
    [[nodiscard]] bool plain() const { return plain_.has_value(); }
    [[nodiscard]] const PlainText& text() const { return *plain_; }
    [[nodiscard]] QStringView folded() const { return folded_; }
    [[nodiscard]] const ListingEntry& entry() const { return entry_; }

  private:
    const ListingEntry& entry_;
    QStringView folded_;
    std::optional<PlainText> plain_;
};

int CompareFolded(const SortKey& a, const SortKey& b) {
    if (a.plain() && b.plain()) {
        // Most comparisons end inside the names.
        const qsizetype n = std::min(a.text().nameUnits(), b.text().nameUnits());
        const char16_t* x = a.text().name();
        const char16_t* y = b.text().name();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t fx = FoldAscii(x[i]);
            const char16_t fy = FoldAscii(y[i]);
            if (fx != fy) {
                return fx < fy ? -1 : 1;
            }
        }
        return CompareUnits(Folded{a.text()}, Folded{b.text()}, n);
    }
    if (a.plain()) {
        return CompareUnits(Folded{a.text()}, Units{b.folded()});
    }
    if (b.plain()) {
        return CompareUnits(Units{a.folded()}, Folded{b.text()});
    }
    return CompareUnits(Units{a.folded()}, Units{b.folded()});
}

int CompareExact(const SortKey& a, const SortKey& b) {
    if (a.plain() && b.plain()) {
        return CompareUnits(a.text(), b.text());
    }
    const QString at = a.plain() ? QString() : EntryItemText(a.entry());
    const QString bt = b.plain() ? QString() : EntryItemText(b.entry());
    if (a.plain()) {
        return CompareUnits(a.text(), Units{bt});
    }
    if (b.plain()) {
        return CompareUnits(Units{at}, b.text());
    }
    return CompareUnits(Units{at}, Units{bt});
}

int CompareKeys(const SortKey& a, const SortKey& b) {
    const int folded = CompareFolded(a, b);
    return folded != 0 ? folded : CompareExact(a, b);
}

QString FoldedText(const ListingEntry& e) {
    return EntryItemText(e).toCaseFolded();
}

}  // namespace

QString EntryItemText(const ListingEntry& entry) {
    // A server chooses its names: what the list shows is what the name holds, so no name can
    // pass for another (a reordered extension, an invisible character).
    if (entry.kind == EntryDirectory || entry.kind == EntryLink) {
        return entry.name == QLatin1String("..") ? entry.name
                                                 : DirectoryItemText(VisibleName(entry.name));
    }
    return FileItemText(VisibleName(entry.name), entry.size);
}

bool EntryShownBefore(const ListingEntry& a, const ListingEntry& b) {
    const QString af = HasPlainText(a) ? QString() : FoldedText(a);
    const QString bf = HasPlainText(b) ? QString() : FoldedText(b);
    return CompareKeys(SortKey(a, af), SortKey(b, bf)) < 0;
}

void SortEntries(QVector<ListingEntry>& entries) {
    EntrySorter sorter;
    for (ListingEntry& e : entries) {
        sorter.Add(std::move(e));
    }
    entries = sorter.Take();
}

bool EntrySorter::less(const Item& a, const Item& b) const {
    if (a.plain && b.plain) {
        // Most comparisons end inside the names, without a look at the entries.
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        const quint32 n = std::min(a.key, b.key);
        for (quint32 i = kPrefixUnits; i < n; ++i) {
            const char16_t x = FoldAscii(a.name[i]);
            const char16_t y = FoldAscii(b.name[i]);
            if (x != y) {
                return x < y;
            }
        }
    }
    const SortKey x(entries_[a.index], a.plain ? QStringView() : QStringView(folded_[a.key]));
    const SortKey y(entries_[b.index], b.plain ? QStringView() : QStringView(folded_[b.key]));
    const int order = CompareKeys(x, y);
    // The same text: the order they came in, so every run merges the same way.
    return order != 0 ? order < 0 : a.index < b.index;
}

void EntrySorter::Add(ListingEntry entry) {
    if (placed_ != 0 || inCycle_) {
        // Entries come after placing began: the ones before are put in their places first (their
        // run then names each by where it stands), and placing starts afresh at the end.
        place(~std::size_t(0));
        placed_ = 0;
    }
    const quint32 index = quint32(entries_.size());
    if (HasPlainText(entry)) {
        // The characters stay where they are while the list grows: the entries move, their
        // names' texts do not.
        const PlainText text(entry);
        quint64 prefix = 0;
        for (qsizetype i = 0; i < kPrefixUnits; ++i) {
            prefix = prefix << 8 | FoldAscii(text[i]);
        }
        pending_.push_back(
            {prefix, QStringView(entry.name).utf16(), index, quint32(text.nameUnits()), 1});
    } else {
        pending_.push_back({0, nullptr, index, quint32(folded_.size()), 0});
        folded_.append(FoldedText(entry));
    }
    entries_.append(std::move(entry));
}

void EntrySorter::EndRun() {
    if (pending_.empty()) {
        return;
    }
    std::sort(pending_.begin(), pending_.end(),
              [this](const Item& a, const Item& b) { return less(a, b); });
    runs_.push_back(std::move(pending_));
    pending_.clear();
}

bool EntrySorter::merge(std::size_t budget) {
    if (!merging_) {
        if (runs_.size() < 2) {
            return false;
        }
        // The two oldest runs, merged to the back: each round halves the runs, so every entry
        // moves a logarithmic number of times.
        std::vector<Item> a = std::move(runs_.front());
        runs_.pop_front();
        std::vector<Item> b = std::move(runs_.front());
        runs_.pop_front();
        merging_ = Merge{std::move(a), std::move(b), {}, 0, 0};
        merging_->out.reserve(merging_->a.size() + merging_->b.size());
    }
    Merge& m = *merging_;
    for (; budget > 0 && m.ia < m.a.size() && m.ib < m.b.size(); --budget) {
        // On equal keys the older run's entry first (less never holds both ways).
        if (less(m.b[m.ib], m.a[m.ia])) {
            m.out.push_back(m.b[m.ib++]);
        } else {
            m.out.push_back(m.a[m.ia++]);
        }
    }
    if (m.ia == m.a.size() || m.ib == m.b.size()) {
        m.out.insert(m.out.end(), m.a.begin() + qsizetype(m.ia), m.a.end());
        m.out.insert(m.out.end(), m.b.begin() + qsizetype(m.ib), m.b.end());
        runs_.push_back(std::move(m.out));
        merging_.reset();
    }
    return true;
}

bool EntrySorter::place(std::size_t budget) {
    if (merging_ || runs_.size() != 1 || placed_ == runs_.front().size()) {
        return false;
    }
    // Each cycle of the order moved round where the entries stand: no second copy of a long list.
    std::vector<Item>& order = runs_.front();
    ListingEntry* e = entries_.data();
    const quint32 n = quint32(order.size());
    for (; budget > 0 && placed_ < n; --budget) {
        if (!inCycle_) {
            if (order[placed_].index == placed_) {
                ++placed_;
                continue;
            }
            lifted_ = std::move(e[placed_]);
            cycleAt_ = placed_;
            inCycle_ = true;
        }
        const quint32 from = order[cycleAt_].index;
        order[cycleAt_].index = cycleAt_;
        if (from == placed_) {
            e[cycleAt_] = std::move(lifted_);
            lifted_ = ListingEntry{};
            inCycle_ = false;
            ++placed_;
        } else {
            e[cycleAt_] = std::move(e[from]);
            cycleAt_ = from;
        }
    }
    return true;
}

bool EntrySorter::Step() {
    return merge(StepItems) || place(StepItems);
}

QVector<ListingEntry> EntrySorter::Take() {
    EndRun();
    constexpr std::size_t kAll = ~std::size_t(0);
    while (merge(kAll) || place(kAll)) {
    }
    QVector<ListingEntry> out = std::move(entries_);
    *this = EntrySorter();
    return out;
}

void InsertSorted(QVector<ListingEntry>& entries, ListingEntry entry) {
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
            if (other.name == entry.name && other.encoding != entry.encoding &&
                other.nameBytes() != bytes) {
                return shown + QStringLiteral(" (bytes: ") + EscapedBytes(bytes) + QLatin1Char(')');
            }
        }
    }
    return shown;
}

QString EntryToolTip(const ListingEntry& entry) {
    // A machine listing may name a link without its target.
    if (entry.kind == EntryLink && !entry.target.isEmpty()) {
        return VisibleName(entry.name) + QStringLiteral(" -> ") + VisibleName(entry.target);
    }
    return ItemTextKeepsName(entry) ? QString() : VisibleName(entry.name);
}

}  // namespace kesto
