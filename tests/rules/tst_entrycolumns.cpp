// The order a column's header gives the file lists, and how sizes read.

#include <QtTest>

#include "rules/EntryColumns.h"

using kesto::EntryColumn;
using kesto::ListingEntry;
using kesto::SizeText;
using kesto::SortedRows;

namespace {

// Noon in UTC makes the order depend on the day number alone, whatever time zone the test runs in.
// d must be a real day of January, or the QDateTime comes out invalid, just like one that was
// never set.
QDateTime Day(int d) {
    return QDateTime(QDate(2026, 1, d), QTime(12, 0), Qt::UTC);
}

// In the lists' own order: ".." and the folders first (as the engine gives the folder list),
// the names alphabetical without regard to case.
QVector<ListingEntry> Entries() {
    QVector<ListingEntry> e = {
        {kesto::EntryDirectory, QStringLiteral(".."), 0},
        {kesto::EntryDirectory, QStringLiteral("bin"), 0},
        {kesto::EntryFile, QStringLiteral("a.txt"), 300},
        {kesto::EntryFile, QStringLiteral("B.txt"), 100},
        {kesto::EntryFile, QStringLiteral("c.txt"), 100},
        {kesto::EntryFile, QStringLiteral("d.txt"), 5000},
    };
    // Times and permissions are set by index, so a row inserted above would shift them onto other
    // entries. Row 0 keeps both unset as well.
    e[1].modified = Day(9);
    e[1].permissions = QStringLiteral("rwxr-xr-x");
    e[2].modified = Day(3);
    e[2].permissions = QStringLiteral("rw-r--r--");
    e[3].modified = Day(1);
    e[3].permissions = QStringLiteral("rw-------");
    e[5].modified = Day(2);  // c.txt (row 4): no time, no permissions
    e[5].permissions = QStringLiteral("rw-r--r--");
    return e;
}

QStringList Names(const QVector<ListingEntry>& entries, const QVector<int>& rows) {
    QStringList out;
    for (const int row : rows) {
        out << entries.at(row).name;
    }
    return out;
}

}  // namespace

class TestEntryColumns : public QObject {
    Q_OBJECT
  private slots:
    void sorted_data();
    void sorted();
    void sizeText_data();
    void sizeText();
};

void TestEntryColumns::sorted_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("order");
    // The column travels as an int, which sorted() casts back. The values must be streamed in the
    // order and with the types of the addColumn calls above.
    auto row = [](const char* tag, EntryColumn c, bool desc, const QStringList& order) {
        QTest::newRow(tag) << int(c) << desc << order;
    };
    row("name, the lists' own order", EntryColumn::Name, false,
        {"..", "bin", "a.txt", "B.txt", "c.txt", "d.txt"});
    row("name descending: folders still first", EntryColumn::Name, true,
        {"..", "bin", "d.txt", "c.txt", "B.txt", "a.txt"});
    row("size, ties in name order", EntryColumn::Size, false,
        {"..", "bin", "B.txt", "c.txt", "a.txt", "d.txt"});
    // B.txt and c.txt both have 100 bytes, so c.txt now leads. A stable sort that only flipped the
    // size comparison would leave B.txt ahead and fail here.
    row("size descending, ties reversed", EntryColumn::Size, true,
        {"..", "bin", "d.txt", "a.txt", "c.txt", "B.txt"});
    // After c.txt come days 1, 2 and 3. bin has day 9 and still stays ahead of the files.
    row("time, unknown first", EntryColumn::Modified, false,
        {"..", "bin", "c.txt", "B.txt", "d.txt", "a.txt"});
    row("time descending, unknown last", EntryColumn::Modified, true,
        {"..", "bin", "a.txt", "d.txt", "B.txt", "c.txt"});
    // Permissions order as text: "rw-------" precedes "rw-r--r--" because '-' sorts before 'r' at
    // the fourth character. a.txt and d.txt tie and keep the lists' order.
    row("permissions, none first", EntryColumn::Permissions, false,
        {"..", "bin", "c.txt", "B.txt", "a.txt", "d.txt"});
}

void TestEntryColumns::sorted() {
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QStringList, order);
    const QVector<ListingEntry> entries = Entries();
    const QVector<int> rows = SortedRows(entries, EntryColumn(column),
                                         descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(Names(entries, rows), order);
}

void TestEntryColumns::sizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << "0 B";
    QTest::newRow("bytes") << qint64(1023) << "1023 B";
    QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
    QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
    // 10230 / 1024 is 9.99, which one decimal would show as 10.0, so the rounded value decides
    // whether the decimal is dropped.
    QTest::newRow("just under ten KB rounds to ten") << qint64(10 * 1024 - 10) << "10 KB";
    QTest::newRow("hundreds of KB") << qint64(512 * 1024) << "512 KB";
    // 1048476 / 1024 is 1023.9, which would otherwise read as 1024 KB.
    QTest::newRow("rounds up to the next unit") << qint64(1024 * 1024 - 100) << "1.0 MB";
    QTest::newRow("MB") << qint64(3 * 1024 * 1024 + 300 * 1024) << "3.3 MB";
    QTest::newRow("past 2 GiB") << qint64(5'000'000'000) << "4.7 GB";
    // The first factor is a qint64 so that the whole product is computed in 64 bits; in plain int
    // it would overflow.
    QTest::newRow("TB") << qint64(3) * 1024 * 1024 * 1024 * 1024 << "3.0 TB";
    // 2^63 - 1 divided by 2^40 rounds to 8388608. TB is the last unit, so from there the number
    // grows instead.
    QTest::newRow("the largest") << std::numeric_limits<qint64>::max() << "8388608 TB";
    QTest::newRow("negative reads as nothing") << qint64(-5) << "0 B";
}

void TestEntryColumns::sizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(SizeText(bytes), text);
}

QTEST_APPLESS_MAIN(TestEntryColumns)
#include "tst_entrycolumns.moc"
