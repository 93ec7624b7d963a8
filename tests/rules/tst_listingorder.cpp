/*
 * Checks that sorting a listing in pieces ends in the same order as sorting it whole. Entries are
 * built from plain names, fed to an EntrySorter with run boundaries at chosen places, and the
 * names it hands back are compared with those from SortEntries on a full copy. One test drives the
 * merging with Step() until it reports nothing left, the other calls Take() straight away.
 */
#include <QtTest>

#include "remote/ListingOrder.h"

using kesto::EntryFile;
using kesto::EntrySorter;
using kesto::ListingEntry;

namespace {

QVector<ListingEntry> Files(const QStringList& names) {
    QVector<ListingEntry> out;
    qint64 size = 1;
    for (const QString& n : names) {
        out.append({EntryFile, n, size});
        size = size * 7 % 100003;
    }
    return out;
}

QStringList Names(const QVector<ListingEntry>& entries) {
    QStringList out;
    for (const ListingEntry& e : entries) {
        out << e.name;
    }
    return out;
}

}  // namespace

class TestListingOrder : public QObject {
    Q_OBJECT
  private slots:
    void sortedInSteps_data();
    void sortedInSteps();
    void manyRunsAsOneSort();
};

// The sorter gives the order of a whole sort, however the entries are cut into runs.
void TestListingOrder::sortedInSteps_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("runLength");
    QTest::addColumn<QStringList>("expected");
    const QStringList mixed{"beta", "Alpha", "alpha", "Beta", "gamma", "_x", "10", "9"};
    QStringList sorted = Names(Files(mixed));
    {
        QVector<ListingEntry> whole = Files(mixed);
        kesto::SortEntries(whole);
        sorted = Names(whole);
    }
    QTest::newRow("case-runs-of-1") << mixed << 1 << sorted;
    QTest::newRow("case-runs-of-3") << mixed << 3 << sorted;
    QTest::newRow("case-one-run") << mixed << 100 << sorted;
    QTest::newRow("empty") << QStringList() << 2 << QStringList();
    QTest::newRow("one") << QStringList{"only"} << 1 << QStringList{"only"};
}

void TestListingOrder::sortedInSteps() {
    QFETCH(QStringList, names);
    QFETCH(int, runLength);
    QFETCH(QStringList, expected);
    EntrySorter sorter;
    int inRun = 0;
    for (const ListingEntry& e : Files(names)) {
        sorter.Add(e);
        // With 8 names and runs of 3 the boundaries fall after 3 and 6, so the last two sit in a
        // run that is never ended; Take() must return them too.
        if (++inRun == runLength) {
            sorter.EndRun();
            inRun = 0;
        }
    }
    while (sorter.Step()) {
    }
    QCOMPARE(Names(sorter.Take()), expected);
    // Take() hands the entries over, so a second call finds nothing.
    QVERIFY(sorter.Take().isEmpty());
}

void TestListingOrder::manyRunsAsOneSort() {
    // An odd number of uneven runs, as a listing read block by block gives them.
    QStringList names;
    for (int i = 0; i < 5000; ++i) {
        names << QStringLiteral("%1File-%2").arg(i % 3 ? "a" : "A").arg((i * 7919) % 5003);
    }
    QVector<ListingEntry> whole = Files(names);
    kesto::SortEntries(whole);
    EntrySorter sorter;
    int run = 0;
    int inRun = 0;
    for (const ListingEntry& e : Files(names)) {
        sorter.Add(e);
        // Run lengths cycle through 17, 48, 79, 110 and 141, 395 per round; 5000 entries give 64
        // ended runs and 6 entries in an open one.
        if (++inRun == 17 + (run % 5) * 31) {
            sorter.EndRun();
            inRun = 0;
            ++run;
        }
    }
    // No Step() came before, so Take() has to finish the merging itself.
    QCOMPARE(Names(sorter.Take()), Names(whole));
}

QTEST_APPLESS_MAIN(TestListingOrder)
#include "tst_listingorder.moc"
