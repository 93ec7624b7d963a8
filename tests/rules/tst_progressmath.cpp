/*
 * Checks the figures shown while a transfer runs: throughput, time left, percentage and bar width.
 * figures() and fileCounter() go through ComputeProgress(), which works everything out from bytes
 * done, bytes in total and elapsed seconds. The other tests call the three formatting functions
 * directly with values that are hard to reach that way, such as exact halves and numbers beyond 64
 * bits. The locale is passed in by the tests, so the results do not depend on the machine's
 * settings.
 */
#include <QtTest>

#include "rules/ProgressMath.h"

using kesto::ComputeProgress;
using kesto::FormatPercent;
using kesto::FormatThroughput;
using kesto::FormatTimeRemaining;
using kesto::ProgressFigures;

namespace {
// Typed as qint64 so that products in the rows, such as 200 * GiB, are worked out in 64 bits and
// do not overflow an int.
constexpr qint64 KiB = 1024;
constexpr qint64 GiB = 1024 * 1024 * 1024;
}  // namespace

// The slots ending in _data give the rows for the slot of the same stem. fileCounter() has none
// and runs once.
class TestProgressMath : public QObject {
    Q_OBJECT
  private slots:
    void figures_data();
    void figures();
    void fileCounter();
    void throughput_data();
    void throughput();
    void timeRemaining_data();
    void timeRemaining();
    void percent_data();
    void percent();
};

// Whole updates as the display receives them, in en_US.
void TestProgressMath::figures_data() {
    // The first three columns are the input, the rest the four texts and numbers expected from it.
    // Times are written hours:minutes:seconds without padding, and the width is in twips, with
    // 8415 for a full bar.
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("throughput");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<qint64>("width");

    // An elapsed time of 0 counts as one second, which avoids a division by zero: 1 KiB/s with 9
    // KiB left gives 9 seconds. The width is rounded down, 841.5 to 841.
    QTest::newRow("first-chunk-in-first-second") << KiB << 10 * KiB << qint64(0) << "1.00"
                                                 << "0:0:9"
                                                 << "10%" << qint64(841);
    QTest::newRow("1536-bytes-in-1s") << qint64(1536) << qint64(3072) << qint64(1) << "1.50"
                                      << "0:0:1"
                                      << "50%" << qint64(4207);
    QTest::newRow("1500-KiB-per-second") << 1500 * KiB << 3000 * KiB << qint64(1) << "1,500.00"
                                         << "0:0:1"
                                         << "50%" << qint64(4207);
    // With no bytes moved there is no speed to divide by, so the time left is shown as one hour. A
    // total of 0 must likewise give 0% and an empty bar.
    QTest::newRow("empty-upload") << qint64(0) << qint64(0) << qint64(0) << "0.00"
                                  << "1:0:0"
                                  << "0%" << qint64(0);
    QTest::newRow("nothing-yet") << qint64(0) << qint64(5000) << qint64(3) << "0.00"
                                 << "1:0:0"
                                 << "0%" << qint64(0);
    // Without a total, the bytes left are 0 - 4096. At 2048 bytes per second that is -2 seconds,
    // shown as it is, while percentage and bar stay at 0.
    QTest::newRow("listing-without-total") << 4 * KiB << qint64(0) << qint64(2) << "2.00"
                                           << "0:0:-2"
                                           << "0%" << qint64(0);
    // The speed of 1 byte per second is shown as 0.00 KiB/s, but the time is worked out from the
    // unrounded value: 90 bytes left take 90 seconds.
    QTest::newRow("90-bytes-left-at-1Bps") << qint64(10) << qint64(100) << qint64(10) << "0.00"
                                           << "0:1:30"
                                           << "10%" << qint64(841);
    QTest::newRow("2h-2m-2s-left") << qint64(1) << qint64(1 + 7322) << qint64(1) << "0.00"
                                   << "2:2:2"
                                   << "0%" << qint64(1);
    QTest::newRow("half") << qint64(500) << qint64(1000) << qint64(1) << "0.49"
                          << "0:0:1"
                          << "50%" << qint64(4207);
    // Rounding differs between the figures: 45.6% goes up to 46%, while 8415 * 0.456 = 3837.24 is
    // cut to 3837.
    QTest::newRow("0.456") << qint64(456) << qint64(1000) << qint64(1) << "0.45"
                           << "0:0:1"
                           << "46%" << qint64(3837);
    QTest::newRow("complete") << qint64(1000) << qint64(1000) << qint64(1) << "0.98"
                              << "0:0:0"
                              << "100%" << qint64(8415);
    // 8415 * 13 / 45 is exactly 2431; a double fraction would floor to 2430.
    QTest::newRow("exact-whole-twips") << qint64(13) << qint64(45) << qint64(1) << "0.01"
                                       << "0:0:2"
                                       << "29%" << qint64(2431);
    // More bytes than expected: the bar and the percentage overshoot, the time turns negative.
    QTest::newRow("over-100-percent") << qint64(3000) << qint64(1000) << qint64(10) << "0.29"
                                      << "0:0:-7"
                                      << "300%" << qint64(25245);
    // The speed is 100 bytes per second and 9900 bytes are over, so -99 seconds are left. Minutes
    // and seconds each carry the minus sign: -1 and -39.
    QTest::newRow("negative-minutes") << qint64(10000) << qint64(100) << qint64(100) << "0.10"
                                      << "0:-1:-39"
                                      << "10000%" << qint64(841500);
    // Done, total and the difference all exceed 32 bits. 2.5 GiB in 20 seconds is 128 MiB/s, or
    // 131072 KiB/s.
    QTest::newRow("above-2GiB") << 5 * GiB / 2 << 5 * GiB << qint64(20) << "131,072.00"
                                << "0:0:20"
                                << "50%" << qint64(4207);
    // One byte is missing. The percentage rounds up to 100% already, but the bar, rounded down,
    // stops one twip short of 8415.
    QTest::newRow("above-4GiB-almost-done")
        << 10 * GiB - 1 << 10 * GiB << qint64(100) << "104,857.60"
        << "0:0:0"
        << "100%" << qint64(8414);
    // At 64 KiB/s the rest takes 98304 - 1 = 98303 seconds, which is 27 hours, 18 minutes and 23
    // seconds. The bar would be 0.09 twips wide and so is 0.
    QTest::newRow("above-4GiB-start") << 64 * KiB << 6 * GiB << qint64(1) << "64.00"
                                      << "27:18:23"
                                      << "0%" << qint64(0);
    QTest::newRow("100-GiB-per-second") << 100 * GiB << 200 * GiB << qint64(1) << "104,857,600.00"
                                        << "0:0:1"
                                        << "50%" << qint64(4207);
    // Here 8415 times the bytes done no longer fits in 64 bits, so the exact width asked for above
    // cannot come from a plain qint64 product.
    QTest::newRow("exabyte-sizes") << qint64(2000000000000000000) << qint64(4000000000000000000)
                                   << qint64(1) << "1,953,125,000,000,000.00"
                                   << "0:0:1"
                                   << "50%" << qint64(4207);
}

void TestProgressMath::figures() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsed);
    // The two 1s are the file counters, which fileCounter() checks. The locale is fixed to match
    // the separators written in the rows.
    const ProgressFigures f = ComputeProgress(done, total, elapsed, 1, 1,
                                              QLocale(QLocale::English, QLocale::UnitedStates));
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH.
    QTEST(f.throughput, "throughput");
    QTEST(f.timeRemaining, "time");
    QTEST(f.percent, "percent");
    QTEST(f.barWidthTwips, "width");
}

void TestProgressMath::fileCounter() {
    // The current file and the number of files come back as plain text; the byte values are of no
    // interest here.
    const ProgressFigures f =
        ComputeProgress(1, 2, 1, 12, 345, QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(f.currentFile, QStringLiteral("12"));
    QCOMPARE(f.totalFiles, QStringLiteral("345"));
    // A German reading shows German separators.
    const ProgressFigures g =
        ComputeProgress(1500 * KiB, 0, 1, 1, 1, QLocale(QLocale::German, QLocale::Germany));
    // 1500 KiB in one second, with the point between thousands and the comma before the decimals.
    QCOMPARE(g.throughput, QStringLiteral("1.500,00"));
}

void TestProgressMath::throughput_data() {
    QTest::addColumn<double>("kbps");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale fr(QLocale::French, QLocale::France);

    QTest::newRow("zero") << 0.0 << us << "0.00";
    QTest::newRow("1.5") << 1.5 << us << "1.50";
    QTest::newRow("three-digits-no-group") << 999.0 << us << "999.00";
    QTest::newRow("four-digits") << 1000.0 << us << "1,000.00";
    QTest::newRow("1500-en_US") << 1500.0 << us << "1,500.00";
    QTest::newRow("1500-de_DE") << 1500.0 << de << "1.500,00";
    // The separators are taken from the QLocale itself, because the grouping blank in French
    // locale data is a special character and not a fixed one.
    QTest::newRow("1500-fr_FR") << 1500.0 << fr
                                << QString(QStringLiteral("1") + fr.groupSeparator() +
                                           QStringLiteral("500") + fr.decimalPoint() +
                                           QStringLiteral("00"));
    QTest::newRow("millions") << 1234567.891 << us << "1,234,567.89";
    // 0.125 is exact in binary, so this is a true half: it goes to 0.13, where rounding to even
    // would give 0.12.
    QTest::newRow("rounds-half-away") << 0.125 << us << "0.13";
    // The rounding must come before the digits are grouped: 999.999 becomes 1000.00 and only then
    // needs a separator.
    QTest::newRow("carry-into-whole") << 999.999 << us << "1,000.00";
    // 1e20 is above the qint64 maximum of about 9.2e18, so the whole part cannot pass through a
    // 64-bit integer.
    QTest::newRow("beyond-64-bit") << 1e20 << us << "100,000,000,000,000,000,000.00";
    QTest::newRow("negative") << -1500.0 << us << "-1,500.00";
    // Rounds to zero, and the minus sign must then go as well; "-0.00" would be wrong.
    QTest::newRow("tiny-negative-is-zero") << -0.001 << us << "0.00";
}

void TestProgressMath::throughput() {
    QFETCH(double, kbps);
    QFETCH(QLocale, locale);
    QTEST(FormatThroughput(kbps, locale), "text");
}

void TestProgressMath::timeRemaining_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:0:0";
    QTest::newRow("65s") << 65.0 << "0:1:5";
    QTest::newRow("90s") << 90.0 << "0:1:30";
    QTest::newRow("one-hour") << 3600.0 << "1:0:0";
    QTest::newRow("1h2m3s") << 3723.0 << "1:2:3";
    QTest::newRow("2h2m2s") << 7322.0 << "2:2:2";
    QTest::newRow("hours-beyond-three-digits") << 3600000.0 + 61 << "1000:1:1";
    // Halves go to the even neighbour here, 2.5 to 2 and 3.5 to 4, unlike in the throughput and
    // the percentage.
    QTest::newRow("half-to-even-down") << 2.5 << "0:0:2";
    QTest::newRow("half-to-even-up") << 3.5 << "0:0:4";
    // 59.5 rounds to 60 before it is split, which gives one minute and no seconds; "0:0:60" must
    // not appear.
    QTest::newRow("rounds-into-minute") << 59.5 << "0:1:0";
    // Hours come from the unrounded time, minutes and seconds from the rounded one.
    QTest::newRow("rounds-past-the-hour") << 3599.6 << "0:0:0";
    QTest::newRow("negative-seconds") << -7.0 << "0:0:-7";
    // The division truncates toward zero, so -90 is -1 minute and -30 seconds, and the hour stays
    // 0 without a sign.
    QTest::newRow("negative-90s") << -90.0 << "0:-1:-30";
    QTest::newRow("negative-1h2m3s") << -3723.0 << "-1:-2:-3";
    // 1e30 seconds are about 2.8e26 hours. The hours stop at the highest qint64, while minutes and
    // seconds are still worked out from the time itself.
    QTest::newRow("beyond-64-bit-hours") << 1e30 << "9223372036854775807:24:16";
}

void TestProgressMath::timeRemaining() {
    QFETCH(double, seconds);
    QTEST(FormatTimeRemaining(seconds), "text");
}

void TestProgressMath::percent_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0%";
    QTest::newRow("0.456") << 0.456 << "46%";
    QTest::newRow("half") << 0.5 << "50%";
    // 12.5 goes up to 13. Rounding to even, as for the seconds, would give 12.
    QTest::newRow("half-percent-rounds-up") << 0.125 << "13%";
    QTest::newRow("whole") << 1.0 << "100%";
    // A fraction above 1 is not capped, in line with the overshooting rows in figures_data().
    QTest::newRow("over") << 2.5 << "250%";
}

void TestProgressMath::percent() {
    QFETCH(double, fraction);
    QTEST(FormatPercent(fraction), "text");
}

QTEST_APPLESS_MAIN(TestProgressMath)
#include "tst_progressmath.moc"
