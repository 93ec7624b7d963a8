#include <QtTest>

#include "transfer/LocalName.h"

using kesto::LocalNameFor;
using kesto::LocalTargetPath;

class TestLocalName : public QObject {
    Q_OBJECT
  private slots:
    void kept_data();
    void kept();
    void refused_data();
    void refused();
    void targetPath_data();
    void targetPath();
};

// Names that are stored whole, whatever their length.
void TestLocalName::kept_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << QStringLiteral("abcdefghij.c");
    QTest::newRow("longer-than-12") << QStringLiteral("longfilename.txt");
    QTest::newRow("long-extension") << QStringLiteral("README.markdown");
    QTest::newRow("no-extension") << QStringLiteral("Makefile");
    QTest::newRow("blanks") << QStringLiteral("my report (final).pdf");
    QTest::newRow("leading-blank") << QStringLiteral(" spaced");
    QTest::newRow("dots-inside") << QStringLiteral("archive.tar.gz");
    QTest::newRow("hidden") << QStringLiteral(".profile");
    QTest::newRow("three-dots") << QStringLiteral("...");
    QTest::newRow("dot-dot-prefix") << QStringLiteral("..x");
    QTest::newRow("colon") << QStringLiteral("c:notes.txt");
    QTest::newRow("unicode") << QString::fromUtf8("Grüße_日本語_😀.txt");
    QTest::newRow("c1-range-kept") << QString(QChar(0x85)) + QStringLiteral("x");
    QTest::newRow("300-characters") << QString(296, QLatin1Char('a')) + QStringLiteral(".bin");
}

void TestLocalName::kept() {
    QFETCH(QString, name);
    const std::optional<QString> local = LocalNameFor(name);
    QVERIFY(local.has_value());
    QCOMPARE(*local, name);
}

// Names that would leave the local directory, or are no file name.
void TestLocalName::refused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot-dot") << QStringLiteral("..");
    QTest::newRow("parent-path") << QStringLiteral("../x");
    QTest::newRow("deep-parent") << QStringLiteral("../../etc/passwd");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
    QTest::newRow("slash-inside") << QStringLiteral("a/b");
    QTest::newRow("trailing-slash") << QStringLiteral("dir/");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("backslash-parent") << QStringLiteral("..\\x");
    QTest::newRow("nul-inside") << QString::fromLatin1("x\0y", 3);
    QTest::newRow("cr") << QStringLiteral("\r");
    QTest::newRow("lf") << QStringLiteral("\n");
    QTest::newRow("tab") << QStringLiteral("\t");
    QTest::newRow("lf-in-name") << QStringLiteral("file\nRETR x");
    QTest::newRow("unit-separator") << QString(QChar(31)) + QStringLiteral("x");
    QTest::newRow("delete") << QStringLiteral("x") + QString(QChar(127));
}

void TestLocalName::refused() {
    QFETCH(QString, name);
    QCOMPARE(LocalNameFor(name), std::nullopt);
}

void TestLocalName::targetPath_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/home/u/dl"
                           << "a.txt"
                           << "/home/u/dl/a.txt";
    QTest::newRow("trailing-slash") << "/home/u/dl/"
                                    << "a.txt"
                                    << "/home/u/dl/a.txt";
    QTest::newRow("root") << "/"
                          << "a.txt"
                          << "/a.txt";
    QTest::newRow("current") << ""
                             << "a.txt"
                             << "a.txt";
    QTest::newRow("blanks") << "/tmp/my dir"
                            << "b c"
                            << "/tmp/my dir/b c";
}

void TestLocalName::targetPath() {
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QTEST(LocalTargetPath(directory, name), "path");
}

QTEST_APPLESS_MAIN(TestLocalName)
#include "tst_localname.moc"
