// Names the user types for the server (New Folder, Rename): one entry of the current remote
// folder, carrying no second command.

#include <QtTest>

#include "remote/RemoteName.h"

using kesto::RemoteNameProblem;

class TestRemoteName : public QObject {
    Q_OBJECT
  private slots:
    void names_data();
    void names();
};

void TestRemoteName::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");  // empty: usable
    const QString controls =
        QStringLiteral("it holds a line break, NUL or another control character.");
    const QString dots = QStringLiteral("\".\" and \"..\" name folders that are there already.");
    QTest::newRow("plain") << QStringLiteral("reports") << QString();
    QTest::newRow("blanks") << QStringLiteral(" my folder ") << QString();
    QTest::newRow("non-ascii") << QStringLiteral("Grüße 日本語") << QString();
    QTest::newRow("dot-file") << QStringLiteral(".config") << QString();
    QTest::newRow("three-dots") << QStringLiteral("...") << QString();
    QTest::newRow("backslash-kept") << QStringLiteral("a\\b") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("the name is empty.");
    QTest::newRow("dot") << QStringLiteral(".") << dots;
    QTest::newRow("dot-dot") << QStringLiteral("..") << dots;
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("it holds a slash.");
    QTest::newRow("absolute") << QStringLiteral("/etc") << QStringLiteral("it holds a slash.");
    QTest::newRow("crlf-command") << QStringLiteral("x\r\nDELE y") << controls;
    QTest::newRow("cr") << QStringLiteral("x\ry") << controls;
    QTest::newRow("lf") << QStringLiteral("x\ny") << controls;
    QTest::newRow("nul") << QString::fromLatin1("x\0y", 3) << controls;
    QTest::newRow("tab") << QStringLiteral("x\ty") << controls;
    QTest::newRow("del") << QStringLiteral("x\x7fy") << controls;
}

void TestRemoteName::names() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(RemoteNameProblem(name), problem);
}

QTEST_APPLESS_MAIN(TestRemoteName)
#include "tst_remotename.moc"
