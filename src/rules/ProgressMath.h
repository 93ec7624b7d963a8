#pragma once

// The arithmetic behind the progress display: file n of m, throughput in KB/s, time to finish,
// bar width and percentage. It runs once per received chunk or sent block, so it formats by hand
// and keeps to integer arithmetic where a rounding error would show (the bar's whole twips).

#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace kesto {

constexpr int BarFullWidthTwips = 8415;

struct ProgressFigures {
    QString currentFile, totalFiles;  // plain decimal numbers
    QString throughput;               // rate/1024 as "###,##0.00" with the locale's group separator
    QString timeRemaining;            // "##0:#0:#0": hours, minutes, seconds, no leading zeros
    QString percent;                  // "##0%"
    qint64 barWidthTwips = 0;         // whole part of 8415 * fraction
};

// The numbers behind the captions, before any text is made. The display refreshes once per
// chunk, and most captions keep their text for thousands of chunks: comparing these numbers
// tells which captions change, so only those are formatted and set.
struct ThroughputDigits {
    bool negative = false;
    double whole = 0;  // the integer digits (exact: a double's whole part)
    int cents = 0;     // the two decimals, 0 .. 99
    bool operator==(const ThroughputDigits& o) const {
        return negative == o.negative && whole == o.whole && cents == o.cents;
    }
};

struct TimeFields {
    qint64 hours = 0;
    int minutes = 0;
    int seconds = 0;
    bool operator==(const TimeFields& o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds;
    }
};

struct ProgressValues {
    int currentFile = 0;
    int fileCount = 0;
    ThroughputDigits throughput;
    TimeFields timeRemaining;
    qint64 percent = 0;
    qint64 barWidthTwips = 0;
};

// elapsedSeconds: whole seconds from TransferStart to now (0 counts as 1; so does a negative
// count, which only a clock set back can give).
[[nodiscard]] ProgressValues ComputeProgressValues(qint64 bytesDone, qint64 bytesTotal,
                                                   qint64 elapsedSeconds, int currentFile,
                                                   int fileCount);

// What a transfer shows before its first block: the counter, and zero for everything else
// (throughput 0.00, time to finish 0:0:0, 0%, no bar).
[[nodiscard]] ProgressValues StartingProgressValues(int currentFile, int fileCount);

// The captions of ComputeProgressValues.
[[nodiscard]] ProgressFigures ComputeProgress(qint64 bytesDone, qint64 bytesTotal,
                                              qint64 elapsedSeconds, int currentFile, int fileCount,
                                              const QLocale& locale);

// "###,##0.00": groups of three digits split by the locale's group separator, the locale's
// decimal point, two decimals rounded half away from zero.
[[nodiscard]] QString FormatThroughput(double kilobytesPerSecond, const QLocale& locale);

// The digits FormatThroughput shows for a rate, and their text with the given group separator
// and decimal point.
[[nodiscard]] ThroughputDigits RoundThroughput(double kilobytesPerSecond);
[[nodiscard]] QString FormatThroughput(const ThroughputDigits& digits, QStringView group,
                                       QStringView point);

// The fields FormatTimeRemaining shows, and their text.
[[nodiscard]] TimeFields SplitTimeRemaining(double seconds);
[[nodiscard]] QString FormatTimeRemaining(const TimeFields& fields);

// "##0%" of a whole percentage.
[[nodiscard]] QString FormatPercentValue(qint64 percent);

// Hours from the whole part of seconds/3600; minutes and seconds from the seconds rounded half to
// even, modulo 3600. Each field carries its own sign when the time is negative (more bytes arrived
// than expected): -90 s gives "0:-1:-30".
[[nodiscard]] QString FormatTimeRemaining(double seconds);

// Seconds to finish: remaining / rate, or one hour when nothing has moved yet.
[[nodiscard]] double SecondsToFinish(double bytesPerSecond, qint64 bytesRemaining);

// "##0%": the fraction times 100, rounded half away from zero.
[[nodiscard]] QString FormatPercent(double fraction);

}  // namespace kesto
