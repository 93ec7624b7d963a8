#include "transfer/ProgressMath.h"

#include <QtNumeric>
#include <cmath>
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

ProgressFigures ComputeProgress(qint64 bytesDone, qint64 bytesTotal, qint64 elapsedSeconds,
                                int currentFile, int fileCount, const QLocale& locale) {
    ProgressFigures f;
    f.currentFile.reserve(6);
    AppendInt(f.currentFile, currentFile);
    f.totalFiles.reserve(6);
    AppendInt(f.totalFiles, fileCount);

    const qint64 elapsed = elapsedSeconds > 0 ? elapsedSeconds : 1;
    const double rate = static_cast<double>(bytesDone) / static_cast<double>(elapsed);
    f.throughput = FormatThroughput(rate / 1024.0, locale);

    qint64 remaining = 0;
    if (qSubOverflow(bytesTotal, bytesDone, &remaining)) {
        remaining = bytesTotal < bytesDone ? kMin : kMax;
    }
    f.timeRemaining = FormatTimeRemaining(SecondsToFinish(rate, remaining));

    if (bytesTotal > 0) {
        f.barWidthTwips = MulDivTrunc(bytesDone, BarFullWidthTwips, bytesTotal);
        f.percent = PercentText(PercentRounded(bytesDone, bytesTotal));
    } else {
        f.barWidthTwips = 0;
        f.percent = PercentText(0);
    }
    return f;
}

QString FormatThroughput(double kilobytesPerSecond, const QLocale& locale) {
    double v = std::isfinite(kilobytesPerSecond) ? kilobytesPerSecond : 0.0;
    const bool negative = v < 0;
    if (negative) {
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

    QString wholeDigits;
    if (whole < kTwoTo63) {
        AppendInt(wholeDigits, static_cast<qint64>(whole));
    } else {
        wholeDigits = QString::number(whole, 'f', 0);  // exact decimal digits of the double
    }

    const QString group = locale.groupSeparator();
    const QString point = locale.decimalPoint();
    QString out;
    out.reserve(wholeDigits.size() + wholeDigits.size() / 3 * group.size() + point.size() + 4);
    const int centsValue = static_cast<int>(cents);
    if (negative && (whole != 0.0 || centsValue != 0)) {
        out += QLatin1Char('-');
    }
    const qsizetype n = wholeDigits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += group;
        }
        out += wholeDigits[i];
    }
    out += point;
    out += QLatin1Char(char('0' + centsValue / 10));
    out += QLatin1Char(char('0' + centsValue % 10));
    return out;
}

double SecondsToFinish(double bytesPerSecond, qint64 bytesRemaining) {
    if (bytesPerSecond == 0) {
        return 3600.0;
    }
    return static_cast<double>(bytesRemaining) / bytesPerSecond;
}

QString FormatTimeRemaining(double seconds) {
    const double t = std::isnan(seconds) ? 0.0 : seconds;
    const qint64 hours = ToInt64Saturated(std::trunc(t / 3600.0));
    // The remainder keeps the sign of t, so a negative time shows its sign in every field.
    const int r = std::isfinite(t) ? static_cast<int>(std::fmod(RoundHalfEven(t), 3600.0)) : 0;
    const int minutes = r / 60;
    const int secs = r % 60;

    QString out;
    out.reserve(16);
    AppendInt(out, hours);
    out += QLatin1Char(':');
    AppendInt(out, minutes);
    out += QLatin1Char(':');
    AppendInt(out, secs);
    return out;
}

QString FormatPercent(double fraction) {
    const double f = std::isfinite(fraction) ? fraction : 0.0;
    return PercentText(ToInt64Saturated(std::round(f * 100.0)));
}

}  // namespace kesto
