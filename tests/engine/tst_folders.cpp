// Whole folders against the scripted server: Download Folder and Upload Folder ask before they
// replace a file that is there already, with answers that hold for the rest of the tree, and a
// remote tree without end (every folder listing more folders) is read only as far as one listing
// may hold: the walk stops by itself and the summary says where.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

Q_DECLARE_METATYPE(kesto::ExistingFileDecision)

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The arguments of the commands with this verb, in the order the server got them.
QStringList Arguments(const ServerProcess& server, const QByteArray& verb) {
    QStringList out;
    for (const QByteArray& line : server.commands()) {
        if (line.startsWith(verb + ' ')) {
            out << QString::fromUtf8(line.mid(verb.size() + 1));
        }
    }
    return out;
}

int Count(const ServerProcess& server, const QByteArray& verb) {
    int n = 0;
    for (const QByteArray& line : server.commands()) {
        n += line == verb || line.startsWith(verb + ' ') ? 1 : 0;
    }
    return n;
}

QByteArray UnixLine(char kind, qint64 size, const QString& name) {
    return QByteArray(1, kind) + "rw-r--r--    1 ftp      ftp      " +
           QByteArray::number(size).rightJustified(8, ' ') + " Jan 01  2024 " + name.toUtf8() +
           "\r\n";
}

const QString kTree = QStringLiteral("proj");
// The three files of the tree; the first and the last are there already on the other side.
const QStringList kNames{QStringLiteral("important.txt"), QStringLiteral("new.txt"),
                         QStringLiteral("other.txt")};

}  // namespace

class TestFolders : public QObject {
    Q_OBJECT
  private slots:
    void replaceAsked_data();
    void replaceAsked();
    void endlessTree_data();
    void endlessTree();
};

void TestFolders::replaceAsked_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QList<ExistingFileDecision>>("answers");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("moved");  // the files transferred
    const QStringList all = kNames;
    const QStringList onlyNew{kNames[1]};
    const ExistingFileDecision skip{ExistingAction::Skip, QString(), false};
    const ExistingFileDecision overwrite{ExistingAction::Overwrite, QString(), false};
    const ExistingFileDecision skipAll{ExistingAction::Skip, QString(), true};
    const ExistingFileDecision overwriteAll{ExistingAction::Overwrite, QString(), true};
    for (const bool download : {true, false}) {
        const char* way = download ? "download" : "upload";
        QTest::newRow(qPrintable(QStringLiteral("%1/no-keeps-each").arg(QLatin1String(way))))
            << download << QList<ExistingFileDecision>{skip, skip} << 2 << onlyNew;
        QTest::newRow(qPrintable(QStringLiteral("%1/yes-replaces-each").arg(QLatin1String(way))))
            << download << QList<ExistingFileDecision>{overwrite, overwrite} << 2 << all;
        QTest::newRow(qPrintable(QStringLiteral("%1/no-to-all-asks-once").arg(QLatin1String(way))))
            << download << QList<ExistingFileDecision>{skipAll} << 1 << onlyNew;
        QTest::newRow(qPrintable(QStringLiteral("%1/yes-to-all-asks-once").arg(QLatin1String(way))))
            << download << QList<ExistingFileDecision>{overwriteAll} << 1 << all;
        QTest::newRow(qPrintable(QStringLiteral("%1/yes-then-no").arg(QLatin1String(way))))
            << download << QList<ExistingFileDecision>{overwrite, skip} << 2
            << QStringList{kNames[0], kNames[1]};
    }
}

// A tree whose files are partly there on the other side already: each of those is asked about
// before anything replaces it, the answer "for all" ends the questions, and the summary counts
// what was kept.
void TestFolders::replaceAsked() {
    QFETCH(bool, download);
    QFETCH(QList<ExistingFileDecision>, answers);
    QFETCH(int, asked);
    QFETCH(QStringList, moved);

    QTemporaryDir uploads;
    QJsonObject remote;
    for (const QString& name : kNames) {
        if (download || name != kNames[1]) {
            remote.insert(kTree + QLatin1Char('/') + name, QStringLiteral("remote ") + name);
        }
    }
    auto server = StartScripted({{"files", remote}, {"upload_dir", uploads.path()}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    const QString local = QDir(f.localPath).filePath(kTree);
    for (const QString& name : kNames) {
        if (!download || name != kNames[1]) {
            QVERIFY(WriteFile(QDir(local).filePath(name), "local " + name.toUtf8()));
        }
    }
    // The login's question (the server offers no encryption) was answered already.
    f.view.choices.clear();
    f.view.offered.clear();
    // Answered as given; any further question is skipped.
    answers << ExistingFileDecision{ExistingAction::Skip, QString(), false};
    f.view.existingAnswers = answers;

    if (download) {
        Run(f.engine->folders.DownloadFolder(f.view.RemoteFolder(kTree), f.localPath));
    } else {
        Run(f.engine->folders.UploadFolder(local));
    }

    QCOMPARE(f.view.existingQuestions.size(), asked);
    QCOMPARE(f.questions.size(), asked);
    QCOMPARE(f.view.choices, QStringList());
    const QString where = download ? QDir::toNativeSeparators(local) : QStringLiteral("proj");
    QCOMPARE(f.view.existingQuestions.first().text,
             download ? QStringLiteral("important.txt already exists in %1. Replace it?").arg(where)
                      : QStringLiteral("important.txt already exists on the server in proj. "
                                       "Replace it?"));
    // More files follow: "for all" is offered; nothing of the other side is shorter: no Resume.
    QVERIFY(f.view.existingQuestions.first().forAllOffered);
    QVERIFY(!f.view.existingQuestions.first().resumable);
    QCOMPARE(Arguments(*server, download ? "RETR" : "STOR"), moved);
    for (const QString& name : kNames) {
        const QByteArray shouldHold =
            (moved.contains(name) == download ? "remote " : "local ") + name.toUtf8();
        if (download) {
            QCOMPARE(ReadAll(QDir(local).filePath(name)), shouldHold);
        } else if (moved.contains(name)) {
            QCOMPARE(ReadAll(QDir(uploads.path()).filePath(name)), shouldHold);
        }
    }
    QCOMPARE(f.messages.size(), 1);
    const QString summary =
        QStringLiteral("%1 Folder proj: %2 of 3 files transferred.")
            .arg(download ? QStringLiteral("Download") : QStringLiteral("Upload"))
            .arg(moved.size());
    QVERIFY2(f.messages.first().startsWith(summary), qPrintable(f.messages.first()));
    if (moved.size() < 3) {
        QVERIFY2(f.messages.first().contains(QStringLiteral("\n%1 skipped").arg(3 - moved.size())),
                 qPrintable(f.messages.first()));
    }
    QVERIFY(!f.conn.OperationRunning);
}

void TestFolders::endlessTree_data() {
    QTest::addColumn<int>("files");       // files in every folder
    QTest::addColumn<int>("nameLength");  // characters of each file name
    QTest::addColumn<int>("mostLists");   // how many folders the walk may read at most
    // Two folders and 3,000 files everywhere: the entries run out after some 67 folders.
    QTest::newRow("many-entries") << 3000 << 8 << 70;
    // Twenty names of 60,000 characters everywhere: the characters run out after 6 folders.
    QTest::newRow("long-names") << 20 << 60000 << 8;
}

// A server whose every folder lists two more folders and many files: Download Folder reads as
// far as one listing may hold, stops there by itself and says where; what it read is
// transferred. (A guard cancels a walk that does not stop, so the test ends either way.)
void TestFolders::endlessTree() {
    QFETCH(int, files);
    QFETCH(int, nameLength);
    QFETCH(int, mostLists);
    QByteArray listing =
        UnixLine('d', 4096, QStringLiteral("d1")) + UnixLine('d', 4096, QStringLiteral("d2"));
    for (int i = 0; i < files; ++i) {
        const QString number = QString::number(i);
        listing += UnixLine('-', 1, QString(nameLength - number.size(), QLatin1Char('f')) + number);
    }
    auto server = StartScripted(
        {{"every_dir", QString::fromUtf8(listing)},
         {"dirs",
          QJsonObject{{"/", QString::fromUtf8(UnixLine('d', 4096, QStringLiteral("top")))}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    const ListingEntry top = f.view.RemoteFolder(QStringLiteral("top"));
    QCOMPARE(top.kind, int(EntryDirectory));

    // Once the files move, the walk has ended: they are not what this test is about.
    bool guardCancelled = false;
    QTimer watch;
    int ticks = 0;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (f.StatusText().startsWith(QStringLiteral("Downloading"))) {
            f.engine->Cancel();
        } else if (++ticks % 20 == 0 && Count(*server, "LIST") > 20 * mostLists) {
            guardCancelled = true;
            f.engine->Cancel();
        }
    });
    watch.start(10);
    Run(f.engine->folders.DownloadFolder(top, f.localPath));
    watch.stop();

    QVERIFY2(!guardCancelled, "the walk did not stop by itself");
    // One listing for the folder shown, then the walk's.
    QVERIFY2(Count(*server, "LIST") - 1 <= mostLists,
             qPrintable(QString::number(Count(*server, "LIST"))));
    QCOMPARE(f.messages.size(), 1);
    const QString summary = f.messages.first();
    QVERIFY2(summary.contains(QStringLiteral("/: the walk stopped here: the tree holds more than "
                                             "200,000 entries or 8,000,000 characters of names")),
             qPrintable(summary.left(2000)));
    // The files counted are those the walk kept: never more than one listing holds.
    const QRegularExpression counted(QStringLiteral(" of ([0-9,]+) files transferred"));
    const QRegularExpressionMatch match = counted.match(summary);
    QVERIFY(match.hasMatch());
    const qint64 kept = match.captured(1).remove(QLatin1Char(',')).toLongLong();
    QVERIFY2(kept > 0 && kept <= 200000, qPrintable(match.captured(1)));
    QVERIFY(!f.conn.OperationRunning);
    // The session is in step and back where it was.
    QCOMPARE(Run(f.engine->connection.control.Exchange(QStringLiteral("PWD"), {257})),
             WaitResult::Done);
    QVERIFY(f.conn.Reply.text().contains("\"/\""));
}

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
