#include "rules/ListingLine.h"

#include <QStringTokenizer>
#include <QVarLengthArray>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "rules/EntryPermissions.h"
#include "rules/ListingTime.h"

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
    // When the entry was changed: as the line writes it (timed), or in ms since the epoch (EPLF).
    bool timed = false;
    ListedTime time{};
    bool epoch = false;
    qint64 epochMs = 0;
    // Its permissions: the nine letters at line[lettersAt], or a mode's bits.
    qsizetype lettersAt = -1;
    int mode = -1;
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

// The same tests on units of either width: the line's bytes or its UTF-16 text.
template <typename Char>
bool IsBlankUnit(Char c) {
    return c == Char(' ') || c == Char('\t');
}
template <typename Char>
bool IsDigitUnit(Char c) {
    return c >= Char('0') && c <= Char('9');
}
template <typename Char>
bool AllDigitUnits(const Char* s, qsizetype n) {
    return n > 0 && std::all_of(s, s + n, IsDigitUnit<Char>);
}
// Only for the short numbers of dates and times.
template <typename Char>
int UnitsValue(const Char* s, qsizetype n) {
    int v = 0;
    for (qsizetype i = 0; i < n; ++i) {
        v = v * 10 + int(s[i] - Char('0'));
    }
    return v;
}

// "9:05", "9:5", "23:38", "24:00", "23:38:00", "23:38:00.123456789", with its parts into `time`
// when given.
template <typename Char>
bool ClockOf(const Char* t, qsizetype n, bool* hasSeconds, ListedTime* time) {
    const qsizetype colon = n > 2 && t[1] == Char(':') ? 1 : n > 3 && t[2] == Char(':') ? 2 : -1;
    if (colon < 0 || !AllDigitUnits(t, colon)) {
        return false;
    }
    const Char* rest = t + colon + 1;
    qsizetype left = n - colon - 1;
    qsizetype m = 0;
    while (m < left && m < 3 && IsDigitUnit(rest[m])) {
        ++m;
    }
    if (m < 1 || m > 2) {
        return false;
    }
    const int hours = UnitsValue(t, colon);
    const int minutes = UnitsValue(rest, m);
    if (hours > 24 || minutes > 59 || (hours == 24 && minutes != 0)) {
        return false;
    }
    rest += m;
    left -= m;
    if (hasSeconds) {
        *hasSeconds = left != 0;
    }
    int seconds = 0;
    int msec = 0;
    if (left != 0) {
        if (left < 3 || rest[0] != Char(':') || !AllDigitUnits(rest + 1, 2)) {
            return false;
        }
        seconds = UnitsValue(rest + 1, 2);
        rest += 3;
        left -= 3;
        if (left != 0 && (rest[0] != Char('.') || !AllDigitUnits(rest + 1, left - 1))) {
            return false;
        }
        // The fraction counted to the millisecond.
        for (qsizetype i = 1, scale = 100; i < left && scale > 0; ++i, scale /= 10) {
            msec += int(rest[i] - Char('0')) * int(scale);
        }
    }
    if (time) {
        time->hour = hours;
        time->minute = minutes;
        time->second = seconds;
        time->msec = msec;
    }
    return true;
}

bool IsClockTime(QStringView t, bool* hasSeconds = nullptr) {
    return ClockOf(t.utf16(), t.size(), hasSeconds, nullptr);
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

// What a date group's words are, so that its time can be read from them.
enum class DateShape {
    None,
    Word,          // "2001-04-17" [time [zone]]
    MarkedYmd,     // "2001년 4월 17일" [time [zone]]
    MonthDay,      // "Dec 21" then a time, a year, or a year and a time
    DayMonth,      // "21. Dez" then the same
    PairWord,      // "11-03" then a time or a year
    NumbersClock,  // "4 17 09:30"
};

struct DateGroup {
    qsizetype last = -1;        // index of its last word, -1 when none starts here
    bool yearWordLast = false;  // "Jun 04 2009": the name column may start after the year's own
    qsizetype first = -1;
    DateShape shape = DateShape::None;
};

// The date group that starts at word i. Of two readings the one whose group is complete wins, so
// a time that follows a whole date belongs to it.
DateGroup ReadDateGroup(QStringView line, const Words& words, qsizetype i) {
    const qsizetype n = words.size();
    const auto w = [&](qsizetype k) { return WordAt(line, words[k]); };
    const auto group = [i](DateShape shape, qsizetype last, bool yearWordLast = false) {
        return DateGroup{last, yearWordLast, i, shape};
    };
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
        return group(DateShape::Word, withTime(i));
    }
    if (i + 2 < n && IsMarkedYear(w(i)) && IsMarkedMonth(w(i + 1)) && IsDay(w(i + 2))) {
        return group(DateShape::MarkedYmd, withTime(i + 2));  // "2001년 4월 17일"
    }
    const bool monthFirst = i + 2 < n && IsMonthWord(w(i)) && IsDay(w(i + 1));
    if (monthFirst || (i + 2 < n && IsDay(w(i)) && IsMonthWord(w(i + 1)))) {
        const DateShape shape = monthFirst ? DateShape::MonthDay : DateShape::DayMonth;
        const QStringView third = w(i + 2);
        if (IsClockTime(third)) {
            return group(shape, i + 2);
        }
        // A year with its mark closes only a month with its mark ("4月 17日 2001年").
        if (IsYear(third) || (IsMarkedYear(third) && IsMarkedMonth(w(monthFirst ? i : i + 1)))) {
            // "Apr 17, 2001 09:30": a year between single blanks may be followed by the time.
            const Span y = words[i + 2];
            const bool single = line[y.begin - 1] == u' ' && !IsBlank(line[y.begin - 2]) &&
                                y.end + 1 < line.size() && line[y.end] == u' ' &&
                                !IsBlank(line[y.end + 1]);
            if (single && i + 3 < n && IsClockTime(w(i + 3))) {
                return group(shape, i + 3);
            }
            return group(shape, i + 2, true);
        }
    }
    if (i + 1 < n && IsMonthDayWord(w(i)) && (IsClockTime(w(i + 1)) || IsYear(w(i + 1)))) {
        return group(DateShape::PairWord, i + 1);  // "11-03 08:15", "11-03 1998"
    }
    if (i + 2 < n && IsNumberIn(w(i), 2, 1, 12) && IsNumberIn(w(i + 1), 2, 1, 31) &&
        IsClockTime(w(i + 2))) {
        return group(DateShape::NumbersClock, i + 2);  // "4 17 09:30"
    }
    return {};
}

// The values of the words a date group was read from. They are known to have their shapes.

// "21", "21.", "17,", "21日"
int DayValue(QStringView t) {
    if (t.back() == u'.' || t.back() == u',') {
        t.chop(1);
    }
    return DigitsValue(WithoutMark(t, kDayMarks));
}

// "2001", "2001年"
int YearValue(QStringView t) {
    return DigitsValue(WithoutMark(t, kYearMarks));
}

// Day and month written as two numbers: the one above 12 is the day; otherwise a dotted date puts
// the day first ("21.12.2026") and the others the month ("12-21-26", "04/17").
void SetMonthAndDay(QStringView a, QStringView b, QChar separator, ListedTime& t) {
    const int x = DigitsValue(a);
    const int y = DigitsValue(b);
    const bool dayFirst = x > 12 || (y <= 12 && separator == u'.');
    t.day = dayFirst ? x : y;
    t.month = dayFirst ? y : x;
}

QChar SeparatorOf(QStringView t) {
    for (const QChar c : t) {
        if (c == u'-' || c == u'/' || c == u'.') {
            return c;
        }
    }
    return {};
}

// A whole date in one word (IsDateWord's shapes): its year, month and day.
void SetDateOfWord(QStringView t, ListedTime& time) {
    if (IsCompactEastAsianDate(t)) {  // "2001年4月17日"
        time.year = DigitsValue(t.first(4));
        const qsizetype month = 5;
        qsizetype monthEnd = month;
        while (IsAsciiDigit(t[monthEnd])) {
            ++monthEnd;
        }
        time.month = DigitsValue(t.sliced(month, monthEnd - month));
        time.day = DigitsValue(t.sliced(monthEnd + 1, t.size() - monthEnd - 2));
        return;
    }
    QStringView p[3];
    if (!SplitDateParts(t, p, 3)) {
        return;
    }
    const QChar separator = SeparatorOf(t);
    const auto month = [](QStringView part) {
        return AllDigits(part) ? DigitsValue(part) : MonthOfWord(part);
    };
    if (p[0].size() == 4 && AllDigits(p[0])) {
        time.year = DigitsValue(p[0]);
        time.month = month(p[1]);
        time.day = DigitsValue(p[2]);
        return;
    }
    time.year = p[2].size() == 2 ? FullYear(DigitsValue(p[2])) : DigitsValue(p[2]);
    if (!AllDigits(p[0])) {  // "JUL-14-2025"
        time.month = MonthOfWord(p[0]);
        time.day = DigitsValue(p[1]);
    } else if (!AllDigits(p[1])) {  // "17-apr-01"
        time.day = DigitsValue(p[0]);
        time.month = MonthOfWord(p[1]);
    } else {
        SetMonthAndDay(p[0], p[1], separator, time);
    }
}

void SetZone(QStringView t, ListedTime& time) {
    const int hhmm = DigitsValue(t.sliced(1));
    time.hasOffset = true;
    time.offsetSeconds = (t[0] == u'-' ? -1 : 1) * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
}

void SetClock(QStringView t, ListedTime& time) {
    ClockOf(t.utf16(), t.size(), nullptr, &time);
}

// The time a date group writes, by its shape.
ListedTime TimeOfGroup(QStringView line, const Words& words, const DateGroup& g) {
    const auto w = [&](qsizetype k) { return WordAt(line, words[k]); };
    ListedTime time;
    const qsizetype i = g.first;
    // After a whole date: a time, and perhaps the zone.
    const auto timeAfter = [&](qsizetype dateLast) {
        if (g.last > dateLast) {
            SetClock(w(dateLast + 1), time);
        }
        if (g.last > dateLast + 1) {
            SetZone(w(dateLast + 2), time);
        }
    };
    // After day and month: a time, a year, or a year and a time.
    const auto yearOrTime = [&](qsizetype at) {
        const QStringView third = w(at);
        if (IsClockTime(third)) {
            SetClock(third, time);
            return;
        }
        time.year = YearValue(third);
        if (g.last > at) {
            SetClock(w(at + 1), time);
        }
    };
    switch (g.shape) {
        case DateShape::None:
            break;
        case DateShape::Word:
            SetDateOfWord(w(i), time);
            timeAfter(i);
            break;
        case DateShape::MarkedYmd:
            time.year = YearValue(w(i));
            time.month = MonthOfWord(w(i + 1));
            time.day = DayValue(w(i + 2));
            timeAfter(i + 2);
            break;
        case DateShape::MonthDay:
            time.month = MonthOfWord(w(i));
            time.day = DayValue(w(i + 1));
            yearOrTime(i + 2);
            break;
        case DateShape::DayMonth:
            time.day = DayValue(w(i));
            time.month = MonthOfWord(w(i + 1));
            yearOrTime(i + 2);
            break;
        case DateShape::PairWord: {
            const QStringView pair = w(i);
            QStringView p[2];
            SplitDateParts(pair, p, 2);
            SetMonthAndDay(p[0], p[1], SeparatorOf(pair), time);
            yearOrTime(i + 1);
            break;
        }
        case DateShape::NumbersClock:
            time.month = DigitsValue(w(i));
            time.day = DigitsValue(w(i + 1));
            SetClock(w(i + 2), time);
            break;
    }
    return time;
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
// such as "l-rw-r--r--"), or a numeric mode with its type bits ("100644", "40755"). `lettersAt`
// tells where in the word the nine permission letters stand, `mode` a numeric mode.
int LongListingKind(QStringView t, qsizetype* lettersAt = nullptr, int* mode = nullptr) {
    if (const int kind = PermissionsKind(t)) {
        if (lettersAt) {
            *lettersAt = 1;
        }
        return kind;
    }
    if (t.size() >= 11) {
        const QChar extra = t[0];
        if (extra == t[1] || (!extra.isLetterOrNumber() && extra != u'-')) {
            const int kind = PermissionsKind(t.sliced(1));
            if (kind && lettersAt) {
                *lettersAt = 2;
            }
            return kind;
        }
    }
    if (t.size() >= 5 && t.size() <= 7 &&
        std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'7'; })) {
        const int bits = t.toInt(nullptr, 8);
        const int type = bits >> 12;
        if (mode) {
            *mode = bits & 07777;
        }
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
    Reading r{kind, NameAfterDate(line, words, group), line.size(), size};
    r.timed = true;
    r.time = TimeOfGroup(line, words, group);
    qsizetype lettersAt = -1;
    LongListingKind(WordAt(line, words[0]), &lettersAt, &r.mode);
    if (lettersAt > 0) {
        r.lettersAt = words[0].begin + lettersAt;
    }
    return r;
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
    Reading r{KindOf(line[words[0].begin]), nameBegin, line.size(), size};
    r.timed = true;
    r.time = TimeOfGroup(line, words, group);
    return r;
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
    Reading r;
    for (const QStringView fact : line.sliced(1, tab - 1).tokenize(u',')) {
        if (fact == u"/") {
            directory = true;
        } else if (fact == u"r") {
            file = true;
        } else if (fact.startsWith(u's')) {
            if (size || !AllDigits(fact.sliced(1)) || !(size = ToSize(fact.sliced(1)))) {
                return {};
            }
        } else if (fact.startsWith(u'm') && AllDigits(fact.sliced(1)) && fact.size() <= 12) {
            // Seconds since the epoch, in UTC.
            r.epoch = true;
            r.epochMs = fact.sliced(1).toLongLong() * 1000;
        } else if (fact.startsWith(u"up") && fact.size() >= 3 && fact.size() <= 6 &&
                   std::all_of(fact.begin() + 2, fact.end(),
                               [](QChar c) { return c >= u'0' && c <= u'7'; })) {
            r.mode = fact.sliced(2).toInt(nullptr, 8);
        }
    }
    if (directory == file) {
        return {};
    }
    r.kind = directory ? EntryDirectory : EntryFile;
    r.nameBegin = tab + 1;
    r.nameEnd = line.size();
    r.size = size.value_or(0);
    return r;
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
    r.timed = true;
    SetDateOfWord(w(k), r.time);
    SetClock(w(k + 1), r.time);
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
    bool afternoon = meridiem && w(1).endsWith(u"PM", Qt::CaseInsensitive);
    if (!meridiem && (w(k).compare(u"AM", Qt::CaseInsensitive) == 0 ||
                      w(k).compare(u"PM", Qt::CaseInsensitive) == 0)) {
        afternoon = w(k).compare(u"PM", Qt::CaseInsensitive) == 0;
        ++k;
    }
    if (k >= n) {
        return {};
    }
    // "12:05AM" is five past midnight, "12:05PM" five past noon.
    Reading r;
    r.timed = true;
    SetDateOfWord(w(0), r.time);
    SetClock(time, r.time);
    if (k == 3 || meridiem) {
        r.time.hour = r.time.hour > 12 ? -1 : r.time.hour % 12 + (afternoon ? 12 : 0);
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
        r.kind = EntryDirectory;
        r.nameBegin = nameBegin;
        r.nameEnd = line.size();
        return r;
    }
    const std::optional<qint64> size = ToGroupedSize(w(k));
    if (!size) {
        return {};
    }
    r.kind = EntryFile;
    r.nameBegin = std::min(what.end + 1, line.size());
    r.nameEnd = line.size();
    r.size = *size;
    return r;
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

// Where a line fits the layout's fixed columns (see the header for what fitting means): its size,
// and where the text of its date begins (it ends at the blank before the name column).
struct FixedFit {
    qint64 size = 0;
    qsizetype dateBegin = 0;
};

std::optional<FixedFit> ReadFixedLayout(QStringView line, const Layout& layout,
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
    return FixedFit{*size, i};
}

// What a line that only its fixed columns read says beyond kind, name and size: the time, when its
// date words are one date group of a shape the fields know, and the permissions of its first word.
Reading FixedLayoutReading(QStringView line, const Layout& layout, const FixedFit& fit) {
    Reading r;
    r.kind = KindOf(line[0]);
    r.nameBegin = layout.nameColumn - 1;
    r.nameEnd = line.size();
    r.size = fit.size;
    Words dateWords;
    const qsizetype dateEnd = layout.nameColumn - 2;
    for (Span w = NextWord(line, fit.dateBegin); w.begin < w.end && w.end <= dateEnd;
         w = NextWord(line, w.end)) {
        dateWords.append(w);
    }
    const DateGroup group = ReadDateGroup(line, dateWords, 0);
    if (group.last == dateWords.size() - 1) {
        r.timed = true;
        r.time = TimeOfGroup(line, dateWords, group);
    }
    const Span first = NextWord(line, 0);
    if (PermissionsKind(WordAt(line, first))) {
        r.lettersAt = 1;
    }
    return r;
}

QString WithoutTrailingBlanks(QStringView s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ') {
        --n;
    }
    return s.first(n).toString();
}

// The long-listing line most servers write, read straight from its units (bytes or UTF-16):
//   "-rw-r--r--    1 owner    group        4096 Dec 21 23:38 notes.txt"
//   "drwxr-xr-x    2 0        0            4096 Dec 01  2025 pub"
// a permissions word of kind "-", "d" or "l" (with or without its mark) at the start, links,
// owner, group and size between single or repeated blanks, an English month, the day, and the
// time or the year. For such a line the fields' reading gives exactly this entry (its date at the
// usual word wins over any earlier one, and no earlier number can be too long to be a size), so
// this reading answers in its place; every other line is left to it (false).
struct CommonReading {
    int kind = EntryNone;
    qsizetype nameBegin = 0;
    qint64 size = 0;
    ListedTime time{};
};

template <typename Char>
bool ReadCommonLongListing(const Char* p, qsizetype n, CommonReading& out) {
    if (n < 24) {
        return false;
    }
    const int kind = p[0] == Char('-')   ? EntryFile
                     : p[0] == Char('d') ? EntryDirectory
                     : p[0] == Char('l') ? EntryLink
                                         : EntryNone;
    if (kind == EntryNone) {
        return false;
    }
    static constexpr char kLetters[] = "-rwxsStTlL";
    for (int i = 1; i < 10; ++i) {
        if (std::find(std::begin(kLetters), std::end(kLetters) - 1, p[i]) ==
            std::end(kLetters) - 1) {
            return false;
        }
    }
    qsizetype at = p[10] == Char('+') || p[10] == Char('@') || p[10] == Char('.') ? 11 : 10;
    if (p[at] != Char(' ')) {
        return false;
    }
    // Words 1 to 7: links, owner, group, size, month, day, time or year; blanks only, no tab.
    Span w[8];
    for (int k = 1; k < 8; ++k) {
        while (at < n && p[at] == Char(' ')) {
            ++at;
        }
        const qsizetype begin = at;
        while (at < n && p[at] != Char(' ')) {
            if (p[at] == Char('\t')) {
                return false;
            }
            ++at;
        }
        if (at == begin) {
            return false;
        }
        w[k] = {begin, at};
    }
    const auto length = [&](int k) { return w[k].end - w[k].begin; };
    const auto digits = [&](int k) { return AllDigitUnits(p + w[k].begin, length(k)); };
    // A number the fields take for a size must fit one.
    constexpr qsizetype kMostDigits = 18;
    if (!digits(1) || !digits(4) || length(1) > kMostDigits || length(4) > kMostDigits ||
        (digits(2) && length(2) > kMostDigits) || (digits(3) && length(3) > kMostDigits)) {
        return false;
    }
    if (length(5) != 3 || length(6) > 2 || !digits(6)) {
        return false;
    }
    out.time = {};
    out.time.month = EnglishMonth(p + w[5].begin);
    out.time.day = UnitsValue(p + w[6].begin, length(6));
    if (out.time.month == 0 || out.time.day < 1 || out.time.day > 31) {
        return false;
    }
    const Span last = w[7];
    qsizetype nameBegin = 0;
    if (ClockOf(p + last.begin, length(7), nullptr, &out.time)) {
        nameBegin = last.end + 1;
    } else if (length(7) == 4 && digits(7)) {
        out.time.year = UnitsValue(p + last.begin, 4);
        const bool blankBefore = p[last.begin - 1] == Char(' ') && !IsBlankUnit(p[last.begin - 2]);
        // "Apr 17 2001 09:30": a year between single blanks, then the time.
        const bool single = blankBefore && last.end + 1 < n && p[last.end] == Char(' ') &&
                            !IsBlankUnit(p[last.end + 1]);
        qsizetype timeBegin = last.end;
        while (timeBegin < n && IsBlankUnit(p[timeBegin])) {
            ++timeBegin;
        }
        qsizetype timeEnd = timeBegin;
        while (timeEnd < n && !IsBlankUnit(p[timeEnd])) {
            ++timeEnd;
        }
        if (single && timeEnd > timeBegin &&
            ClockOf(p + timeBegin, timeEnd - timeBegin, nullptr, &out.time)) {
            nameBegin = std::min(timeEnd + 1, n);
        } else if (blankBefore && last.end + 1 < n && p[last.end] == Char(' ') &&
                   p[last.end + 1] == Char(' ')) {
            nameBegin = last.end + 2;  // a year left in its column
        } else {
            nameBegin = std::min(last.end + 1, n);
        }
    } else {
        return false;
    }
    if (nameBegin >= n) {
        return false;
    }
    out.kind = kind;
    out.nameBegin = nameBegin;
    qint64 size = 0;
    for (qsizetype i = w[4].begin; i < w[4].end; ++i) {
        size = size * 10 + (p[i] - Char('0'));
    }
    out.size = size;
    return true;
}

// Where " -> " stands in [begin, end), or -1.
template <typename Char>
qsizetype FindArrow(const Char* p, qsizetype begin, qsizetype end) {
    for (qsizetype i = begin; i + 4 <= end; ++i) {
        if (p[i] == Char(' ') && p[i + 1] == Char('-') && p[i + 2] == Char('>') &&
            p[i + 3] == Char(' ')) {
            return i;
        }
    }
    return -1;
}

// A name from the line's units, as the line was read: bytes decode by themselves; a UTF-16 line
// read as UTF-8 holds the name as it stands, one read as Latin-1 its bytes.
DecodedName NameOf(const char* p, qsizetype n, NameEncoding) {
    return DecodeRemoteName(QByteArrayView(p, n));
}
DecodedName NameOf(const char16_t* p, qsizetype n, NameEncoding lineEncoding) {
    if (lineEncoding == NameEncoding::Utf8) {
        return {QString(reinterpret_cast<const QChar*>(p), n), NameEncoding::Utf8};
    }
    // Every character of a line read as Latin-1 is one byte of it.
    QByteArray bytes(n, Qt::Uninitialized);
    std::transform(p, p + n, bytes.begin(), [](char16_t c) { return char(c); });
    return DecodeRemoteName(bytes);
}

// The entry a reading gives: kind, name (and a link's target), size. False, and the entry left as
// it is, when the name gives none.
template <typename Char>
bool SetEntry(const Char* p, int kind, qsizetype nameBegin, qsizetype nameEnd, qint64 size,
              NameEncoding lineEncoding, ListingEntry& entry) {
    const qsizetype lineEnd = nameEnd;
    qsizetype targetBegin = -1;
    if (kind == EntryLink) {
        // "latest -> release-1.2": the name, then its target. The listed size is the link's own.
        if (const qsizetype arrow = FindArrow(p, nameBegin, nameEnd); arrow >= 0) {
            targetBegin = arrow + 4;
            nameEnd = arrow;
        }
        size = 0;
        if (nameEnd == nameBegin) {
            return false;
        }
    }
    // The list's own ".." stands for the parent; neither is an entry of the directory.
    const qsizetype length = nameEnd - nameBegin;
    if ((length == 1 || length == 2) && p[nameBegin] == Char('.') &&
        (length == 1 || p[nameBegin + 1] == Char('.'))) {
        return false;
    }
    DecodedName name = NameOf(p + nameBegin, length, lineEncoding);
    entry.kind = kind;
    entry.name = std::move(name.text);
    entry.encoding = name.encoding;
    entry.size = size;
    if (targetBegin >= 0) {
        entry.target = NameOf(p + targetBegin, lineEnd - targetBegin, lineEncoding).text;
    }
    return true;
}

QString PermissionLetters(const char* p) {
    return PermissionsOfLetters(QByteArrayView(p, 9));
}
QString PermissionLetters(const char16_t* p) {
    return PermissionsOfLetters(QStringView(p, 9));
}

template <typename Char>
bool InterpretCommon(const Char* p, qsizetype n, NameEncoding lineEncoding,
                     const ListingTimes& times, ListingEntry& entry) {
    CommonReading common;
    if (!ReadCommonLongListing(p, n, common)) {
        return false;
    }
    entry = ListingEntry{};
    if (SetEntry(p, common.kind, common.nameBegin, n, common.size, lineEncoding, entry)) {
        entry.modified = ListedTimeUtc(common.time, times);
        entry.permissions = PermissionLetters(p + 1);
    }
    return true;
}

}  // namespace

void InterpretAnyListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                             const ListingTimes& times, ListingEntry& entry) {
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

    const Reading fields = ReadByFields(line, dosLines);
    Reading found;
    if (const std::optional<FixedFit> fit = ReadFixedLayout(line, *layout, fields)) {
        // The fields, where they read the line, give what the columns give.
        found = fields.kind != EntryNone ? fields : FixedLayoutReading(line, *layout, *fit);
    } else if (fields.kind != EntryNone && fields.nameBegin < fields.nameEnd) {
        found = fields;
    } else {
        return;
    }
    const char16_t* p = line.utf16();
    if (!SetEntry(p, found.kind, found.nameBegin, found.nameEnd, found.size, lineEncoding, entry)) {
        return;
    }
    if (found.timed) {
        entry.modified = ListedTimeUtc(found.time, times);
    } else if (found.epoch) {
        entry.modified = QDateTime::fromMSecsSinceEpoch(found.epochMs, Qt::UTC);
    }
    if (found.lettersAt >= 0) {
        entry.permissions = PermissionLetters(p + found.lettersAt);
    } else if (found.mode >= 0) {
        entry.permissions = PermissionsText(quint32(found.mode));
    }
}

bool InterpretCommonLongListing(QStringView line, NameEncoding lineEncoding,
                                const ListingTimes& times, ListingEntry& entry) {
    return InterpretCommon(line.utf16(), line.size(), lineEncoding, times, entry);
}

bool InterpretCommonLongListing(QByteArrayView line, const ListingTimes& times,
                                ListingEntry& entry) {
    return InterpretCommon(line.data(), line.size(), NameEncoding::Utf8, times, entry);
}

void InterpretListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                          const ListingTimes& times, ListingEntry& entry) {
    if (!InterpretCommonLongListing(line, lineEncoding, times, entry)) {
        InterpretAnyListingLine(line, lineEncoding, systemType, times, entry);
    }
}

void InterpretListingLine(QStringView line, const QString& systemType, ListingEntry& entry) {
    InterpretListingLine(line, NameEncoding::Utf8, systemType, ListingTimes(), entry);
}

void InterpretListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                          ListingEntry& entry) {
    InterpretListingLine(line, lineEncoding, systemType, ListingTimes(), entry);
}

void InterpretListingBytes(QByteArrayView line, const QString& systemType,
                           const ListingTimes& times, ListingEntry& entry) {
    if (InterpretCommonLongListing(line, times, entry)) {
        return;
    }
    const DecodedName decoded = DecodeRemoteName(line);
    InterpretAnyListingLine(decoded.text, decoded.encoding, systemType, times, entry);
}

void ListingLineReader::feed(QByteArrayView bytes, QStringList& lines,
                             QList<NameEncoding>* encodings) {
    feedLines(bytes, [&](QByteArrayView line) { appendLine(line, lines, encodings); });
}

void ListingLineReader::finish(QStringList& lines, QList<NameEncoding>* encodings) {
    finishLines([&](QByteArrayView line) { appendLine(line, lines, encodings); });
}

void ListingLineReader::appendLine(QByteArrayView line, QStringList& lines,
                                   QList<NameEncoding>* encodings) {
    DecodedName decoded = DecodeRemoteName(line);
    lines.append(std::move(decoded.text));
    if (encodings) {
        encodings->append(decoded.encoding);
    }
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
