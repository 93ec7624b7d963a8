// The program's settings file beside the hotlist: nothing is written until a value changes, then
// the file is replaced whole (a link under its name replaced, its target untouched); a file with
// lines that are no settings is kept as kesto.ini.bak before its first rewrite and its good lines
// survive; one that cannot be read is never written; the typed readers fall back on what they
// cannot read; "Transfers at once" keeps its bounds and tells of its changes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include "sites/Settings.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT
  private slots:
    void writtenOnlyWhenChanged();
    void linkReplacedNeverFollowed();
    void damagedFileKeptBeforeRewrite();
    void unreadableFileLeftAlone();
    void typedValues_data();
    void typedValues();
    void transfersAtOnce_data();
    void transfersAtOnce();
};

void TestSettings::writtenOnlyWhenChanged() {
    ScopedWorkDir work;
    const QString file = work.file(QStringLiteral("kesto.ini"));
    Settings settings;
    QCOMPARE(settings.fileName(), QStringLiteral("kesto.ini"));
    QCOMPARE(settings.Load(), QString());  // no file: nothing set, nothing to say
    QCOMPARE(settings.Save(), QString());
    QVERIFY(!QFileInfo::exists(file));
    settings.SetText(QStringLiteral("Window/Colours"), QString());
    QVERIFY(settings.changed());
    QCOMPARE(settings.Save(), QString());
    QVERIFY(QFileInfo::exists(file));

    // The same value again is no change; another is, and the file holds it whole.
    const QDateTime written = QFileInfo(file).lastModified();
    const QByteArray before = ReadAll(file);
    settings.SetText(QStringLiteral("Window/Colours"), QString());
    QVERIFY(!settings.changed());
    QCOMPARE(settings.Save(), QString());
    QCOMPARE(QFileInfo(file).lastModified(), written);
    settings.SetSize(QStringLiteral("Window/Size"), QSize(900, 600));
    settings.SetNumbers(QStringLiteral("Window/MainSplitter"), {120, 340});
    settings.SetFlag(QStringLiteral("Window/Maximized"), true);
    QCOMPARE(settings.Save(), QString());
    QVERIFY(ReadAll(file) != before);

    Settings again;
    QCOMPARE(again.Load(), QString());
    QVERIFY(!again.changed());
    QCOMPARE(again.Size(QStringLiteral("Window/Size"), {}), QSize(900, 600));
    QCOMPARE(again.Numbers(QStringLiteral("Window/MainSplitter")), (QList<int>{120, 340}));
    QCOMPARE(again.Flag(QStringLiteral("Window/Maximized"), false), true);
    QVERIFY(again.Contains(QStringLiteral("Window/Colours")));
    // A key removed goes from the file at the next write.
    again.Remove(QStringLiteral("Window/Colours"));
    QCOMPARE(again.Save(), QString());
    QVERIFY(!ReadAll(file).contains("Colours"));
    // Written through a new file renamed over the old: no leftovers beside it.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList{"kesto.ini"});
}

void TestSettings::linkReplacedNeverFollowed() {
    ScopedWorkDir work;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("someone's file"));
    QVERIFY(Write(target, "[Window]\nSize=800x500\n"));
    QVERIFY(QFile::link(target, work.file(QStringLiteral("kesto.ini"))));
    Settings settings;
    QCOMPARE(settings.Load(), QString());
    QCOMPARE(settings.Size(QStringLiteral("Window/Size"), {}), QSize(800, 500));
    settings.SetSize(QStringLiteral("Window/Size"), QSize(640, 480));
    QCOMPARE(settings.Save(), QString());
    QVERIFY(!QFileInfo(work.file(QStringLiteral("kesto.ini"))).isSymLink());
    QCOMPARE(ReadAll(target), QByteArray("[Window]\nSize=800x500\n"));
    QVERIFY(ReadAll(work.file(QStringLiteral("kesto.ini"))).contains("Size=640x480"));
}

void TestSettings::damagedFileKeptBeforeRewrite() {
    ScopedWorkDir work;
    const QByteArray original = "[Window]\nSize=700x500\nnot a setting\nFuture=kept\n";
    QVERIFY(Write(work.file(QStringLiteral("kesto.ini")), original));
    Settings settings;
    const QString note = settings.Load();
    QVERIFY2(note.contains(QStringLiteral("line 3")), qPrintable(note));
    QVERIFY(note.contains(QStringLiteral("kesto.ini.bak")));
    QCOMPARE(settings.Size(QStringLiteral("Window/Size"), {}), QSize(700, 500));
    // Nothing changed: nothing written, no copy yet.
    QCOMPARE(settings.Save(), QString());
    QVERIFY(!QFile::exists(work.file(QStringLiteral("kesto.ini.bak"))));

    settings.SetSize(QStringLiteral("Window/Size"), QSize(720, 520));
    QCOMPARE(settings.Save(), QString());
    QCOMPARE(ReadAll(work.file(QStringLiteral("kesto.ini.bak"))), original);
    Settings again;
    QCOMPARE(again.Load(), QString());
    QCOMPARE(again.Size(QStringLiteral("Window/Size"), {}), QSize(720, 520));
    // A key of another part of the program (or a later version) stays.
    QCOMPARE(again.Text(QStringLiteral("Window/Future")), QStringLiteral("kept"));
    // The copy is made once: the next rewrite leaves it as it is.
    again.SetSize(QStringLiteral("Window/Size"), QSize(730, 530));
    QCOMPARE(again.Save(), QString());
    QCOMPARE(ReadAll(work.file(QStringLiteral("kesto.ini.bak"))), original);
}

void TestSettings::unreadableFileLeftAlone() {
    ScopedWorkDir work;
    // A folder where the file should be: nobody, not even root, can read it as a file.
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("kesto.ini")));
    Settings settings;
    const QString note = settings.Load();
    QVERIFY2(note.contains(QStringLiteral("cannot be read")), qPrintable(note));
    settings.SetSize(QStringLiteral("Window/Size"), QSize(720, 520));
    // Kept for the run, never written over what could not be read.
    QCOMPARE(settings.Size(QStringLiteral("Window/Size"), {}), QSize(720, 520));
    const QString refused = settings.Save();
    QVERIFY(refused.contains(QStringLiteral("left as it is")));
    QVERIFY(QFileInfo(work.file(QStringLiteral("kesto.ini"))).isDir());
}

void TestSettings::typedValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");  // fallback (1x1) when unreadable
    QTest::addColumn<int>("number");  // within 0..100, fallback -1
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("flag");  // 1 true, 0 false, -1 the fallback
    QTest::newRow("size") << "900x600" << QSize(900, 600) << -1 << QList<int>{} << -1;
    QTest::newRow("size of zero") << "0x600" << QSize(1, 1) << -1 << QList<int>{} << -1;
    QTest::newRow("number") << "42" << QSize(1, 1) << 42 << QList<int>{42} << -1;
    QTest::newRow("number out of range") << "420" << QSize(1, 1) << -1 << QList<int>{420} << -1;
    QTest::newRow("numbers") << "1, 2,3" << QSize(1, 1) << -1 << QList<int>{1, 2, 3} << -1;
    QTest::newRow("a part no number") << "1,x,3" << QSize(1, 1) << -1 << QList<int>{} << -1;
    QTest::newRow("a negative part") << "1,-2" << QSize(1, 1) << -1 << QList<int>{} << -1;
    QTest::newRow("true") << "true" << QSize(1, 1) << -1 << QList<int>{} << 1;
    QTest::newRow("false") << "false" << QSize(1, 1) << -1 << QList<int>{} << 0;
    QTest::newRow("yes is no flag") << "yes" << QSize(1, 1) << -1 << QList<int>{} << -1;
    QTest::newRow("empty") << "" << QSize(1, 1) << -1 << QList<int>{} << -1;
}

void TestSettings::typedValues() {
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(int, number);
    QFETCH(QList<int>, numbers);
    QFETCH(int, flag);
    ScopedWorkDir work;
    Settings settings;
    settings.SetText(QStringLiteral("K"), text);
    QCOMPARE(settings.Size(QStringLiteral("K"), QSize(1, 1)), size);
    QCOMPARE(settings.Number(QStringLiteral("K"), -1, 0, 100), number);
    QCOMPARE(settings.Numbers(QStringLiteral("K")), numbers);
    if (flag >= 0) {
        QCOMPARE(settings.Flag(QStringLiteral("K"), flag == 0), flag == 1);
    } else {
        QCOMPARE(settings.Flag(QStringLiteral("K"), true), true);
        QCOMPARE(settings.Flag(QStringLiteral("K"), false), false);
    }
}

// What the file holds (null: no such key) reads as a count within 1..10, 1 otherwise; a count set
// is kept within the bounds, and a change of the count read is signalled once.
void TestSettings::transfersAtOnce_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("signalled");  // the count told, 0 for none
    QTest::newRow("not in the file") << QString() << 1 << 4 << "4" << 4;
    QTest::newRow("in the file") << "3" << 3 << 5 << "5" << 5;
    QTest::newRow("the same again") << "3" << 3 << 3 << "3" << 0;
    QTest::newRow("the highest") << "10" << 10 << 1 << "1" << 1;
    QTest::newRow("above the highest") << "11" << 1 << 2 << "2" << 2;
    QTest::newRow("zero") << "0" << 1 << 2 << "2" << 2;
    QTest::newRow("negative") << "-2" << 1 << 2 << "2" << 2;
    QTest::newRow("not a number") << "four" << 1 << 4 << "4" << 4;
    QTest::newRow("set below the lowest") << "5" << 5 << 0 << "1" << 1;
    QTest::newRow("set above the highest") << QString() << 1 << 25 << "10" << 10;
    QTest::newRow("set below, read as it was") << QString() << 1 << -7 << "1" << 0;
}

void TestSettings::transfersAtOnce() {
    QFETCH(QString, text);
    QFETCH(int, read);
    QFETCH(int, set);
    QFETCH(QString, written);
    QFETCH(int, signalled);
    ScopedWorkDir work;
    if (!text.isNull()) {
        QVERIFY(Write(work.file(QStringLiteral("kesto.ini")),
                      "[Transfers]\nAtOnce=" + text.toUtf8() + "\n"));
    }
    Settings settings;
    QCOMPARE(settings.Load(), QString());
    QCOMPARE(settings.TransfersAtOnce(), read);
    QSignalSpy told(&settings, &Settings::transfersAtOnceChanged);
    settings.SetTransfersAtOnce(set);
    QCOMPARE(settings.Text(QString::fromLatin1(kTransfersAtOnceKey)), written);
    QCOMPARE(settings.TransfersAtOnce(), written.toInt());
    QCOMPARE(told.size(), signalled == 0 ? 0 : 1);
    if (signalled != 0) {
        QCOMPARE(told.first().first().toInt(), signalled);
    }
    // Kept in the file as it reads back.
    QCOMPARE(settings.Save(), QString());
    Settings again;
    QCOMPARE(again.Load(), QString());
    QCOMPARE(again.TransfersAtOnce(), written.toInt());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
