/*
 * Checks that a listing of files, folders and links comes out in one order whichever way it is
 * sorted: in one call, in steps over runs, or by inserting entry after entry. Helpers turn short
 * texts into entries and back, so that a table row can state input and result as strings. The
 * sorter is driven by Add for the entries, EndRun to close a run, Step for a share of the work and
 * Take for the result. Three tests measure it against the whole sort, and itemTextOrder ties that
 * order to lists written out by hand.
 */
#include <QtTest>

#include "rules/ListingOrder.h"

using kesto::EntryDirectory;
using kesto::EntryFile;
using kesto::EntryLink;
using kesto::EntrySorter;
using kesto::ListingEntry;

namespace {

QVector<ListingEntry> Files(const QStringList& names) {
    QVector<ListingEntry> out;
    qint64 size = 1;
    for (const QString& n : names) {
        out.append({EntryFile, n, size});
        // The sizes run 1, 7, 49, 343, 2401, 16807 and then wrap (117649 becomes 17646), so they
        // do not simply rise with the position in the list.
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

// "f|name|size", "d|name|0", "l|name|0"
QVector<ListingEntry> Entries(const QStringList& written) {
    QVector<ListingEntry> out;
    for (const QString& w : written) {
        // The name ends at the next bar, so a name in the tables cannot hold one itself. A kind
        // other than d or l is read as a file.
        const QStringList p = w.split(u'|');
        const int kind = p[0] == u"d" ? EntryDirectory : p[0] == u"l" ? EntryLink : EntryFile;
        out.append({kind, p[1], p[2].toLongLong()});
    }
    return out;
}
QStringList Written(const QVector<ListingEntry>& entries) {
    QStringList out;
    for (const ListingEntry& e : entries) {
        const char* kind = e.kind == EntryDirectory ? "d" : e.kind == EntryLink ? "l" : "f";
        out << QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), e.name).arg(e.size);
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests and fills a test's table from the slot of the same name
// ending in _data, so the two must be renamed together.
class TestListingOrder : public QObject {
    Q_OBJECT
  private slots:
    void sortedInSteps_data();
    void sortedInSteps();
    void manyRunsAsOneSort();
    void addedAfterSteps();
    void itemTextOrder_data();
    void itemTextOrder();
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
    // Eight names in runs of 3 make 3 + 3 + 2, and the last two are never closed by EndRun. With a
    // run length of 100 no run is closed at all, so Take must count an open run too.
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
        if (++inRun == runLength) {
            sorter.EndRun();
            inRun = 0;
        }
    }
    while (sorter.Step()) {
    }
    QCOMPARE(Names(sorter.Take()), expected);
    // Take hands the entries over and leaves the sorter empty.
    QVERIFY(sorter.Take().isEmpty());
}

void TestListingOrder::manyRunsAsOneSort() {
    // An odd number of uneven runs, as a listing read block by block gives them.
    QStringList names;
    for (int i = 0; i < 5000; ++i) {
        // 5003 is prime and i stays below it, so the numbers all differ and no two names tie.
        names << QStringLiteral("%1File-%2").arg(i % 3 ? "a" : "A").arg((i * 7919) % 5003);
    }
    QVector<ListingEntry> whole = Files(names);
    kesto::SortEntries(whole);
    EntrySorter sorter;
    int run = 0;
    int inRun = 0;
    for (const ListingEntry& e : Files(names)) {
        sorter.Add(e);
        // Run lengths cycle through 17, 48, 79, 110 and 141. The 5000 entries fill 64 closed runs
        // and leave 6 entries in an open one, 65 runs in all.
        if (++inRun == 17 + (run % 5) * 31) {
            sorter.EndRun();
            inRun = 0;
            ++run;
        }
    }
    // No Step came before, so Take has to do all the remaining merging itself.
    QCOMPARE(Names(sorter.Take()), Names(whole));
}

// Entries added after the sorter began putting the ones before in their places (a step stops in
// the middle of a long list) still end in the order of one sort. The names are alike, so the
// order comes from the entries themselves: even sizes first, odd ones after, so that every entry
// added later belongs between two of the earlier ones.
void TestListingOrder::addedAfterSteps() {
    const qsizetype half = qsizetype(EntrySorter::StepItems) + 4321;
    QVector<ListingEntry> all;
    for (const int odd : {0, 1}) {
        for (qsizetype i = 0; i < half; ++i) {
            // The first pass starts with size 2 and the second with 3, each later size being one
            // above its even partner.
            all.append({EntryFile, QStringLiteral("same"), 2 * (1 + (i * 7919) % half) + odd});
        }
    }
    QVector<ListingEntry> whole = all;
    kesto::SortEntries(whole);
    EntrySorter sorter;
    for (qsizetype i = 0; i < half; ++i) {
        sorter.Add(all[i]);
    }
    sorter.EndRun();
    // True means that work is left, which proves that the next entries arrive in the middle of it.
    QVERIFY(sorter.Step());
    for (qsizetype i = half; i < all.size(); ++i) {
        sorter.Add(all[i]);
    }
    const QVector<ListingEntry> stepped = sorter.Take();
    QCOMPARE(stepped.size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QCOMPARE(stepped[i].size, whole[i].size);
    }
}

// The lists' order, written out: the item texts (a name padded to 20 characters, a file's size
// after a tab) without regard to case, then as they stand. Names of plain ASCII are compared
// from their characters, others from their made texts; both must give this order.
void TestListingOrder::itemTextOrder_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* name, const QStringList& expected, QStringList given) {
        // Shuffles the input so that an untouched list cannot pass: 1 2 3 4 5 6 is reversed to 6 5
        // 4 3 2 1 and rotated by two to 4 3 2 1 6 5.
        std::reverse(given.begin(), given.end());
        std::rotate(given.begin(), given.begin() + given.size() / 3, given.end());
        QTest::newRow(name) << given << expected;
    };
    // The size belongs to the folded text, so it decides before letter case does: ALPHA with 5
    // follows alpha with 3.
    const QStringList caseTwins{"f|Alpha|2", "f|alpha|3", "f|ALPHA|5",
                                "f|alphA|6", "f|beta|1",  "f|Beta|4"};
    row("case-folded-then-as-written", caseTwins, caseTwins);
    const QStringList accents{"f|cafe|1", "f|Cafe|7",  "f|cafe2|5", "f|café|2",
                              "f|Café|3", "f|cafés|4", "f|cafê|6"};
    row("ascii-before-accents", accents, accents);
    // Letters fold to lower case, which puts the bracket, underscore and backquote before them.
    // Folding to upper case would put these after.
    const QStringList punctuation{"f|[a]|1", "f|a|1",   "f|A B|1", "f|a b|1", "f|a-b|1",
                                  "f|a.b|1", "f|a_b|1", "f|a`b|1", "f|ab|1",  "f|a~b|1"};
    row("padding-blank-among-punctuation", punctuation, punctuation);
    // Only 20 characters of a file's name count, so the last five entries tie on the name. Their
    // sizes then compare as text, 100 before 30 before 4.
    const QStringList twenty{"f|abcdefghijklmnopqrs|7",    "f|abcdefghijklmnopqrst|0",
                             "f|abcdefghijklmnopqrst|100", "f|abcdefghijklmnopqrstA|30",
                             "f|abcdefghijklmnopqrstB|4",  "f|ABCDEFGHIJKLMNOPQRSTU|5"};
    row("files-by-twenty-characters-then-size", twenty, twenty);
    const QStringList folders{"d|abcdefghijklmnopqrs|0",   "d|abcdefghijklmnopqrst|0",
                              "l|abcdefghijklmnopqrst0|0", "d|ABCDEFGHIJKLMNOPQRSTa|0",
                              "d|abcdefghijklmnopqrstA|0", "d|abcdefghijklmnopqrstB|0"};
    row("folders-by-whole-names", folders, folders);
    const QStringList dots{"d| |0", "d|!|0", "d|-|0", "d|.|0", "d|..|0", "d|...|0", "d|.a|0"};
    row("parent-unpadded", dots, dots);
    // A tab sorts as its visible escape, which opens with U+2039, and so lands after aab instead
    // of before the blank. The split literal keeps the b from being read as a hex digit of \x7f.
    const QStringList escaped{"f|a b|1",
                              "f|aab|1",
                              "f|a\tb|1",
                              "f|a\x7f"
                              "b|1",
                              "f|a\u200eb|1",
                              "f|a\u2039b|1"};
    row("controls-shown-escaped", escaped, escaped);
    // UTF-16 units are compared, not code points: U+1F600 starts with the unit D83D and so
    // precedes U+FF5A.
    const QStringList beyond{"f|a|1",          "f|Z|1",      "f|z\U0001F600|1",
                             "f|\U0001F600|1", "f|\uFF5A|1", "f|\uFFFD|1"};
    row("beyond-basic-plane", beyond, beyond);
    // Folding maps one character to one. The capital sharp s joins the small one, but neither
    // becomes ss.
    const QStringList sharpS{"f|STRASSE|1", "f|strasse|1", "f|STRAẞE|1", "f|Straße|1",
                             "f|straße|1"};
    row("sharp-s-folds-alone", sharpS, sharpS);
    const QStringList dotted{"f|Istanbul|1", "f|istanbul|1", "f|İstanbul|1", "f|ıstanbul|1"};
    row("dotted-and-dotless-i", dotted, dotted);
}

void TestListingOrder::itemTextOrder() {
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    QVector<ListingEntry> whole = Entries(given);
    kesto::SortEntries(whole);
    QCOMPARE(Written(whole), expected);
    EntrySorter sorter;
    for (const ListingEntry& e : Entries(given)) {
        // Each entry is a run of its own, the finest cut there is.
        sorter.Add(e);
        sorter.EndRun();
    }
    while (sorter.Step()) {
    }
    QCOMPARE(Written(sorter.Take()), expected);
    QVector<ListingEntry> inserted;
    for (const ListingEntry& e : Entries(given)) {
        // The list starts empty and is in order before each insertion, so each entry only needs
        // its own place found.
        kesto::InsertSorted(inserted, e);
    }
    QCOMPARE(Written(inserted), expected);
}

QTEST_APPLESS_MAIN(TestListingOrder)
#include "tst_listingorder.moc"
