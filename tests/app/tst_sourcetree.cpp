// The source tree keeps the rules the build cannot: nothing in src/ runs an event loop of its own
// (a wait there is a coroutine's suspension, a dialog opens with open()), except the one loop of
// the program, main's app.exec(); and every include between src/'s folders runs downward through
// the layers, so no two folders include each other.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "support/TestSupport.h"

namespace {

// A source file's lines without their comments, so that a comment may name what the code must
// not do.
QStringList CodeLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines;
    bool inBlock = false;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        QString code;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (inBlock) {
                if (line.mid(i, 2) == QLatin1String("*/")) {
                    inBlock = false;
                    ++i;
                }
                continue;
            }
            if (line.mid(i, 2) == QLatin1String("//")) {
                break;
            }
            if (line.mid(i, 2) == QLatin1String("/*")) {
                inBlock = true;
                ++i;
                continue;
            }
            code += line.at(i);
        }
        lines << code;
    }
    return lines;
}

// Every C++ file below src/, by its path from the repository.
QStringList SourceFiles() {
    QStringList files;
    const QString root = kesto::test::SourceDir() + QStringLiteral("/src");
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next().mid(kesto::test::SourceDir().size() + 1);
    }
    files.sort();
    return files;
}

}  // namespace

class TestSourceTree : public QObject {
    Q_OBJECT
  private slots:
    void noLoopOfItsOwn_data();
    void noLoopOfItsOwn();
    void includesRunDownward_data();
    void includesRunDownward();
};

void TestSourceTree::noLoopOfItsOwn_data() {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("processEvents") << QStringLiteral("\\bprocessEvents\\s*\\(");
    QTest::newRow("sendPostedEvents") << QStringLiteral("\\bsendPostedEvents\\s*\\(");
    QTest::newRow("a QEventLoop") << QStringLiteral("\\bQEventLoop\\b");
    // A dialog's, a menu's, a drag's or the application's own loop.
    QTest::newRow("exec()") << QStringLiteral("(\\.|->|::)exec\\s*\\(");
    QTest::newRow("QCoro::waitFor") << QStringLiteral("\\bwaitFor\\s*\\(");
    QTest::newRow("qWait") << QStringLiteral("\\bqWait(For)?\\s*\\(");
}

void TestSourceTree::noLoopOfItsOwn() {
    QFETCH(QString, pattern);
    const QRegularExpression forbidden(pattern);
    // The program's one loop.
    const QRegularExpression mainLoop(QStringLiteral("\\bapp\\.exec\\(\\)"));
    const QStringList files = SourceFiles();
    QVERIFY2(files.size() > 50, "the source tree was not found");
    QStringList found;
    for (const QString& file : files) {
        const QStringList lines = CodeLines(kesto::test::SourceDir() + QLatin1Char('/') + file);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines.at(i).contains(forbidden)) {
                continue;
            }
            if (file == QLatin1String("src/app/main.cpp") && lines.at(i).contains(mainLoop)) {
                continue;
            }
            found << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines.at(i).trimmed());
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestSourceTree::includesRunDownward_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("below");  // the folders its files may include besides its own
    const QStringList rules{QStringLiteral("rules")};
    const QStringList core = rules + QStringList{QStringLiteral("core")};
    const QStringList sites = core + QStringList{QStringLiteral("sites")};
    const QStringList net = sites + QStringList{QStringLiteral("net")};
    const QStringList remote = core + QStringList{QStringLiteral("remote")};
    const QStringList ftp = net + QStringList{QStringLiteral("remote"), QStringLiteral("ftp")};
    QTest::newRow("rules: QtCore alone") << "rules" << QStringList();
    QTest::newRow("core") << "core" << rules;
    QTest::newRow("sites") << "sites" << core;
    QTest::newRow("net") << "net" << sites;
    QTest::newRow("remote: the interface of operations") << "remote" << core;
    QTest::newRow("ftp") << "ftp" << net + QStringList{QStringLiteral("remote")};
    // Beside ftp, behind the same interface: never ftp itself.
    QTest::newRow("sftp: beside ftp") << "sftp" << net + QStringList{QStringLiteral("remote")};
    QTest::newRow("transfer: above the interface") << "transfer" << remote;
    QTest::newRow("queue: above the work on one connection")
        << "queue" << remote + QStringList{QStringLiteral("transfer")};
    QTest::newRow("ui: never ftp or transfer")
        << "ui" << sites + QStringList{QStringLiteral("remote")};
    QTest::newRow("app") << "app"
                         << ftp + QStringList{QStringLiteral("sftp"), QStringLiteral("transfer"),
                                              QStringLiteral("queue"), QStringLiteral("ui")};
}

void TestSourceTree::includesRunDownward() {
    QFETCH(QString, folder);
    QFETCH(QStringList, below);
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"/]+)/"));
    const QString prefix = QStringLiteral("src/") + folder + QLatin1Char('/');
    QStringList upward;
    int files = 0;
    for (const QString& file : SourceFiles()) {
        if (!file.startsWith(prefix)) {
            continue;
        }
        ++files;
        const QStringList lines = CodeLines(kesto::test::SourceDir() + QLatin1Char('/') + file);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = include.match(lines.at(i));
            if (m.hasMatch() && m.captured(1) != folder && !below.contains(m.captured(1))) {
                upward
                    << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines.at(i).trimmed());
            }
        }
    }
    QVERIFY2(files > 0, qPrintable(QStringLiteral("no file in ") + prefix));
    QVERIFY2(upward.isEmpty(), qPrintable(upward.join(QLatin1Char('\n'))));
}

QTEST_APPLESS_MAIN(TestSourceTree)
#include "tst_sourcetree.moc"
