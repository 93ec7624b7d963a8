#include "rules/ProgressMath.h"

#include <QtNumeric>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kesto {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// 2^63 as a double: the first value that no longer fits a qint64.
constexpr double kTwoTo63 = 9223372036854775808.0;

qint64 ToInt64Saturated(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= kTwoTo63) {
        return kMax;
    }
    if (v < -kTwoTo63) {
        return kMin;
    }
    return static_cast<qint64>(v);
}

// Appends v in ASCII decimal, with a minus sign when negative; no allocation beyond the string's.
void AppendInt(QString& out, qint64 v) {
    char16_t digits[20];
    int n = 0;
    // Unsigned magnitude, so the most negative value has one too.
    quint64 m = v < 0 ? quint64(0) - quint64(v) : quint64(v);
    do {
        digits[n++] = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (v < 0) {
        out += QLatin1Char('-');
    }
    while (n > 0) {
        out += QChar(digits[--n]);
    }
}

// a * b / c truncated towards zero, for c > 0 and b > 0, without the rounding a double would add
// (8415 * 13 / 45 is exactly 2431; through a double fraction it comes out as 2430).
qint64 MulDivTrunc(qint64 a, qint64 b, qint64 c) {
    const qint64 q = a / c;
    const qint64 r = a % c;
    qint64 head = 0;
    if (qMulOverflow(q, b, &head)) {
        return a < 0 ? kMin : kMax;
    }
    qint64 tail = 0;
    if (!qMulOverflow(r, b, &tail)) {
        return head + tail / c;
    }
    // Only totals beyond about a petabyte get here; the tail is below b, so the small relative
    // error of a long double cannot move it by a whole unit in practice.
    return head + static_cast<qint64>(static_cast<long double>(r) * b / c);
}

// a * 100 / c rounded half away from zero, for c > 0.
qint64 PercentRounded(qint64 a, qint64 c) {
    const qint64 q = a / c;
    const qint64 r = a % c;
    qint64 head = 0;
    if (qMulOverflow(q, qint64(100), &head)) {
        return a < 0 ? kMin : kMax;
    }
    qint64 scaled = 0;
    qint64 tail = 0;
    if (!qMulOverflow(r, qint64(100), &scaled)) {
        tail = scaled / c;
        const qint64 rest = scaled % c;
        const qint64 absRest = rest < 0 ? -rest : rest;
        if (absRest >= c - absRest) {  // 2 * |rest| >= c, without overflowing
            tail += rest < 0 ? -1 : 1;
        }
    } else {
        tail = std::llround(static_cast<long double>(r) * 100 / c);
    }
    qint64 sum = 0;
    if (qAddOverflow(head, tail, &sum)) {
        return a < 0 ? kMin : kMax;
    }
    return sum;
}

QString PercentText(qint64 percent) {
    QString out;
    out.reserve(8);
    AppendInt(out, percent);
    out += QLatin1Char('%');
    return out;
}

// Rounds half to even, whatever the floating-point rounding mode is set to.
double RoundHalfEven(double v) {
    const double down = std::floor(v);
    const double diff = v - down;
    if (diff < 0.5) {
        return down;
    }
    if (diff > 0.5) {
        return down + 1;
    }
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

}  // namespace

ProgressValues ComputeProgressValues(qint64 bytesDone, qint64 bytesTotal, qint64 elapsedSeconds,
                                     int currentFile, int fileCount) {
    ProgressValues v;
    v.currentFile = currentFile;
    v.fileCount = fileCount;

    const qint64 elapsed = elapsedSeconds > 0 ? elapsedSeconds : 1;
    const double rate = static_cast<double>(bytesDone) / static_cast<double>(elapsed);
    v.throughput = RoundThroughput(rate / 1024.0);

    qint64 remaining = 0;
    if (qSubOverflow(bytesTotal, bytesDone, &remaining)) {
        remaining = bytesTotal < bytesDone ? kMin : kMax;
    }
    v.timeRemaining = SplitTimeRemaining(SecondsToFinish(rate, remaining));

    if (bytesTotal > 0) {
        v.barWidthTwips = MulDivTrunc(bytesDone, BarFullWidthTwips, bytesTotal);
        v.percent = PercentRounded(bytesDone, bytesTotal);
    }
    return v;
}

ProgressValues StartingProgressValues(int currentFile, int fileCount) {
    ProgressValues v;
    v.currentFile = currentFile;
    v.fileCount = fileCount;
    return v;
}

ProgressFigures ComputeProgress(qint64 bytesDone, qint64 bytesTotal, qint64 elapsedSeconds,
                                int currentFile, int fileCount, const QLocale& locale) {
    const ProgressValues v =
        ComputeProgressValues(bytesDone, bytesTotal, elapsedSeconds, currentFile, fileCount);
    ProgressFigures f;
    f.currentFile.reserve(6);
    AppendInt(f.currentFile, v.currentFile);
    f.totalFiles.reserve(6);
    AppendInt(f.totalFiles, v.fileCount);
    f.throughput = FormatThroughput(v.throughput, locale.groupSeparator(), locale.decimalPoint());
    f.timeRemaining = FormatTimeRemaining(v.timeRemaining);
    f.barWidthTwips = v.barWidthTwips;
    f.percent = PercentText(v.percent);
    return f;
}

ThroughputDigits RoundThroughput(double kilobytesPerSecond) {
    double v = std::isfinite(kilobytesPerSecond) ? kilobytesPerSecond : 0.0;
    ThroughputDigits d;
    d.negative = v < 0;
    if (d.negative) {
        v = -v;
    }
    // The whole part is exact; only the two decimals are rounded (half away from zero), and a
    // carry out of them goes into the whole part (0.999 shows 1.00).
    double whole = std::floor(v);
    double cents = std::round((v - whole) * 100.0);
    if (cents >= 100.0) {
        whole += 1.0;
        cents -= 100.0;
    }
    d.whole = whole;
    d.cents = static_cast<int>(cents);
    // A rate that rounds to zero shows no sign.
    if (whole == 0.0 && d.cents == 0) {
        d.negative = false;
    }
    return d;
}

QString FormatThroughput(double kilobytesPerSecond, const QLocale& locale) {
    return FormatThroughput(RoundThroughput(kilobytesPerSecond), locale.groupSeparator(),
                            locale.decimalPoint());
}

QString FormatThroughput(const ThroughputDigits& digits, QStringView group, QStringView point) {
    QString wide;
    char16_t digitBuffer[24];
    QStringView wholeDigits;
    if (digits.whole < kTwoTo63) {
        // ASCII digits of the whole part, into the end of the buffer.
        quint64 m = static_cast<quint64>(static_cast<qint64>(digits.whole));
        qsizetype at = qsizetype(std::size(digitBuffer));
        do {
            digitBuffer[--at] = char16_t(u'0' + m % 10);
            m /= 10;
        } while (m != 0);
        wholeDigits = QStringView(digitBuffer + at, qsizetype(std::size(digitBuffer)) - at);
    } else {
        wide = QString::number(digits.whole, 'f', 0);  // exact decimal digits of the double
        wholeDigits = wide;
    }

    // The text is made in one piece: this runs once per received chunk.
    const qsizetype n = wholeDigits.size();
    QString out(1 + n + (n - 1) / 3 * group.size() + point.size() + 2, Qt::Uninitialized);
    QChar* p = out.data();
    if (digits.negative) {
        *p++ = QLatin1Char('-');
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            p = std::copy(group.begin(), group.end(), p);
        }
        *p++ = wholeDigits[i];
    }
    p = std::copy(point.begin(), point.end(), p);
    *p++ = QLatin1Char(char('0' + digits.cents / 10));
    *p++ = QLatin1Char(char('0' + digits.cents % 10));
    out.truncate(p - out.constData());
    return out;
}

double SecondsToFinish(double bytesPerSecond, qint64 bytesRemaining) {
    if (bytesPerSecond == 0) {
        return 3600.0;
    }
    return static_cast<double>(bytesRemaining) / bytesPerSecond;
}

TimeFields SplitTimeRemaining(double seconds) {
    const double t = std::isnan(seconds) ? 0.0 : seconds;
    TimeFields f;
    f.hours = ToInt64Saturated(std::trunc(t / 3600.0));
    // The remainder keeps the sign of t, so a negative time shows its sign in every field.
    const int r = std::isfinite(t) ? static_cast<int>(std::fmod(RoundHalfEven(t), 3600.0)) : 0;
    f.minutes = r / 60;
    f.seconds = r % 60;
    return f;
}

QString FormatTimeRemaining(double seconds) {
    return FormatTimeRemaining(SplitTimeRemaining(seconds));
}

QString FormatTimeRemaining(const TimeFields& fields) {
    QString out;
    out.reserve(16);
    AppendInt(out, fields.hours);
    out += QLatin1Char(':');
    AppendInt(out, fields.minutes);
    out += QLatin1Char(':');
    AppendInt(out, fields.seconds);
    return out;
}

QString FormatPercentValue(qint64 percent) {
    return PercentText(percent);
}

QString FormatPercent(double fraction) {
    const double f = std::isfinite(fraction) ? fraction : 0.0;
    return PercentText(ToInt64Saturated(std::round(f * 100.0)));
}

}  // namespace kesto
