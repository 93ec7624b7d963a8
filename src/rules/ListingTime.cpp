/*
 * Turns the dates and times that listings write into UTC moments, and month words into numbers, by
 * integer calendar arithmetic. The parts of a time are range-checked, then counted in milliseconds
 * as if the server's clock ran on UTC, and a listed time is moved to real UTC last, by its own
 * offset or by the server's zone. ListingTimes holds the present moment on that same clock, so a
 * date without a year is placed by comparing two such counts. ClockValid has to pass before
 * NaiveMs is used, because NaiveMs checks only the date.
 */
#include "rules/ListingTime.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <iterator>

namespace kesto {

namespace {

constexpr qint64 kMsPerDay = 86'400'000;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
qint64 DaysFromCivil(qint64 y, int m, int d) {
    // Years are counted from March, so that a leap day is the last day of its year and shifts no
    // later month. January and February therefore belong to the year before: 1970-01-01 is counted
    // in 1969.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to land in the right
    // 400-year era.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // The day within the March-based year, from 0: January 1st gives (153 * 10 + 2) / 5 + 1 - 1 =
    // 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468, and
    // subtracting 719468 makes that day 0.
    return era * 146097 + doe - 719468;
}

// The year of a day counted from 1970-01-01.
int YearOfDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The corrections take the leap days out before dividing by 365. Without them the last day of
    // an era, 146096, would give year 400; with them it is 145999 / 365 = 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 m = mp < 10 ? mp + 3 : mp - 9;
    // Goes back from the March-based year to the calendar year: day 0 gives 1969 and month 1,
    // hence 1970.
    return int(yoe + era * 400 + (m <= 2));
}

// Rounds down where plain division rounds towards zero, so one millisecond before 1970 falls on
// day -1, not day 0.
qint64 FloorDiv(qint64 a, qint64 b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table; NaiveMs tests that before it calls here.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ClockValid(const ListedTime& t) {
    if (t.hour == 24) {
        return t.minute == 0 && t.second == 0 && t.msec == 0;
    }
    // Second 60 is let through for leap seconds.
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
           t.second <= 60 && t.msec >= 0 && t.msec < 1000;
}

// The time on the server's clock, counted as if it were UTC; false when the day does not exist.
bool NaiveMs(int year, const ListedTime& t, qint64& ms) {
    if (year < 1 || year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(year, t.month)) {
        return false;
    }
    // Hour 24 and second 60 need no special case, as the sum carries them over: 24:00 on the 31st
    // equals 00:00 on the 1st. Hours are widened first so that the product is computed in 64 bits.
    ms = DaysFromCivil(year, t.month, t.day) * kMsPerDay +
         ((qint64(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.msec;
    return true;
}

// The server's clock reading into UTC, by the zone the times are read in.
qint64 NaiveToUtc(qint64 naive, const ListingTimes& times) {
    if (times.serverIsUtc()) {
        return naive;
    }
    const qint64 days = FloorDiv(naive, kMsPerDay);
    // Never negative, even before 1970, because the day was rounded down.
    const qint64 msOfDay = naive - days * kMsPerDay;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    // 24:00 and a leap second: counted on from the day's start.
    const QDateTime start(date, QTime(0, 0), times.serverZone());
    return start.toMSecsSinceEpoch() + msOfDay;
}

// Names are matched whole against a folded word of three to nine units, so an entry outside those
// lengths or with capitals would never be found. Three-letter English names are missing here
// because EnglishMonth handles them first.
struct MonthName {
    const char16_t* name;  // case-folded, without a trailing "."
    int month;
};

// The abbreviations ls writes in common languages (glibc's %b), English names whole, and the
// older German "Mrz". Each spelling names one month in every language that uses it.
constexpr MonthName kMonthNames[] = {
    {u"january", 1},
    {u"february", 2},
    {u"march", 3},
    {u"april", 4},
    {u"june", 6},
    {u"july", 7},
    {u"august", 8},
    {u"sept", 9},
    {u"september", 9},
    {u"october", 10},
    {u"november", 11},
    {u"december", 12},
    // German, Dutch, Scandinavian, Portuguese, Spanish, Italian, French, Hungarian
    {u"mär", 3},
    {u"mrz", 3},
    {u"mai", 5},
    {u"okt", 10},
    {u"dez", 12},
    {u"mrt", 3},
    {u"mei", 5},
    {u"maj", 5},
    {u"des", 12},
    {u"fev", 2},
    {u"abr", 4},
    {u"ago", 8},
    {u"set", 9},
    {u"out", 10},
    {u"ene", 1},
    {u"dic", 12},
    {u"gen", 1},
    {u"mag", 5},
    {u"giu", 6},
    {u"lug", 7},
    {u"ott", 10},
    {u"janv", 1},
    {u"févr", 2},
    {u"mars", 3},
    {u"avr", 4},
    {u"avril", 4},
    {u"juin", 6},
    {u"juil", 7},
    {u"août", 8},
    {u"déc", 12},
    {u"febr", 2},
    {u"márc", 3},
    {u"ápr", 4},
    {u"máj", 5},
    {u"jún", 6},
    {u"júl", 7},
    {u"szept", 9},
    // Polish, Czech, Finnish
    {u"sty", 1},
    {u"lut", 2},
    {u"kwi", 4},
    {u"cze", 6},
    {u"lip", 7},
    {u"sie", 8},
    {u"wrz", 9},
    {u"paź", 10},
    {u"lis", 11},
    {u"gru", 12},
    {u"led", 1},
    {u"úno", 2},
    {u"bře", 3},
    {u"dub", 4},
    {u"kvě", 5},
    {u"čen", 6},
    {u"čec", 7},
    {u"srp", 8},
    {u"zář", 9},
    {u"říj", 10},
    {u"pro", 12},
    {u"tammi", 1},
    {u"helmi", 2},
    {u"maalis", 3},
    {u"huhti", 4},
    {u"touko", 5},
    {u"kesä", 6},
    {u"heinä", 7},
    {u"elo", 8},
    {u"syys", 9},
    {u"loka", 10},
    {u"marras", 11},
    {u"joulu", 12},
    // Russian, Turkish
    {u"янв", 1},
    {u"фев", 2},
    {u"мар", 3},
    {u"апр", 4},
    {u"мая", 5},
    {u"май", 5},
    {u"июн", 6},
    {u"июл", 7},
    {u"авг", 8},
    {u"сен", 9},
    {u"окт", 10},
    {u"ноя", 11},
    {u"дек", 12},
    {u"oca", 1},
    {u"şub", 2},
    {u"nis", 4},
    {u"haz", 6},
    {u"tem", 7},
    {u"ağu", 8},
    {u"eyl", 9},
    {u"eki", 10},
    {u"kas", 11},
    {u"ara", 12},
};

constexpr char16_t kMonthMarks[] = {u'\u6708', u'\uC6D4'};  // 月, 월

}  // namespace

ListingTimes::ListingTimes() : ListingTimes(QDateTime::currentDateTimeUtc()) {}

ListingTimes::ListingTimes(const QDateTime& now, const QTimeZone& serverZone)
    : utc_(!serverZone.isValid() || serverZone.id() == QByteArrayLiteral("UTC")),
      zone_(serverZone) {
    const qint64 utcMs = now.toMSecsSinceEpoch();
    // The offset is the one in force at this moment. At 23:30 UTC on December 31st a server one
    // hour ahead already reads 00:30 on January 1st, and serverYear_ becomes the new year.
    serverNowMs_ = utc_ ? utcMs : utcMs + qint64(serverZone.offsetFromUtc(now)) * 1000;
    serverYear_ = YearOfDays(FloorDiv(serverNowMs_, kMsPerDay));
}

QDateTime ListedTimeUtc(const ListedTime& time, const ListingTimes& times) {
    if (!ClockValid(time)) {
        return {};
    }
    qint64 naive = 0;
    if (time.year != 0) {
        if (!NaiveMs(time.year, time, naive)) {
            return {};
        }
    } else {
        constexpr qint64 kGrace = kMsPerDay;
        // February 29th waits for a leap year; nothing else looks back more than one.
        int year = times.serverYear() + 1;
        bool found = false;
        for (int tries = 0; tries < 10 && !found; ++tries) {
            --year;
            // NaiveMs fails for a February 29th in a common year, which moves the search on. Ten
            // tries span the longest gap between leap years: in January 2104 the ninth try reaches
            // 2096.
            found = NaiveMs(year, time, naive) && naive <= times.serverNowMs() + kGrace;
        }
        if (!found) {
            return {};
        }
    }
    // An offset in the listing takes precedence over the server's zone: 23:38 at +0100 becomes
    // 22:38 UTC.
    const qint64 utc =
        time.hasOffset ? naive - qint64(time.offsetSeconds) * 1000 : NaiveToUtc(naive, times);
    return QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC);
}

QDateTime MachineTimeUtc(QByteArrayView text) {
    const auto digit = [&](qsizetype i) { return text[i] >= '0' && text[i] <= '9'; };
    // Accepts 14 characters, or more when a point and at least one further character follow. The
    // length is tested before text[14] is read.
    if (text.size() < 14 || (text.size() > 14 && (text[14] != '.' || text.size() == 15))) {
        return {};
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i != 14 && !digit(i)) {
            return {};
        }
    }
    // Relies on the digit check above; at most four digits are read, so the value cannot overflow.
    const auto number = [&](qsizetype at, qsizetype n) {
        int value = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    ListedTime t;
    t.year = number(0, 4);
    t.month = number(4, 2);
    t.day = number(6, 2);
    t.hour = number(8, 2);
    t.minute = number(10, 2);
    t.second = number(12, 2);
    // A fraction of a second: as many digits as the server keeps, counted to the millisecond.
    int scale = 100;
    // Stops after three digits and drops the rest without rounding: ".5" adds 500, ".1239" adds
    // 123.
    for (qsizetype i = 15; i < text.size() && scale > 0; ++i, scale /= 10) {
        t.msec += (text[i] - '0') * scale;
    }
    qint64 ms = 0;
    // ClockValid accepts 24:00, but a machine time may not use it, so it is refused here. Year
    // 0000 fails in NaiveMs.
    if (t.hour == 24 || !ClockValid(t) || !NaiveMs(t.year, t, ms)) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

int MonthOfWord(QStringView word) {
    if (!word.isEmpty() && word.back() == u'.') {
        word.chop(1);
    }
    // EnglishMonth reads exactly three units without a bounds check, so the length has to be
    // tested first. A word it doesn't know, such as "dez", goes on to the table.
    if (word.size() == 3 &&
        std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        if (const int m = EnglishMonth(word.utf16())) {
            return m;
        }
    }
    // One or two digits before the mark: "4월" gives 4, "13月" gives 0. A word ending in a mark is
    // settled here and never reaches the table.
    if (word.size() >= 2 && word.size() <= 3 &&
        std::find(std::begin(kMonthMarks), std::end(kMonthMarks), word.back().unicode()) !=
            std::end(kMonthMarks)) {
        const QStringView number = word.chopped(1);
        int m = 0;
        for (const QChar c : number) {
            if (c < u'0' || c > u'9') {
                return 0;
            }
            m = m * 10 + (c.unicode() - u'0');
        }
        return m >= 1 && m <= 12 ? m : 0;
    }
    if (word.size() < 3 || word.size() > 9) {
        return 0;
    }
    // The table is stored folded, so "ДЕК" has to become "дек" before comparing.
    const QString folded = word.toString().toCaseFolded();
    for (const MonthName& n : kMonthNames) {
        if (folded == QStringView(n.name)) {
            return n.month;
        }
    }
    return 0;
}

}  // namespace kesto
