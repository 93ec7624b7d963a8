#include "remote/ListingLine.h"

#include <QStringTokenizer>
#include <QVarLengthArray>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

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

// Most lines have a dozen words; a long name only costs one allocation.
using Words = QVarLengthArray<Span, 24>;

// What one reading of a line gives: the name is line[nameBegin, nameEnd).
struct Reading {
    int kind = EntryNone;  // EntryNone: this reading does not know the line
    qsizetype nameBegin = 0;
    qsizetype nameEnd = 0;
    qint64 size = 0;
};

// East Asian dates mark the year, the month and the day (Chinese and Japanese, then Korean).
constexpr char16_t kYearMarks[] = {u'\u5E74', u'\uB144'};
constexpr char16_t kMonthMarks[] = {u'\u6708', u'\uC6D4'};
constexpr char16_t kDayMarks[] = {u'\u65E5', u'\uC77C'};

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool AllDigits(QStringView t) {
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), IsAsciiDigit);
}

// Only for the short numbers of dates and times.
int DigitsValue(QStringView t) {
    int v = 0;
    for (QChar c : t) {
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// 1 to maxDigits digits whose value lies in [low, high].
bool IsNumberIn(QStringView t, qsizetype maxDigits, int low, int high) {
    if (t.size() > maxDigits || !AllDigits(t)) {
        return false;
    }
    const int v = DigitsValue(t);
    return v >= low && v <= high;
}

template <std::size_t N>
bool IsOneOf(QChar c, const char16_t (&set)[N]) {
    return std::find(std::begin(set), std::end(set), c.unicode()) != std::end(set);
}

// The text without its last character when that is one of the marks.
template <std::size_t N>
QStringView WithoutMark(QStringView t, const char16_t (&marks)[N], bool* hadMark = nullptr) {
    const bool marked = !t.isEmpty() && IsOneOf(t.back(), marks);
    if (hadMark) {
        *hadMark = marked;
    }
    return marked ? t.chopped(1) : t;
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

// "7654321", "7,654,321", "7.654.321" (one separator throughout, groups of three).
std::optional<qint64> ToGroupedSize(QStringView t) {
    if (AllDigits(t)) {
        return ToSize(t);
    }
    const qsizetype first =
        std::find_if(t.begin(), t.end(), [](QChar c) { return !IsAsciiDigit(c); }) - t.begin();
    if (first < 1 || first > 3 || (t[first] != u',' && t[first] != u'.') ||
        (t.size() - first) % 4 != 0) {
        return std::nullopt;
    }
    const QChar separator = t[first];
    QString digits = t.first(first).toString();
    for (qsizetype at = first; at < t.size(); at += 4) {
        const QStringView group = t.sliced(at + 1, 3);
        if (t[at] != separator || !AllDigits(group)) {
            return std::nullopt;
        }
        digits += group;
    }
    return ToSize(digits);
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

void SplitWords(QStringView s, Words& words) {
    for (Span w = NextWord(s, 0); w.begin < w.end; w = NextWord(s, w.end)) {
        words.append(w);
    }
}

// "9:05", "9:5", "23:38", "24:00", "23:38:00", "23:38:00.123456789"
bool IsClockTime(QStringView t, bool* hasSeconds = nullptr) {
    const qsizetype colon = t.size() > 2 && t[1] == u':'   ? 1
                            : t.size() > 3 && t[2] == u':' ? 2
                                                           : -1;
    if (colon < 0 || !AllDigits(t.first(colon))) {
        return false;
    }
    QStringView rest = t.sliced(colon + 1);
    qsizetype m = 0;
    while (m < rest.size() && m < 3 && IsAsciiDigit(rest[m])) {
        ++m;
    }
    if (m < 1 || m > 2) {
        return false;
    }
    const int hours = DigitsValue(t.first(colon));
    const int minutes = DigitsValue(rest.first(m));
    if (hours > 24 || minutes > 59 || (hours == 24 && minutes != 0)) {
        return false;
    }
    rest = rest.sliced(m);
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

// "2001年", "2001년"
bool IsMarkedYear(QStringView t) {
    bool marked = false;
    t = WithoutMark(t, kYearMarks, &marked);
    return marked && t.size() == 4 && AllDigits(t);
}

// "4月", "4월"
bool IsMarkedMonth(QStringView t) {
    bool marked = false;
    t = WithoutMark(t, kMonthMarks, &marked);
    return marked && IsNumberIn(t, 2, 1, 12);
}

// "7", "07", "21.", "17,", "21日", "21일"
bool IsDay(QStringView t) {
    if (!t.isEmpty() && (t.back() == u'.' || t.back() == u',')) {
        t.chop(1);
    } else {
        t = WithoutMark(t, kDayMarks);
    }
    return IsNumberIn(t, 2, 1, 31);
}

// A month as the server's language writes it: "Dec", "Dez", "déc.", "juil.", "12月", "4월".
bool IsMonthWord(QStringView t) {
    if (t.size() < 2 || t.size() > 12 || t.contains(u':')) {
        return false;
    }
    return std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); });
}

// A month name inside a numeric date: "apr", "JUL", "Sept".
bool IsMonthName(QStringView t) {
    return t.size() >= 3 && t.size() <= 4 &&
           std::all_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); });
}

// Splits "a-b-c" (or with "/", "."; one separator throughout) into its parts; false when the word
// has another shape.
bool SplitDateParts(QStringView t, QStringView* parts, qsizetype count) {
    const auto isSeparator = [](QChar c) { return c == u'-' || c == u'/' || c == u'.'; };
    const auto sep = std::find_if(t.begin(), t.end(), isSeparator);
    if (sep == t.end()) {
        return false;
    }
    const QChar separator = *sep;
    qsizetype begin = 0;
    for (qsizetype k = 0; k < count; ++k) {
        qsizetype end = k + 1 < count ? t.indexOf(separator, begin) : t.size();
        if (end < 0) {
            return false;
        }
        parts[k] = t.sliced(begin, end - begin);
        if (parts[k].isEmpty() || !std::all_of(parts[k].begin(), parts[k].end(),
                                               [](QChar c) { return c.isLetterOrNumber(); })) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

bool IsDayOrMonthPair(QStringView a, QStringView b) {
    return IsNumberIn(a, 2, 1, 31) && IsNumberIn(b, 2, 1, 31) &&
           (DigitsValue(a) <= 12 || DigitsValue(b) <= 12);
}

// "2001年4月17日", "2001년4월17일"
bool IsCompactEastAsianDate(QStringView t) {
    qsizetype at = 0;
    const auto number = [&](qsizetype most) {
        const qsizetype begin = at;
        while (at < t.size() && IsAsciiDigit(t[at]) && at - begin < most) {
            ++at;
        }
        return t.sliced(begin, at - begin);
    };
    const QStringView year = number(4);
    if (year.size() != 4 || at >= t.size() || !IsOneOf(t[at++], kYearMarks)) {
        return false;
    }
    const QStringView month = number(2);
    if (!IsNumberIn(month, 2, 1, 12) || at >= t.size() || !IsOneOf(t[at++], kMonthMarks)) {
        return false;
    }
    const QStringView day = number(2);
    return IsNumberIn(day, 2, 1, 31) && at + 1 == t.size() && IsOneOf(t[at], kDayMarks);
}

// A whole date in one word: "2001-04-17", "2001/04/17", "2001.04.17", "17-04-2001", "04/17/01",
// "17-apr-01", "JUL-14-2025" (the last two only when monthNames), "2001年4月17日".
bool IsDateWord(QStringView t, bool monthNames) {
    if (t.size() > 8 && IsCompactEastAsianDate(t)) {
        return true;
    }
    QStringView p[3];
    if (t.size() < 6 || t.size() > 11 || !SplitDateParts(t, p, 3)) {
        return false;
    }
    const auto name = [&](QStringView part) { return monthNames && IsMonthName(part); };
    const bool shortOrLongYear = AllDigits(p[2]) && (p[2].size() == 2 || p[2].size() == 4);
    if (p[0].size() == 4 && AllDigits(p[0])) {
        return (IsNumberIn(p[1], 2, 1, 12) || name(p[1])) && IsNumberIn(p[2], 2, 1, 31);
    }
    if (!shortOrLongYear) {
        return false;
    }
    if (name(p[0])) {
        return IsNumberIn(p[1], 2, 1, 31);
    }
    if (name(p[1])) {
        return IsNumberIn(p[0], 2, 1, 31);
    }
    return IsDayOrMonthPair(p[0], p[1]);
}

// "11-03", "03/11", "11.03": month and day without the year.
bool IsMonthDayWord(QStringView t) {
    QStringView p[2];
    return t.size() >= 3 && t.size() <= 5 && SplitDateParts(t, p, 2) &&
           IsDayOrMonthPair(p[0], p[1]);
}

// "+0100"
bool IsZone(QStringView t) {
    return t.size() == 5 && (t[0] == u'+' || t[0] == u'-') && AllDigits(t.sliced(1));
}

struct DateGroup {
    qsizetype last = -1;        // index of its last word, -1 when none starts here
    bool yearWordLast = false;  // "Jun 04 2009": the name column may start after the year's own
};

// The date group that starts at word i. Of two readings the one whose group is complete wins, so
// a time that follows a whole date belongs to it.
DateGroup ReadDateGroup(QStringView line, const Words& words, qsizetype i) {
    const qsizetype n = words.size();
    const auto w = [&](qsizetype k) { return WordAt(line, words[k]); };
    // The time after a whole date, with its zone when the time has seconds and a word (the name)
    // follows the zone.
    const auto withTime = [&](qsizetype k) {
        bool seconds = false;
        if (k + 1 < n && IsClockTime(w(k + 1), &seconds)) {
            return seconds && k + 3 < n && IsZone(w(k + 2)) ? k + 2 : k + 1;
        }
        return k;
    };
    if (IsDateWord(w(i), true)) {
        return {withTime(i)};
    }
    if (i + 2 < n && IsMarkedYear(w(i)) && IsMarkedMonth(w(i + 1)) && IsDay(w(i + 2))) {
        return {withTime(i + 2)};  // "2001년 4월 17일"
    }
    const bool monthFirst = i + 2 < n && IsMonthWord(w(i)) && IsDay(w(i + 1));
    if (monthFirst || (i + 2 < n && IsDay(w(i)) && IsMonthWord(w(i + 1)))) {
        const QStringView third = w(i + 2);
        if (IsClockTime(third)) {
            return {i + 2};
        }
        // A year with its mark closes only a month with its mark ("4月 17日 2001年").
        if (IsYear(third) || (IsMarkedYear(third) && IsMarkedMonth(w(monthFirst ? i : i + 1)))) {
            // "Apr 17, 2001 09:30": a year between single blanks may be followed by the time.
            const Span y = words[i + 2];
            const bool single = line[y.begin - 1] == u' ' && !IsBlank(line[y.begin - 2]) &&
                                y.end + 1 < line.size() && line[y.end] == u' ' &&
                                !IsBlank(line[y.end + 1]);
            if (single && i + 3 < n && IsClockTime(w(i + 3))) {
                return {i + 3};
            }
            return {i + 2, true};
        }
    }
    if (i + 1 < n && IsMonthDayWord(w(i)) && (IsClockTime(w(i + 1)) || IsYear(w(i + 1)))) {
        return {i + 1};  // "11-03 08:15", "11-03 1998"
    }
    if (i + 2 < n && IsNumberIn(w(i), 2, 1, 12) && IsNumberIn(w(i + 1), 2, 1, 31) &&
        IsClockTime(w(i + 2))) {
        return {i + 2};  // "4 17 09:30"
    }
    return {};
}

// Where the name starts after a long listing's date: after the single blank that follows it, or,
// when a year stands left in its five-character column ("Jun 04 2009  name"), after that column.
qsizetype NameAfterDate(QStringView line, const Words& words, const DateGroup& group) {
    const Span last = words[group.last];
    if (group.yearWordLast && line[last.begin - 1] == u' ' && !IsBlank(line[last.begin - 2]) &&
        last.end + 1 < line.size() && line[last.end] == u' ' && line[last.end + 1] == u' ') {
        return last.end + 2;
    }
    return std::min(last.end + 1, line.size());
}

// The size before a date group, and that group, searched from word `first` on; a date at word
// `usual` (where it stands after links, owner and group) wins over an earlier one: a numeric owner
// or group beside a name can pass for a date ("2 30 ftp 4096 Dec 21 23:38 pub" is 4096 bytes, not
// 2 bytes of "Dec 21 23:38 pub"). False when there is none, or the size is out of range.
bool FindSizeAndDate(QStringView line, const Words& words, qsizetype first, qsizetype usual,
                     qint64& size, DateGroup& group) {
    bool found = false;
    for (qsizetype i = first; i < words.size() && !(found && i > usual); ++i) {
        const QStringView sizeWord = WordAt(line, words[i - 1]);
        if (!AllDigits(sizeWord)) {
            continue;
        }
        const DateGroup here = ReadDateGroup(line, words, i);
        if (here.last < 0) {
            continue;
        }
        const std::optional<qint64> value = ToSize(sizeWord);
        if (!value) {
            return false;
        }
        if (!found || i == usual) {
            found = true;
            size = *value;
            group = here;
        }
    }
    return found;
}

int KindOf(QChar first) {
    return first == u'd' ? EntryDirectory : EntryFile;
}

// "-rw-r--r--", "drwxr-xr-x+", "-rw-r--r--@", "drwxrws--T.", "lrwxrwxrwx": the kind, or
// EntryNone.
int PermissionsKind(QStringView t) {
    if ((t.size() != 10 && t.size() != 11) || (t[0] != u'd' && t[0] != u'-' && t[0] != u'l')) {
        return EntryNone;
    }
    for (qsizetype i = 1; i < 10; ++i) {
        if (!QStringView(u"-rwxsStTlL").contains(t[i])) {
            return EntryNone;
        }
    }
    if (t.size() == 11 && !QStringView(u"+@.").contains(t[10])) {
        return EntryNone;
    }
    return t[0] == u'l' ? EntryLink : KindOf(t[0]);
}

// The first word of a long listing: permissions, also with one extra leading character that is
// punctuation or repeats the kind ("*-rw-r--r--", "ddrwxr-xr-x"; never a kind letter of its own
// such as "l-rw-r--r--"), or a numeric mode with its type bits ("100644", "40755").
int LongListingKind(QStringView t) {
    if (const int kind = PermissionsKind(t)) {
        return kind;
    }
    if (t.size() >= 11) {
        const QChar extra = t[0];
        if (extra == t[1] || (!extra.isLetterOrNumber() && extra != u'-')) {
            return PermissionsKind(t.sliced(1));
        }
    }
    if (t.size() >= 5 && t.size() <= 7 &&
        std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'7'; })) {
        const int mode = t.toInt(nullptr, 8);
        const int type = mode >> 12;
        return type == 004   ? EntryDirectory
               : type == 010 ? EntryFile
               : type == 012 ? EntryLink
                             : EntryNone;
    }
    return EntryNone;
}

// "-rw-r--r-- 1 owner group 4096 Dec 21 23:38 notes.txt" and its many variants.
Reading ReadLongListing(QStringView line, const Words& words, int kind) {
    constexpr qsizetype kUsualDateWord = 5;
    qint64 size = 0;
    DateGroup group;
    if (!FindSizeAndDate(line, words, 2, kUsualDateWord, size, group)) {
        return {};
    }
    return {kind, NameAfterDate(line, words, group), line.size(), size};
}

// NetWare "d [RWCEAFMS] admin              512 Jul 14 09:30    Projects" and Hellsoft
// "- [RWCEAFMS] admin 4096 Jul 14 09:30 notes.txt": the name stands after the blanks.
Reading ReadNetWare(QStringView line, const Words& words) {
    if (words.size() < 6) {
        return {};
    }
    const QStringView rights = WordAt(line, words[1]);
    if (rights.size() < 3 || rights.front() != u'[' || rights.back() != u']' ||
        !std::all_of(rights.begin() + 1, rights.end() - 1,
                     [](QChar c) { return QStringView(u"RWCEAFMS-").contains(c); })) {
        return {};
    }
    constexpr qsizetype kUsualDateWord = 4;
    qint64 size = 0;
    DateGroup group;
    if (!FindSizeAndDate(line, words, 3, kUsualDateWord, size, group)) {
        return {};
    }
    const qsizetype nameBegin = NextWord(line, words[group.last].end).begin;
    return {KindOf(line[words[0].begin]), nameBegin, line.size(), size};
}

// EPLF: "+i2049.118,m1752485400,r,s73216,\tmanual.pdf", "+m1752485400,/,\tpub": facts, a tab,
// the name. "/" marks a directory, "r" a file; a line with both or neither is not safe to read.
Reading ReadEplf(QStringView line) {
    const qsizetype tab = line.indexOf(u'\t');
    if (line.isEmpty() || line[0] != u'+' || tab < 1) {
        return {};
    }
    bool directory = false;
    bool file = false;
    std::optional<qint64> size;
    for (const QStringView fact : line.sliced(1, tab - 1).tokenize(u',')) {
        if (fact == u"/") {
            directory = true;
        } else if (fact == u"r") {
            file = true;
        } else if (fact.startsWith(u's')) {
            if (size || !AllDigits(fact.sliced(1)) || !(size = ToSize(fact.sliced(1)))) {
                return {};
            }
        }
    }
    if (directory == file) {
        return {};
    }
    return {directory ? EntryDirectory : EntryFile, tab + 1, line.size(), size.value_or(0)};
}

// "DIR", "A", "RHSA": an attribute column of an OS/2 line.
bool IsAttributeWord(QStringView t) {
    return !t.isEmpty() && t.size() <= 4 && std::all_of(t.begin(), t.end(), [](QChar c) {
        return QStringView(u"ADHIRS").contains(c);
    });
}

// Lines that begin with the size:
//   OS/2     "        4096      A          07-14-25   09:30  notes.txt"
//            "           0           DIR   07-14-25   09:30  Projects"
//   VxWorks  "        4096    JUL-14-2025  09:30:15   notes.txt"
//            "         512    JUL-14-2025  09:30:15   Projects          <DIR>"
// The name stands after the blanks that follow the time; a VxWorks directory (no attributes, a
// time with seconds) carries "<DIR>" after its name.
Reading ReadSizeFirst(QStringView line, const Words& words) {
    const qsizetype n = words.size();
    const auto w = [&](qsizetype k) { return WordAt(line, words[k]); };
    const std::optional<qint64> size = ToSize(w(0));
    if (!size) {
        return {};
    }
    qsizetype k = 1;
    bool directory = false;
    while (k < n && k <= 3 && IsAttributeWord(w(k))) {
        directory = directory || w(k) == u"DIR";
        ++k;
    }
    const bool attributes = k > 1;
    bool seconds = false;
    if (k + 2 >= n || !IsDateWord(w(k), true) || !IsClockTime(w(k + 1), &seconds)) {
        return {};
    }
    Reading r{EntryFile, words[k + 2].begin, line.size(), *size};
    if (!attributes && seconds && w(n - 1) == u"<DIR>") {
        if (n == k + 3) {
            return {};  // a directory without a name
        }
        directory = true;
        r.nameEnd = words[n - 2].end;
    }
    if (directory) {
        r.kind = EntryDirectory;
    }
    return r;
}

// "12-21-26  11:38PM       <DIR>          pub", "2011-05-30  08:45         7,654,321 notes.txt".
// The name column is fixed: ten blanks after "<DIR>", one after the size.
Reading ReadDosLine(QStringView line, const Words& words) {
    const qsizetype n = words.size();
    const auto w = [&](qsizetype k) { return WordAt(line, words[k]); };
    if (n < 3 || !IsDateWord(w(0), false)) {
        return {};
    }
    QStringView time = w(1);
    const bool meridiem =
        time.endsWith(u"AM", Qt::CaseInsensitive) || time.endsWith(u"PM", Qt::CaseInsensitive);
    if (meridiem) {
        time.chop(2);
    }
    if (!IsClockTime(time)) {
        return {};
    }
    qsizetype k = 2;
    if (!meridiem && (w(k).compare(u"AM", Qt::CaseInsensitive) == 0 ||
                      w(k).compare(u"PM", Qt::CaseInsensitive) == 0)) {
        ++k;
    }
    if (k >= n) {
        return {};
    }
    const Span what = words[k];
    if (w(k).compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        constexpr qsizetype kBlanksAfterDir = 10;
        qsizetype blanks = 0;
        while (what.end + blanks < line.size() && line[what.end + blanks] == u' ') {
            ++blanks;
        }
        const qsizetype nameBegin =
            blanks >= kBlanksAfterDir ? what.end + kBlanksAfterDir : NextWord(line, what.end).begin;
        return {EntryDirectory, nameBegin, line.size(), 0};
    }
    const std::optional<qint64> size = ToGroupedSize(w(k));
    if (!size) {
        return {};
    }
    return {EntryFile, std::min(what.end + 1, line.size()), line.size(), *size};
}

// What the line's own fields say, by its shape.
Reading ReadByFields(QStringView line, bool dosLines) {
    if (!line.isEmpty() && line[0] == u'+') {
        if (const Reading eplf = ReadEplf(line); eplf.kind != EntryNone) {
            return eplf;
        }
    }
    Words words;
    SplitWords(line, words);
    if (words.isEmpty()) {
        return {};
    }
    const QStringView first = WordAt(line, words[0]);
    Reading reading;
    if (const int kind = LongListingKind(first)) {
        reading = ReadLongListing(line, words, kind);
    }
    if (reading.kind == EntryNone && first.size() == 1 && (first[0] == u'd' || first[0] == u'-')) {
        return ReadNetWare(line, words);
    }
    if (AllDigits(first)) {
        const Reading bySize = ReadSizeFirst(line, words);
        if (bySize.kind != EntryNone) {
            // A numeric mode and a size both read: neither reading is safe.
            return reading.kind == EntryNone ? bySize : Reading{};
        }
    }
    if (reading.kind == EntryNone && dosLines) {
        return ReadDosLine(line, words);
    }
    return reading;
}

// The size, when the line fits the layout's fixed columns (see the header for what fitting means).
std::optional<qint64> ReadFixedLayout(QStringView line, const Layout& layout,
                                      const Reading& fields) {
    if (line.size() < 2 || (line[0] != u'd' && line[0] != u'-') || IsBlank(line[1])) {
        return std::nullopt;
    }
    const qsizetype blankAt = layout.nameColumn - 2;
    if (line.size() <= blankAt || line[blankAt] != u' ' || IsBlank(line[blankAt - 1])) {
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
    if (count < 1 || count > 4 || std::none_of(lastWord.begin(), lastWord.end(), IsAsciiDigit)) {
        return std::nullopt;
    }
    const std::optional<qint64> size = ToSize(line.sliced(digitsBegin, i - digitsBegin));
    if (!size) {
        return std::nullopt;
    }
    if (fields.kind != EntryNone &&
        (fields.kind != KindOf(line[0]) || fields.nameBegin != blankAt + 1 ||
         fields.nameEnd != line.size() || fields.size != *size)) {
        return std::nullopt;
    }
    return size;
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
    const Reading fields = ReadByFields(line, dosLines);
    if (const std::optional<qint64> size = ReadFixedLayout(line, *layout, fields)) {
        found.kind = KindOf(line[0]);
        found.name = line.sliced(layout->nameColumn - 1).toString();
        found.size = *size;
    } else if (fields.kind != EntryNone && fields.nameBegin < fields.nameEnd) {
        found.kind = fields.kind;
        found.name = line.sliced(fields.nameBegin, fields.nameEnd - fields.nameBegin).toString();
        found.size = fields.size;
    } else {
        return;
    }
    if (found.kind == EntryLink) {
        // "latest -> release-1.2": the name, then its target. The listed size is the link's own.
        const qsizetype arrow = found.name.indexOf(u" -> ");
        if (arrow >= 0) {
            found.target = found.name.sliced(arrow + 4);
            found.name.truncate(arrow);
        }
        found.size = 0;
        if (found.name.isEmpty()) {
            return;
        }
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
        if (!entry.target.isEmpty()) {
            entry.target = DecodeRemoteName(entry.target.toLatin1()).text;
        }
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

namespace {

// The UTF-16 units of the text's first `characters` characters (code points): a character
// beyond the basic plane is one character of the field, and a cut never splits it. `taken` tells
// how many characters the text had up to there.
qsizetype UnitsOf(QStringView text, qsizetype characters, qsizetype* taken = nullptr) {
    qsizetype i = 0;
    qsizetype n = 0;
    for (; n < characters && i < text.size(); ++n) {
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                              : 1;
    }
    if (taken) {
        *taken = n;
    }
    return i;
}

// The text's first ItemNameWidth characters, padded with blanks to that many.
QString NameField(QStringView name) {
    qsizetype characters = 0;
    const qsizetype units = UnitsOf(name, ItemNameWidth, &characters);
    QString field = name.first(units).toString();
    field.resize(units + ItemNameWidth - characters, u' ');
    return field;
}

}  // namespace

QString DirectoryItemText(const QString& name) {
    // A longer name stays whole.
    return UnitsOf(name, ItemNameWidth) < name.size() ? name : NameField(name);
}

QString FileItemText(const QString& name, qint64 size) {
    QString text = NameField(name);
    text += u'\t';
    if (size != 0) {
        text += QString::number(size);
    }
    return text;
}

FileItemFields ReadBackFileItem(const QString& itemText) {
    FileItemFields fields;
    const QStringView text(itemText);
    qsizetype i = UnitsOf(text, ItemNameWidth);
    fields.name = WithoutTrailingBlanks(text.first(i));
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
