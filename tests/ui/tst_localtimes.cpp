// The times the lists show are in the local zone, whatever zone the listing's values came in:
// this process runs in Helsinki's zone (two hours ahead of UTC in winter, three in summer), set
// before anything reads the zone, and the remote and local lists show the times as a user there
// reads them.

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QTreeView>
#include <ctime>

#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/LocalFileModel.h"
#include "ui/MainForm.h"
#include "ui/RemoteListModel.h"

using namespace kesto;
using namespace kesto::test;

class TestLocalTimes : public QObject {
    Q_OBJECT
  private slots:
    void shownInTheLocalZone_data();
    void shownInTheLocalZone();
};

void TestLocalTimes::shownInTheLocalZone_data() {
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QString>("shown");
    QTest::newRow("winter") << QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC)
                            << QStringLiteral("2026-01-15 14:00");
    QTest::newRow("summer") << QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC)
                            << QStringLiteral("2026-07-15 15:00");
    // Late in the UTC day is the next day here.
    QTest::newRow("next-day") << QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC)
                              << QStringLiteral("2026-03-02 01:30");
}

void TestLocalTimes::shownInTheLocalZone() {
    QFETCH(QDateTime, utc);
    QFETCH(QString, shown);
    ProgramFixture f;
    QVERIFY(f.touch(QStringLiteral("dated.txt"), "x"));
    {
        QFile file(f.path(QStringLiteral("dated.txt")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(utc, QFileDevice::FileModificationTime));
    }
    f.build();

    // A listing's times are UTC values (machine listings give UTC, LIST lines are read into it).
    RemoteListing listing;
    listing.files = {{EntryFile, QStringLiteral("remote.txt"), 10}};
    listing.files[0].modified = utc;
    f.form().ShowListing(listing);
    const QAbstractItemModel* remote = f.c().RemoteHostFiles->model();
    QCOMPARE(remote->index(0, 2).data().toString(), shown);

    const QModelIndex local = RowStartingWith(f.c().LocalFiles, QStringLiteral("dated.txt"));
    QVERIFY(local.isValid());
    QCOMPARE(f.c().LocalFiles->model()->index(local.row(), 2).data().toString(), shown);
}

int main(int argc, char** argv) {
    // Before anything reads the zone: the lists read it once per run.
    qputenv("TZ", "Europe/Helsinki");
    tzset();
    QApplication app(argc, argv);
    TestLocalTimes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localtimes.moc"
