#include "remote/ListingLine.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kesto {

namespace {

// Columns counted from 1, as the layouts are usually described.
struct Layout {
    qsizetype nameColumn;
    qsizetype sizeFirst;
    qsizetype sizeLast;
};

constexpr Layout kUnixLayout{55, 31, 40};
constexpr Layout kWindLayout{60, 31, 45};
constexpr Layout kMsWLayout{54, 32, 41};

struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool AllDigits(QStringView t) {
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), IsAsciiDigit);
}

int DigitsValue(QStringView t) {
    int v = 0;
    for (QChar c : t) {
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// Sizes are 64-bit; a number too long for that is no size at all.
std::optional<qint64> ToSize(QStringView digits) {
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    if (!ok || v < 0) {
        return std::nullopt;
    }
    return v;
}

// The next word at or after pos; an empty span at the end of the text.
Span NextWord(QStringView s, qsizetype pos) {
    while (pos < s.size() && IsBlank(s[pos])) {
        ++pos;
    }
    qsizetype end = pos;
    while (end < s.size() && !IsBlank(s[end])) {
        ++end;
    }
    return {pos, end};
}

QStringView WordAt(QStringView s, Span w) {
    return s.sliced(w.begin, w.end - w.begin);
}

// "9:05", "23:38", "23:38:00", "23:38:00.123456789"
bool IsClockTime(QStringView t, bool* hasSeconds = nullptr) {
    const qsizetype colon = t.indexOf(u':');
    if (colon < 1 || colon > 2 || t.size() < colon + 3) {
        return false;
    }
    const QStringView hours = t.first(colon);
    const QStringView minutes = t.sliced(colon + 1, 2);
    if (!AllDigits(hours) || !AllDigits(minutes) || DigitsValue(hours) > 23 ||
        DigitsValue(minutes) > 59) {
        return false;
    }
    QStringView rest = t.sliced(colon + 3);
    if (hasSeconds) {
        *hasSeconds = !rest.isEmpty();
    }
    if (rest.isEmpty()) {
        return true;
    }
    if (rest.size() < 3 || rest[0] != u':' || !AllDigits(rest.sliced(1, 2))) {
        return false;
    }
    rest = rest.sliced(3);
    return rest.isEmpty() || (rest[0] == u'.' && AllDigits(rest.sliced(1)));
}

bool IsYear(QStringView t) {
    return t.size() == 4 && AllDigits(t);
}
bool IsTimeOrYear(QStringView t) {
    return IsYear(t) || IsClockTime(t);
}

// "7", "07", "21.", "21日"
bool IsDay(QStringView t) {
    if (!t.isEmpty() && (t.back() == u'.' || t.back() == u'\u65E5' || t.back() == u'\uC77C')) {
        t.chop(1);
    }
    if (t.isEmpty() || t.size() > 2 || !AllDigits(t)) {
        return false;
    }
    const int d = DigitsValue(t);
    return d >= 1 && d <= 31;
}

// A month as the server's language writes it: "Dec", "Dez", "déc.", "juil.", "12月", "Mär".
bool IsMonthWord(QStringView t) {
    if (t.size() < 2 || t.size() > 12 || t.contains(u':')) {
        return false;
    }
    return std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); });
}

// "2026-12-21"
bool IsIsoDate(QStringView t) {
    return t.size() == 10 && t[4] == u'-' && t[7] == u'-' && AllDigits(t.first(4)) &&
           AllDigits(t.sliced(5, 2)) && AllDigits(t.sliced(8, 2));
}

// "+0100"
bool IsZone(QStringView t) {
    return t.size() == 5 && (t[0] == u'+' || t[0] == u'-') && AllDigits(t.sliced(1));
}

// "-rw-r--r--", "drwxr-xr-x+", "drwxrws--T."
bool LooksLikePermissions(QStringView t) {
    if ((t.size() != 10 && t.size() != 11) || (t[0] != u'd' && t[0] != u'-')) {
        return false;
    }
    for (qsizetype i = 1; i < 10; ++i) {
        if (!QStringView(u"-rwxsStTlL").contains(t[i])) {
            return false;
        }
    }
    return t.size() == 10 || QStringView(u"+@.").contains(t[10]);
}

// Index of the last word of a date group that starts at word i, or -1.
qsizetype DateGroupLast(QStringView line, const std::vector<Span>& words, qsizetype i) {
    const qsizetype n = static_cast<qsizetype>(words.size());
    auto w = [&](qsizetype k) { return WordAt(line, words[k]); };
    if (i + 2 < n && IsTimeOrYear(w(i + 2)) &&
        ((IsMonthWord(w(i)) && IsDay(w(i + 1))) || (IsDay(w(i)) && IsMonthWord(w(i + 1))))) {
        return i + 2;
    }
    bool seconds = false;
    if (i + 1 < n && IsIsoDate(w(i)) && IsClockTime(w(i + 1), &seconds)) {
        // A full timestamp carries its zone; only a word after the zone can be the name.
        if (seconds && i + 3 < n && IsZone(w(i + 2))) {
            return i + 2;
        }
        return i + 1;
    }
    return -1;
}

// What the fields of a long-listing line say: where its first date group ends and the size before
// it.
struct FieldReading {
    bool found = false;
    qsizetype dateEnd = 0;  // index just past the time or year
    qint64 size = 0;
};

FieldReading ReadLongListingFields(QStringView line) {
    const Span first = NextWord(line, 0);
    if (first.begin != 0 || !LooksLikePermissions(WordAt(line, first))) {
        return {};
    }
    std::vector<Span> words;
    for (Span w = first; w.begin < w.end; w = NextWord(line, w.end)) {
        words.push_back(w);
    }
    // Where the date starts when links, owner and group all stand before the size. A reading
    // there wins over an earlier one: a numeric owner or group beside a name can pass for a date
    // ("2 30 ftp 4096 Dec 21 23:38 pub" is 4096 bytes, not 2 bytes of "Dec 21 23:38 pub").
    constexpr qsizetype kUsualDateWord = 5;
    const qsizetype n = static_cast<qsizetype>(words.size());
    FieldReading reading;
    for (qsizetype i = 2; i < n && !(reading.found && i > kUsualDateWord); ++i) {
        const QStringView sizeWord = WordAt(line, words[i - 1]);
        if (!AllDigits(sizeWord)) {
            continue;
        }
        const qsizetype last = DateGroupLast(line, words, i);
        if (last < 0) {
            continue;
        }
        const std::optional<qint64> size = ToSize(sizeWord);
        if (!size) {
            return {};
        }
        if (!reading.found || i == kUsualDateWord) {
            reading = {true, words[last].end, *size};
        }
    }
    return reading;
}

// The size, when the line fits the layout's fixed columns (see the header for what fitting means).
std::optional<qint64> ReadFixedLayout(QStringView line, const Layout& layout,
                                      const FieldReading& fields) {
    if (line.isEmpty() || (line[0] != u'd' && line[0] != u'-')) {
        return std::nullopt;
    }
    const qsizetype blankAt = layout.nameColumn - 2;
    if (line.size() <= blankAt || line[blankAt] != u' ' || !IsAsciiDigit(line[blankAt - 1])) {
        return std::nullopt;
    }
    const qsizetype windowEnd = layout.sizeLast;  // just past the window
    qsizetype i = layout.sizeFirst - 1;
    while (i < windowEnd && line[i] == u' ') {
        ++i;
    }
    const qsizetype digitsBegin = i;
    while (i < windowEnd && IsAsciiDigit(line[i])) {
        ++i;
    }
    if (i == digitsBegin || line[digitsBegin - 1] != u' ' || line[i] != u' ') {
        return std::nullopt;
    }
    const QStringView date = line.sliced(i, blankAt - i);
    int count = 0;
    QStringView lastWord;
    for (Span w = NextWord(date, 0); w.begin < w.end; w = NextWord(date, w.end)) {
        ++count;
        lastWord = WordAt(date, w);
    }
    if (count < 2 || count > 3 || !IsTimeOrYear(lastWord)) {
        return std::nullopt;
    }
    const std::optional<qint64> size = ToSize(line.sliced(digitsBegin, i - digitsBegin));
    if (!size || (fields.found && (fields.dateEnd != blankAt || fields.size != *size))) {
        return std::nullopt;
    }
    return size;
}

// "12-21-26  11:38PM       <DIR>          pub", "12-21-2026  23:38   4096 notes.txt"
bool ReadDosLine(QStringView line, ListingEntry& entry) {
    const Span dateSpan = NextWord(line, 0);
    const QStringView date = WordAt(line, dateSpan);
    if (date.size() < 5 || date.size() > 10) {
        return false;
    }
    const qsizetype sep1 =
        std::find_if(date.begin(), date.end(), [](QChar c) { return !IsAsciiDigit(c); }) -
        date.begin();
    if (sep1 < 1 || sep1 >= date.size() || !QStringView(u"-/.").contains(date[sep1])) {
        return false;
    }
    const qsizetype sep2 = date.indexOf(date[sep1], sep1 + 1);
    if (sep2 < 0 || !AllDigits(date.sliced(sep1 + 1, sep2 - sep1 - 1)) ||
        !AllDigits(date.sliced(sep2 + 1)) || sep2 - sep1 - 1 > 2) {
        return false;
    }

    const Span timeSpan = NextWord(line, dateSpan.end);
    QStringView time = WordAt(line, timeSpan);
    bool meridiem =
        time.endsWith(u"AM", Qt::CaseInsensitive) || time.endsWith(u"PM", Qt::CaseInsensitive);
    if (meridiem) {
        time.chop(2);
    }
    if (!IsClockTime(time)) {
        return false;
    }
    Span what = NextWord(line, timeSpan.end);
    if (!meridiem) {
        const QStringView w = WordAt(line, what);
        if (w.compare(u"AM", Qt::CaseInsensitive) == 0 ||
            w.compare(u"PM", Qt::CaseInsensitive) == 0) {
            what = NextWord(line, what.end);
        }
    }
    const QStringView sizeOrDir = WordAt(line, what);
    if (sizeOrDir.compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        entry.kind = EntryDirectory;
        entry.size = 0;
    } else if (AllDigits(sizeOrDir)) {
        const std::optional<qint64> size = ToSize(sizeOrDir);
        if (!size) {
            return false;
        }
        entry.kind = EntryFile;
        entry.size = *size;
    } else {
        return false;
    }
    const qsizetype nameBegin = NextWord(line, what.end).begin;
    if (nameBegin >= line.size()) {
        return false;
    }
    entry.name = line.sliced(nameBegin).toString();
    return true;
}

int KindOf(QChar first) {
    return first == u'd' ? EntryDirectory : EntryFile;
}

QString WithoutTrailingBlanks(QStringView s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ') {
        --n;
    }
    return s.first(n).toString();
}

}  // namespace

void InterpretListingLine(QStringView line, const QString& systemType, ListingEntry& entry) {
    entry = ListingEntry{};
    const Layout* layout = &kUnixLayout;
    bool dosLines = false;
    if (systemType == u"Wind") {
        layout = &kWindLayout;
        dosLines = true;
    } else if (systemType == u"MS-W") {
        layout = &kMsWLayout;
    } else if (systemType == u"UNIX" && line.startsWith(u"total")) {
        return;
    }

    ListingEntry found;
    const FieldReading fields = ReadLongListingFields(line);
    if (const std::optional<qint64> size = ReadFixedLayout(line, *layout, fields)) {
        found.kind = KindOf(line[0]);
        found.name = line.sliced(layout->nameColumn - 1).toString();
        found.size = *size;
    } else if (fields.found) {
        if (fields.dateEnd + 1 >= line.size()) {
            return;
        }
        found.kind = KindOf(line[0]);
        found.name = line.sliced(fields.dateEnd + 1).toString();
        found.size = fields.size;
    } else if (!dosLines || !ReadDosLine(line, found)) {
        return;
    }
    // The list's own ".." stands for the parent; neither is an entry of the directory.
    if (found.name == u"." || found.name == u"..") {
        return;
    }
    entry = std::move(found);
}

void InterpretListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                          ListingEntry& entry) {
    InterpretListingLine(line, systemType, entry);
    if (entry.kind == EntryNone) {
        return;
    }
    if (lineEncoding == NameEncoding::Latin1) {
        // Every character of a line read as Latin-1 is one byte of it.
        DecodedName name = DecodeRemoteName(entry.name.toLatin1());
        entry.name = std::move(name.text);
        entry.encoding = name.encoding;
    }
}

void ListingLineReader::feed(QByteArrayView bytes, QStringList& lines,
                             QList<NameEncoding>* encodings) {
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (afterCr_) {
            afterCr_ = false;
            if (p[i] == '\n') {
                ++i;
                continue;
            }
        }
        qsizetype j = i;
        while (j < n && p[j] != '\r' && p[j] != '\n') {
            ++j;
        }
        const qsizetype room = MaxLineBytes - line_.size();
        if (room > 0 && j > i) {
            line_.append(p + i, std::min(room, j - i));
        }
        if (j == n) {
            break;
        }
        afterCr_ = p[j] == '\r';
        endLine(lines, encodings);
        i = j + 1;
    }
}

void ListingLineReader::finish(QStringList& lines, QList<NameEncoding>* encodings) {
    if (!line_.isEmpty()) {
        endLine(lines, encodings);
    }
    afterCr_ = false;
}

void ListingLineReader::endLine(QStringList& lines, QList<NameEncoding>* encodings) {
    DecodedName decoded = DecodeRemoteName(line_);
    lines.append(std::move(decoded.text));
    if (encodings) {
        encodings->append(decoded.encoding);
    }
    line_.resize(0);
}

QStringList SplitListingLines(QByteArrayView data) {
    QStringList lines;
    ListingLineReader reader;
    reader.feed(data, lines);
    reader.finish(lines);
    return lines;
}

QString DirectoryItemText(const QString& name) {
    return name.leftJustified(ItemNameWidth, u' ');
}

QString FileItemText(const QString& name, qint64 size) {
    QString text = name.leftJustified(ItemNameWidth, u' ', true);
    text += u'\t';
    if (size != 0) {
        text += QString::number(size);
    }
    return text;
}

FileItemFields ReadBackFileItem(const QString& itemText) {
    FileItemFields fields;
    const QStringView text(itemText);
    fields.name =
        WithoutTrailingBlanks(text.first(std::min<qsizetype>(ItemNameWidth, text.size())));
    qsizetype i = ItemNameWidth;
    while (i < text.size() && (text[i] == u'\t' || text[i] == u' ')) {
        ++i;
    }
    qsizetype end = i;
    while (end < text.size() && IsAsciiDigit(text[end])) {
        ++end;
    }
    if (end > i) {
        fields.size = ToSize(text.sliced(i, end - i)).value_or(0);
    }
    return fields;
}

QString ReadBackDirectoryItem(const QString& itemText) {
    return WithoutTrailingBlanks(itemText);
}

}  // namespace kesto
