// The one question on a file that is there already, in every kind of transfer that meets one: a
// batch of downloads and of uploads (TRANSFER), and a whole folder each way. Both files of the
// transfer are there on the other side already, each as a shorter beginning that may be resumed
// (a partial download of it, or the first bytes on the server), so all four answers are offered;
// each answer given file by file, and once "for all remaining".

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QtTest>

#include "core/PartialFile.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

Q_DECLARE_METATYPE(kesto::ExistingAction)

namespace {

const QStringList kNames{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
const QString kTree = QStringLiteral("proj");
constexpr qint64 kWhole = 6000;  // every file's length
constexpr qint64 kHeld = 1500;   // what the other side holds of it already

QByteArray Content(const QString& name, bool remote) {
    QByteArray data(kWhole, Qt::Uninitialized);
    const int seed = (name == kNames[0] ? 7 : 91) + (remote ? 0 : 50);
    for (qint64 i = 0; i < kWhole; ++i) {
        data[i] = char((i * 131 + i / 251 + seed) & 0xff);
    }
    return data;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString Renamed(const QString& name) {
    return QFileInfo(name).completeBaseName() + QStringLiteral(" (1).txt");
}

}  // namespace

class TestExisting : public QObject {
    Q_OBJECT
  private slots:
    void answers_data();
    void answers();
    void renameRefused_data();
    void renameRefused();
    void resumeForAllWhereItCan();
};

void TestExisting::answers_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<ExistingAction>("action");
    QTest::addColumn<bool>("forAll");
    const QList<std::pair<const char*, ExistingAction>> actions{
        {"overwrite", ExistingAction::Overwrite},
        {"resume", ExistingAction::Resume},
        {"rename", ExistingAction::Rename},
        {"skip", ExistingAction::Skip}};
    for (const bool folder : {false, true}) {
        for (const bool download : {true, false}) {
            for (const auto& [word, action] : actions) {
                for (const bool forAll : {false, true}) {
                    const QString row =
                        QStringLiteral("%1-%2/%3%4")
                            .arg(folder ? "folder" : "batch", download ? "download" : "upload",
                                 QLatin1String(word), forAll ? "-for-all" : "");
                    QTest::newRow(qPrintable(row)) << download << folder << action << forAll;
                }
            }
        }
    }
}

void TestExisting::answers() {
    QFETCH(bool, download);
    QFETCH(bool, folder);
    QFETCH(ExistingAction, action);
    QFETCH(bool, forAll);

    // The server's side: whole files to fetch, or the first bytes of the local ones.
    const QString prefix = folder ? kTree + QLatin1Char('/') : QString();
    QJsonObject files;
    for (const QString& name : kNames) {
        const QByteArray bytes = download ? Content(name, true) : Content(name, false).left(kHeld);
        files.insert(prefix + name, Base64(bytes));
    }
    QTemporaryDir uploads;
    for (const QString& name : kNames) {
        // What a cut upload left on the server: REST and STOR go on from it.
        QVERIFY(Write(QDir(uploads.path()).filePath(name), Content(name, false).left(kHeld)));
    }
    auto server = StartScripted({{"files", files}, {"upload_dir", uploads.path()}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));

    // The local side: other files of those names, and a partial download of each that may go on.
    const QString localDir = folder ? QDir(f.localPath).filePath(kTree) : f.localPath;
    for (const QString& name : kNames) {
        const QString path = QDir(localDir).filePath(name);
        QVERIFY(Write(path, download ? QByteArray("the local one") : Content(name, false)));
        if (download) {
            const PartialNote note{f.conn.SiteUser + QLatin1Char('@') + f.conn.SiteHost,
                                   folder ? QStringLiteral("/proj") : QStringLiteral("/"), name,
                                   kWhole, QStringLiteral("20240101000000")};
            QVERIFY(WritePartial(PartialFilePath(localDir, name), Content(name, true).left(kHeld),
                                 note));
        }
    }

    // Answered file by file (Rename taking the name offered), or once for all; a question more
    // than that is skipped.
    QList<ExistingFileDecision> answers;
    for (int k = 0; k < (forAll ? 1 : 2); ++k) {
        answers << ExistingFileDecision{
            action, action == ExistingAction::Rename ? Renamed(kNames[k]) : QString(), forAll};
    }
    answers << ExistingFileDecision{};
    f.view.existingAnswers = answers;

    if (folder && download) {
        Run(f.engine->folders.DownloadFolder(f.view.RemoteFolder(kTree), f.localPath));
    } else if (folder) {
        Run(f.engine->folders.UploadFolder(localDir));
    } else {
        f.Transfer(download ? DirectionDownload : DirectionUpload, kNames);
    }

    // One question per file, or one for both.
    const int asked = forAll ? 1 : 2;
    QCOMPARE(f.view.existingQuestions.size(), asked);
    for (int k = 0; k < asked; ++k) {
        const ExistingFileQuestion& q = f.view.existingQuestions.at(k);
        QCOMPARE(q.name, kNames[k]);
        QVERIFY2(q.resumable, qPrintable(q.text));
        // "For all" only while a file follows.
        QCOMPARE(q.forAllOffered, k == 0);
        QCOMPARE(q.newName, Renamed(kNames[k]));
    }

    const QList<QByteArray> commands = server->commands();
    for (const QString& name : kNames) {
        const QByteArray wire = name.toUtf8();
        const QByteArray verb = download ? "RETR " : "STOR ";
        const QString local = QDir(localDir).filePath(name);
        const QString stored = QDir(uploads.path()).filePath(name);
        const QByteArray mine = Content(name, download);
        const bool moved = action != ExistingAction::Skip;
        const bool renamed = action == ExistingAction::Rename;
        if (download) {
            QCOMPARE(commands.contains(verb + wire), moved);
        } else {
            QCOMPARE(commands.contains(verb + wire), moved && !renamed);
            QCOMPARE(commands.contains(verb + Renamed(name).toUtf8()), renamed);
        }
        if (download) {
            // The file there stays unless it was overwritten or resumed, and only those come
            // whole into its place; a renamed one comes whole beside it.
            const bool replaced =
                action == ExistingAction::Overwrite || action == ExistingAction::Resume;
            QCOMPARE(ReadAll(local), replaced ? mine : QByteArray("the local one"));
            QCOMPARE(ReadAll(QDir(localDir).filePath(Renamed(name))),
                     renamed ? mine : QByteArray());
            // The partial goes once it was resumed or declined; a skipped file keeps it.
            QCOMPARE(QFile::exists(PartialFilePath(localDir, name)), !moved);
        } else {
            const QByteArray held = Content(name, false).left(kHeld);
            QCOMPARE(ReadAll(stored), moved && !renamed ? mine : held);
            QCOMPARE(ReadAll(QDir(uploads.path()).filePath(Renamed(name))),
                     renamed ? mine : QByteArray());
        }
    }
    // Only a resume goes on from what is there: REST from the bytes held, once per file.
    const QByteArray rest = "REST " + QByteArray::number(kHeld);
    QCOMPARE(commands.count(rest), action == ExistingAction::Resume ? 2 : 0);
    QCOMPARE(f.messages.size(), folder ? 1 : 0);
}

void TestExisting::renameRefused_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("typed");   // the first new name the user gives
    QTest::addColumn<QString>("reason");  // the line the question is asked again with
    QTest::newRow("download/taken")
        << true << kNames[1] << QStringLiteral("b.txt cannot be used: that name is taken");
    QTest::newRow("download/no-name")
        << true << QStringLiteral("x/y.txt")
        << QStringLiteral("x/y.txt cannot be stored: it is no file name inside the local folder.");
    QTest::newRow("upload/listed")
        << false << kNames[1]
        << QStringLiteral("b.txt cannot be used: the server lists a file of that name in /.");
    QTest::newRow("upload/no-name")
        << false << QStringLiteral("../y.txt")
        << QStringLiteral("../y.txt cannot be used: it is no file name inside the folder.");
}

// A new name that cannot be used is asked for again, with the reason below the question; the
// same refused name a second time skips the file. Nothing is replaced meanwhile.
void TestExisting::renameRefused() {
    QFETCH(bool, download);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    QJsonObject files;
    for (const QString& name : kNames) {
        files.insert(name, Base64(Content(name, true)));
    }
    auto server = StartScripted({{"files", files}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    for (const QString& name : kNames) {
        QVERIFY(Write(QDir(f.localPath).filePath(name), "local " + name.toUtf8()));
    }
    const QString good = QStringLiteral("fresh.txt");
    f.view.existingAnswers = {{ExistingAction::Rename, typed, false},
                              {ExistingAction::Rename, good, false}};
    f.Transfer(download ? DirectionDownload : DirectionUpload, {kNames[0]});
    QCOMPARE(f.view.existingQuestions.size(), 2);
    const QString first = f.view.existingQuestions.at(0).text;
    const QString again = f.view.existingQuestions.at(1).text;
    QVERIFY2(again.startsWith(first + QLatin1Char('\n') + reason), qPrintable(again));
    // The name typed stays in the field, to be mended.
    QCOMPARE(f.view.existingQuestions.at(1).newName, typed);
    const QList<QByteArray> commands = server->commands();
    if (download) {
        QCOMPARE(ReadAll(QDir(f.localPath).filePath(good)), Content(kNames[0], true));
        QCOMPARE(ReadAll(QDir(f.localPath).filePath(kNames[1])), "local " + kNames[1].toUtf8());
    } else {
        QVERIFY(commands.contains("STOR " + good.toUtf8()));
        QVERIFY(!commands.contains("STOR " + kNames[0].toUtf8()));
        QCOMPARE(ReadAll(QDir(server->uploadDir()).filePath(good)), "local " + kNames[0].toUtf8());
    }
    QCOMPARE(ReadAll(QDir(f.localPath).filePath(kNames[0])), "local " + kNames[0].toUtf8());

    // The same refused name given again: the file is skipped.
    f.view.existingQuestions.clear();
    f.view.existingAnswers = {{ExistingAction::Rename, typed, false},
                              {ExistingAction::Rename, typed, false}};
    f.Transfer(download ? DirectionDownload : DirectionUpload, {kNames[1]});
    QCOMPARE(f.view.existingQuestions.size(), 2);
    QVERIFY(!server->commands()
                 .mid(commands.size())
                 .contains((download ? "RETR " : "STOR ") + kNames[1].toUtf8()));
    QCOMPARE(ReadAll(QDir(f.localPath).filePath(kNames[1])), "local " + kNames[1].toUtf8());
}

// "Resume" for all remaining holds only where a file can be resumed: a file without a partial
// download that may go on is asked about on its own, without Resume.
void TestExisting::resumeForAllWhereItCan() {
    QJsonObject files;
    for (const QString& name : kNames) {
        files.insert(name, Base64(Content(name, true)));
    }
    auto server = StartScripted({{"files", files}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    for (const QString& name : kNames) {
        QVERIFY(Write(QDir(f.localPath).filePath(name), "the local one"));
    }
    const PartialNote note{f.conn.SiteUser + QLatin1Char('@') + f.conn.SiteHost,
                           QStringLiteral("/"), kNames[0], kWhole,
                           QStringLiteral("20240101000000")};
    QVERIFY(WritePartial(PartialFilePath(f.localPath, kNames[0]),
                         Content(kNames[0], true).left(kHeld), note));
    f.view.existingAnswers = {{ExistingAction::Resume, QString(), true},
                              {ExistingAction::Overwrite, QString(), false}};
    f.Transfer(DirectionDownload, kNames);
    QCOMPARE(f.view.existingQuestions.size(), 2);
    QVERIFY(f.view.existingQuestions.at(0).resumable);
    QCOMPARE(f.view.existingQuestions.at(1).name, kNames[1]);
    QVERIFY(!f.view.existingQuestions.at(1).resumable);
    for (const QString& name : kNames) {
        QCOMPARE(ReadAll(QDir(f.localPath).filePath(name)), Content(name, true));
    }
    QCOMPARE(server->commands().count("REST " + QByteArray::number(kHeld)), 1);
    QCOMPARE(f.messages, QStringList());
}

QTEST_GUILESS_MAIN(TestExisting)
#include "tst_existing.moc"
