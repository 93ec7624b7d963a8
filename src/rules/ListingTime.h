#pragma once

// The times listings give, read into UTC. A LIST line writes the server's local time in one of
// many shapes, often without the year ("Dec 21 23:38" means the most recent December 21st);
// machine listings write UTC. Which zone the server's local time is in, no listing says: it is a
// parameter, UTC unless the caller knows better (vsftpd and pyftpdlib write UTC by default, and so
// does proftpd; a client that compares a file's MDTM with its listed time could learn another).

#include <QByteArrayView>
#include <QDateTime>
#include <QStringView>
#include <QTimeZone>

namespace kesto {

// What the times of one listing are read against: the moment it is read and the zone of the
// server's clock. A listed date without a year is the most recent such date that is not after
// now, allowing a day for a server whose clock or zone runs ahead (a file changed a moment ago
// on a server east of UTC is listed with a time that is ahead of UTC).
class ListingTimes {
  public:
    // Now, the server's times read as UTC.
    ListingTimes();
    // `now` as any QDateTime gives it; `serverZone` invalid or UTC: the server's times are UTC.
    explicit ListingTimes(const QDateTime& now, const QTimeZone& serverZone = QTimeZone());

    // The moment the listing is read, in ms since the epoch, counted on the server's clock as if
    // that were UTC.
    [[nodiscard]] qint64 serverNowMs() const { return serverNowMs_; }
    [[nodiscard]] int serverYear() const { return serverYear_; }
    [[nodiscard]] bool serverIsUtc() const { return utc_; }
    [[nodiscard]] const QTimeZone& serverZone() const { return zone_; }

  private:
    qint64 serverNowMs_ = 0;
    int serverYear_ = 1970;
    bool utc_ = true;
    QTimeZone zone_;
};

// A time as a listing writes it, in its parts, on the server's clock.
struct ListedTime {
    int year = 0;  // 0: not written (the most recent such date is meant)
    int month = 0;
    int day = 0;
    int hour = 0;  // 24:00 is the start of the next day
    int minute = 0;
    int second = 0;
    int msec = 0;
    // The listing names the zone itself ("2026-12-21 23:38:00 +0100").
    bool hasOffset = false;
    int offsetSeconds = 0;
};

// The moment in UTC; invalid when the parts name no such time (February 30th, 25:00, month 0).
[[nodiscard]] QDateTime ListedTimeUtc(const ListedTime& time, const ListingTimes& times);

// The same moment given in UTC by a machine listing ("20260101120000", "20260101120000.123"):
// invalid when the text is not of that form or names no such time.
[[nodiscard]] QDateTime MachineTimeUtc(QByteArrayView text);

// A year written with two digits: 70-99 are 1970-1999, 00-69 2000-2069.
[[nodiscard]] constexpr int FullYear(int twoDigits) {
    return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits;
}

// A month written as a word, in whatever case: English names and their abbreviations, the
// abbreviations ls writes in the common European languages, Russian and Turkish ("Dez", "déc.",
// "мая", "Şub"), and numbered months with an East Asian mark ("12月", "4월"). 0 for any other word.
[[nodiscard]] int MonthOfWord(QStringView word);

// "Jan" to "Dec" in any case, in three units of ASCII; 0 for any other three.
template <typename Char>
[[nodiscard]] int EnglishMonth(const Char* three) {
    static constexpr char kNames[12][4] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    const auto lower = [](Char c) { return c >= Char('A') && c <= Char('Z') ? c + 32 : c; };
    const auto a = lower(three[0]);
    const auto b = lower(three[1]);
    const auto c = lower(three[2]);
    for (int m = 0; m < 12; ++m) {
        if (a == Char(kNames[m][0]) && b == Char(kNames[m][1]) && c == Char(kNames[m][2])) {
            return m + 1;
        }
    }
    return 0;
}

}  // namespace kesto
