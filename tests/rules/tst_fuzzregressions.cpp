#include <QDir>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "FuzzChecks.h"

// Replays every seed and every kept finding of the fuzz targets through the same checks, in the
// normal build: an input that once broke a property keeps being tried.
class TestFuzzRegressions : public QObject {
    Q_OBJECT
  private slots:
    void replay_data();
    void replay();
};

void TestFuzzRegressions::replay_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    const QDir fuzzDir(QStringLiteral(KESTO_FUZZ_DIR));
    for (int t = 0; t < int(std::size(kesto::fuzz::kTargets)); ++t) {
        const QString name = QString::fromLatin1(kesto::fuzz::kTargets[t].name);
        int seeds = 0;
        for (const char* folder : {"corpus", "regressions"}) {
            const QDir dir(fuzzDir.filePath(QStringLiteral("%1/%2").arg(folder, name)));
            const QStringList files = dir.entryList(QDir::Files, QDir::Name);
            for (const QString& file : files) {
                const QString row = QStringLiteral("%1/%2/%3").arg(folder, name, file);
                QTest::newRow(qPrintable(row)) << t << dir.filePath(file);
            }
            if (qstrcmp(folder, "corpus") == 0) {
                seeds = files.size();
            }
        }
        if (seeds == 0) {
            qFatal("no seed corpus for the fuzz target %s", qPrintable(name));
        }
    }
}

void TestFuzzRegressions::replay() {
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    // An exact-size copy without a terminating NUL, as the fuzzer hands inputs over, so that the
    // sanitizer build sees a read past the end.
    const auto input = std::make_unique<char[]>(std::max<qsizetype>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), input.get());
    QCOMPARE(kesto::fuzz::kTargets[target].check(QByteArrayView(input.get(), bytes.size())),
             QString());
}

QTEST_APPLESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
