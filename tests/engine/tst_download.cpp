// Downloads against the scripted server, pyftpdlib and vsftpd: the bytes arrive unchanged under
// the whole remote name, a refused or broken transfer leaves the local folder as it was, an
// existing file is replaced only with the user's consent, and the progress display follows a
// large transfer.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <QtTest>

#include "core/PartialFile.h"
#include "ftp/Download.h"
#include "rules/ProgressMath.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// Both names serve twice: as file names in the folder initTestCase fills and as the remote names
// the servers offer. The big file is long enough to be sampled midway, the middle one long enough
// to be cut midway.
const QString kBig = QStringLiteral("big.bin");  // 64 MiB
const QString kMid = QStringLiteral("mid.bin");  // 2 MiB

// False on a short write as well as on a failed open. WriteOnly alone truncates in Qt, so an older
// and longer file leaves no tail behind the new bytes.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything in a folder, hidden entries included.
QStringList Entries(const QString& dir) {
    // Sorted by name, so a test can compare the result with a written-out list. Without the Hidden
    // flag a partial file left behind would go unseen.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Everything in a folder but what a cut download keeps there for a resume (a hidden partial
// file and its note).
QStringList EntriesBesidePartials(const QString& dir) {
    QStringList out;
    for (const QString& name : Entries(dir)) {
        if (!IsPartialFileName(name)) {
            out << name;
        }
    }
    return out;
}

// The command lines the server received after the login's SYST.
QList<QByteArray> CommandsAfterLogin(const ServerProcess& server) {
    // Cuts at the first SYST. When there is none the whole list comes back, login commands
    // included, so a comparison with an expected sequence fails and shows what was sent.
    QList<QByteArray> all = server.commands();
    const qsizetype syst = all.indexOf(QByteArray("SYST"));
    return syst < 0 ? all : all.mid(syst + 1);
}

// A fixture whose local folder is a folder of its own, apart from the work files.
struct DownloadFixture : EngineFixture {
    explicit DownloadFixture(int waitTimeoutMs = 5000) : EngineFixture(waitTimeoutMs) {
        QDir(workDir.path()).mkdir(QStringLiteral("local"));
        localPath = workDir.file(QStringLiteral("local"));
    }
    QString local(const QString& name) const { return QDir(localPath).filePath(name); }
    // The remote file as the listing gave it: its whole name and size.
    bool download(const QString& name, qint64 size) {
        session.CurrentFile = 1;
        session.FileCount = 1;
        return Run(engine->connection.download.DownloadFile({EntryFile, name, size}, localPath));
    }
};

}  // namespace

class TestDownload : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void downloads_data();
    void downloads();
    void largeFileWithProgress_data();
    void largeFileWithProgress();
    void failedTransfers_data();
    void failedTransfers();
    void refusalOfRealServersEndsTheTransfer_data();
    void refusalOfRealServersEndsTheTransfer();
    void refusedBeforeTheTransfer_data();
    void refusedBeforeTheTransfer();
    void lateReplyAheadOfType();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void existingFile_data();
    void existingFile();
    void acrossFileSystems();
    void progressDisplay_data();
    void progressDisplay();

  private:
    // Must outlive every test, since the servers read straight from this folder; it is deleted
    // with the test object. The digests beside the paths are what a finished download is compared
    // with.
    QTemporaryDir big_;  // files of pseudo-random bytes, made once
    QString bigPath_;
    QByteArray bigSha_;
    QString midPath_;
    QByteArray midSha_;
};

// A failure in here makes QtTest skip all the tests, so they can take the paths and digests as
// filled in.
void TestDownload::initTestCase() {
    QVERIFY(big_.isValid());
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(20261222);
    QByteArray block(1 << 20, Qt::Uninitialized);
    auto make = [&](const QString& name, int mebibytes) {
        QFile f(big_.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) {
            return false;
        }
        for (int i = 0; i < mebibytes; ++i) {
            // fillRange counts in 32-bit words, hence the division: 1048576 bytes are 262144
            // words. The block is filled anew for each mebibyte, so a block lost, repeated or
            // swapped in a transfer changes the digest.
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            if (f.write(block) != block.size()) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(make(kBig, 64));
    QVERIFY(make(kMid, 2));
    bigPath_ = big_.filePath(kBig);
    // The QFile inside make was closed when make returned, so its buffer is on disk before the
    // digest is taken.
    bigSha_ = Sha256(bigPath_);
    midPath_ = big_.filePath(kMid);
    midSha_ = Sha256(midPath_);
}

void TestDownload::downloads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i) {
        everyByte += char(i);
    }
    // Nothing arrives on the data connection here, yet RETR must be sent and a file must appear.
    // The comparison of folder entries proves that, as comparing contents alone could not tell an
    // empty file from a missing one.
    QTest::newRow("empty file") << QStringLiteral("empty.bin") << QByteArray();
    QTest::newRow("blanks in the name")
        << QStringLiteral("my file  name.txt") << QByteArray("with blanks\r\n");
    QTest::newRow("long name") << QStringLiteral("a_very_long_file_name_beyond_twenty.dat")
                               << QByteArray(3000, 'L');
    // Image type: line ends and every byte value arrive unchanged.
    QTest::newRow("binary bytes") << QStringLiteral("bytes.bin") << everyByte.repeated(9);
}

void TestDownload::downloads() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    // The scenario is JSON, whose strings hold Unicode text and not raw bytes, so the content
    // travels as Base64.
    auto server = StartScripted({{"files", QJsonObject{{name, Base64(content)}}}});
    QVERIFY(server);
    DownloadFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    QVERIFY(fx.download(name, content.size()));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(Entries(fx.localPath), QStringList{name});
    QCOMPARE(ReadAll(fx.local(name)), content);
    // The whole sequence is fixed, order included: binary type first, EPSV and then PASV, and one
    // RETR with the name in UTF-8. A further command or a second attempt fails the test.
    QCOMPARE(CommandsAfterLogin(*server),
             (QList<QByteArray>{"TYPE I", "EPSV", "PASV", "RETR " + name.toUtf8()}));
    QCOMPARE(fx.view.FileNameTransferring, QString());
    // The receive file has moved; the data socket is closed.
    QVERIFY(!QFile::exists(fx.session.DataFileName));
    // The one socket still open is the control connection.
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
}

void TestDownload::largeFileWithProgress_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("scripted") << int(ServerProcess::Kind::Scripted);
    QTest::newRow("pyftpdlib") << int(ServerProcess::Kind::Pyftpdlib);
    QTest::newRow("vsftpd") << int(ServerProcess::Kind::Vsftpd);
}

void TestDownload::largeFileWithProgress() {
    QFETCH(int, kind);
    std::unique_ptr<ServerProcess> server;
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    if (kind == int(ServerProcess::Kind::Scripted)) {
        server = StartScripted({{"files", QJsonObject{{kBig, LocalFile(bigPath_)}}}});
    } else if (kind == int(ServerProcess::Kind::Pyftpdlib)) {
        server = StartPyftpdlib(big_.path(), user, password);
    } else {
        server = StartVsftpd(big_.path());
        user = QStringLiteral("anonymous");
    }
    QVERIFY(server);
    DownloadFixture fx;
    QVERIFY(fx.Login(server->host(), user, password));
    const qint64 size = QFileInfo(bigPath_).size();

    struct Sample {
        QString percent, throughput, time, current, total, name;
        qint64 bar;
        bool fresh;  // the transfer has begun, no block has moved yet
    };
    QVector<Sample> samples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!kesto::test::Running()) {
            return;  // the download has ended
        }
        const RecordingView& v = fx.view;
        samples.append({v.PercentLabel(), v.Throughput(), v.TimeRemaining(), v.CurrentFileNumber(),
                        v.TotalFileNumber(), v.FileNameTransferring, v.BarTwips(),
                        v.figures.fresh});
    });
    fx.engine->progress.SetProgressVisible(1);
    // At every turn of the event loop, so a fast transfer is seen midway too.
    sampler.start(0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(fx.download(kBig, size));
    qInfo("64 MiB downloaded in %lld ms, %lld samples", clock.elapsed(), qint64(samples.size()));
    sampler.stop();

    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(Sha256(fx.local(kBig)), bigSha_);
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);

    // The display after the last chunk.
    QCOMPARE(fx.view.PercentLabel(), QStringLiteral("100%"));
    QCOMPARE(fx.view.TimeRemaining(), QStringLiteral("0:0:0"));
    QCOMPARE(fx.view.BarTwips(), qint64(BarFullWidthTwips));
    QCOMPARE(fx.view.CurrentFileNumber(), QStringLiteral("1"));
    QCOMPARE(fx.view.TotalFileNumber(), QStringLiteral("1"));
    bool ok = false;
    const double rate = QLocale().toDouble(fx.view.Throughput(), &ok);
    QVERIFY2(ok && rate > 0, qPrintable(fx.view.Throughput()));

    // While it ran: the name shown, the figures growing steadily, some taken midway.
    int previousPercent = 0;
    qint64 previousBar = 0;
    int midway = 0;
    int freshCounter = 0;  // samples of the started transfer's counter before its first chunk
    for (const Sample& s : std::as_const(samples)) {
        QCOMPARE(s.name, kBig);
        if (s.fresh) {
            // Before the first chunk (from the moment the group appears): nothing moved yet.
            QCOMPARE(s.percent, QStringLiteral("0%"));
            QCOMPARE(s.bar, qint64(0));
            QCOMPARE(QLocale().toDouble(s.throughput, &ok), 0.0);
            QVERIFY(ok);
            if (s.current == QLatin1String("1") && s.total == QLatin1String("1")) {
                ++freshCounter;
            }
            continue;
        }
        if (s.current != QLatin1String("1")) {
            continue;  // before the transfer began
        }
        QCOMPARE(s.total, QStringLiteral("1"));
        QVERIFY2(s.percent.endsWith(QLatin1Char('%')), qPrintable(s.percent));
        const int percent = s.percent.chopped(1).toInt(&ok);
        QVERIFY(ok);
        QVERIFY(percent >= previousPercent && percent <= 100);
        QVERIFY(s.bar >= previousBar && s.bar <= BarFullWidthTwips);
        QVERIFY2(QLocale().toDouble(s.throughput, &ok) > 0 && ok, qPrintable(s.throughput));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+:\\d+:\\d+$")).match(s.time).hasMatch(),
                 qPrintable(s.time));
        previousPercent = percent;
        previousBar = s.bar;
        if (percent > 0 && percent < 100) {
            ++midway;
        }
    }
    QVERIFY2(midway > 0, "no sample during the transfer");
    // The sampler runs at every turn of the event loop, and the wait for RETR's reply turns it.
    QVERIFY2(freshCounter > 0, "the counter did not show the transfer before its first chunk");
}

// "retr" is what the scripted server does on RETR: a string is its reply, an object describes the
// data sent and the final reply. "why" ends the message: the server's own line if there was one,
// otherwise the client's words.
void TestDownload::failedTransfers_data() {
    QTest::addColumn<QJsonValue>("retr");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("sessionSurvives");
    QTest::newRow("RETR refused (550)")
        << QJsonValue(QStringLiteral("550 mid.bin: Permission denied."))
        << QStringLiteral("550 mid.bin: Permission denied.") << true;
    QTest::newRow("cut with RST, 426")
        << QJsonValue(QJsonObject{{"cut_after", 300000},
                                  {"cut_rst", true},
                                  {"final", QStringLiteral("426 Transfer aborted.")}})
        << QStringLiteral("426 Transfer aborted.") << true;
    QTest::newRow("cut with FIN, 451")
        << QJsonValue(QJsonObject{{"cut_after", 300000},
                                  {"final", QStringLiteral("451 Local error in processing.")}})
        << QStringLiteral("451 Local error in processing.") << true;
    // No byte is missing here, but the final reply is an error. The download must count as failed
    // all the same, so the size alone does not decide.
    QTest::newRow("all data, then 426")
        << QJsonValue(QJsonObject{{"final", QStringLiteral("426 Connection closed; aborted.")}})
        << QStringLiteral("426 Connection closed; aborted.") << true;
    // The "2 seconds" in the text is the wait of 2000 ms given to the fixture in failedTransfers;
    // change both together.
    QTest::newRow("cut, no final reply")
        << QJsonValue(QJsonObject{{"cut_after", 1000}, {"final", QJsonValue::Null}})
        << QStringLiteral("the server sent nothing for 2 seconds.") << true;
    QTest::newRow("control connection closed")
        << QJsonValue(
               QJsonObject{{"cut_after", 1000}, {"final", QJsonValue::Null}, {"close", true}})
        << QStringLiteral("the server closed the connection.") << false;
}

void TestDownload::failedTransfers() {
    QFETCH(QJsonValue, retr);
    QFETCH(QString, why);
    QFETCH(bool, sessionSurvives);
    // The fault twice, then the built-in transfer.
    auto server = StartScripted({{"files", QJsonObject{{kMid, LocalFile(midPath_)}}},
                                 {"commands", QJsonObject{{"RETR", QJsonArray{retr, retr}}}}});
    QVERIFY(server);
    DownloadFixture fx(2000);
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    const qint64 size = QFileInfo(midPath_).size();
    const QString failed = QStringLiteral("Transfer of mid.bin failed: ") + why;

    // No local file: none is made. What arrived waits hidden for a resume: the file's first
    // bytes, never more.
    QVERIFY(!fx.download(kMid, size));
    QCOMPARE(fx.messages, QStringList{failed});
    QCOMPARE(EntriesBesidePartials(fx.localPath), QStringList());
    const QByteArray mid = ReadAll(midPath_);
    QVERIFY(mid.startsWith(PartialBytes(PartialFilePath(fx.localPath, kMid))));
    QCOMPARE(fx.view.FileNameTransferring, QString());
    QVERIFY(!QFile::exists(fx.session.DataFileName));
    if (!sessionSurvives) {
        return;
    }
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);

    // An existing file, and the user would agree to replace it: it stays as it was.
    QVERIFY(WriteFile(fx.local(kMid), "old content"));
    fx.answerYes = true;
    fx.messages.clear();
    QVERIFY(!fx.download(kMid, size));
    QCOMPARE(fx.messages, QStringList{failed});
    QCOMPARE(ReadAll(fx.local(kMid)), QByteArray("old content"));
    QCOMPARE(EntriesBesidePartials(fx.localPath), QStringList{kMid});
    QVERIFY(mid.startsWith(PartialBytes(PartialFilePath(fx.localPath, kMid))));

    // The session is still usable: the next transfer goes through (resumed where a cut one left
    // its first bytes), and nothing is left beside the file.
    fx.messages.clear();
    QVERIFY(fx.download(kMid, size));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(Sha256(fx.local(kMid)), midSha_);
    QCOMPARE(Entries(fx.localPath), QStringList{kMid});
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
}

// A real server that refuses RETR outright (the file went away since it was listed) keeps the
// idle data connection open: its refusal ends the transfer, and the data connection is not waited
// for. The waits here are far longer than the test may take.
void TestDownload::refusalOfRealServersEndsTheTransfer_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("pyftpdlib") << int(ServerProcess::Kind::Pyftpdlib);
    QTest::newRow("vsftpd") << int(ServerProcess::Kind::Vsftpd);
}

void TestDownload::refusalOfRealServersEndsTheTransfer() {
    QFETCH(int, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const bool vsftpd = kind == int(ServerProcess::Kind::Vsftpd);
    auto server = vsftpd
                      ? StartVsftpd(root.path())
                      : StartPyftpdlib(root.path(), QStringLiteral("user"), QStringLiteral("pass"));
    QVERIFY(server);
    constexpr int patientMs = 120000;
    DownloadFixture fx(patientMs);
    fx.conn.DataDrainMs = patientMs;
    QVERIFY(fx.Login(server->host(), vsftpd ? QStringLiteral("anonymous") : QStringLiteral("user"),
                     QStringLiteral("pass")));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!fx.download(QStringLiteral("gone.bin"), 10));
    QVERIFY2(clock.elapsed() < patientMs / 2,
             "the refused transfer waited for its data connection");
    QCOMPARE(fx.messages.size(), 1);
    QVERIFY2(fx.messages.first().startsWith(QStringLiteral("Transfer of gone.bin failed: 550 ")),
             qPrintable(fx.messages.first()));
    QCOMPARE(Entries(fx.localPath), QStringList());
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
}

// The expected commands end with the refused one, so nothing may follow a refusal: after TYPE no
// passive command, after PASV no RETR.
void TestDownload::refusedBeforeTheTransfer_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::newRow("TYPE refused (504)")
        << QJsonObject{{"TYPE", QStringLiteral("504 Type not supported.")}}
        << QStringLiteral(
               "Error changing Type to BINARY?\nThe server answered: 504 Type not supported.")
        << QList<QByteArray>{"TYPE I"};
    QTest::newRow("TYPE refused (550)")
        << QJsonObject{{"TYPE", QStringLiteral("550 No.")}}
        << QStringLiteral("Error changing Type to BINARY?\nThe server answered: 550 No.")
        << QList<QByteArray>{"TYPE I"};
    QTest::newRow("PASV refused")
        << QJsonObject{{"PASV", QStringLiteral("502 No passive.")}}
        << QStringLiteral(
               "Error-Cannot use PASV port connection!\nThe server answered: 502 No "
               "passive.")
        << QList<QByteArray>{"TYPE I", "EPSV", "PASV"};
}

void TestDownload::refusedBeforeTheTransfer() {
    QFETCH(QJsonObject, commands);
    QFETCH(QString, message);
    QFETCH(QList<QByteArray>, sent);
    QJsonObject once;
    for (auto it = commands.begin(); it != commands.end(); ++it) {
        // An array is used up one answer at a time, so an array of one refuses only the first
        // download. {"PASV": "502 No passive."} becomes {"PASV": ["502 No passive."]}, and the
        // second download meets the built-in behaviour.
        once.insert(it.key(), QJsonArray{it.value()});
    }
    auto server = StartScripted(
        {{"files", QJsonObject{{"f.txt", QStringLiteral("text")}}}, {"commands", once}});
    QVERIFY(server);
    DownloadFixture fx(2000);
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    QVERIFY(!fx.download(QStringLiteral("f.txt"), 4));
    QCOMPARE(fx.messages, QStringList{message});
    QCOMPARE(CommandsAfterLogin(*server), sent);
    QCOMPARE(Entries(fx.localPath), QStringList());
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);

    fx.messages.clear();
    // Same session, no new login: a refusal must leave the connection ready for the next transfer.
    QVERIFY(fx.download(QStringLiteral("f.txt"), 4));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(ReadAll(fx.local(QStringLiteral("f.txt"))), QByteArray("text"));
}

void TestDownload::lateReplyAheadOfType() {
    // An upload's final reply, never awaited, arrives just ahead of the answer to TYPE I.
    auto server = StartScripted(
        {{"files", QJsonObject{{"f.txt", QStringLiteral("text")}}},
         {"commands",
          QJsonObject{
              {"TYPE", QJsonArray{QJsonObject{
                           {"reply", QJsonArray{QStringLiteral("226 Transfer complete."),
                                                QStringLiteral("200 Type set to I.")}}}}}}}});
    QVERIFY(server);
    DownloadFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    // The client has to pass over the 226 and take the 200 as the answer to TYPE. Were the 226
    // taken instead, the 200 would be read as the answer to the next command, and each later reply
    // would be one command late.
    QVERIFY(fx.download(QStringLiteral("f.txt"), 4));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(ReadAll(fx.local(QStringLiteral("f.txt"))), QByteArray("text"));
}

void TestDownload::unsafeNamesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");  // how the message names it
    QTest::newRow("parent path") << QStringLiteral("../evil.txt") << QStringLiteral("../evil.txt");
    QTest::newRow("slash inside") << QStringLiteral("sub/evil.txt")
                                  << QStringLiteral("sub/evil.txt");
    // On Linux a backslash is an ordinary character in a file name, but on Windows it separates
    // folders, so it is refused like a slash.
    QTest::newRow("backslash inside")
        << QStringLiteral("..\\evil.txt") << QStringLiteral("..\\evil.txt");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("..");
    // The control character itself would not show: the message writes it out.
    QTest::newRow("control character")
        << QStringLiteral("evil\x01.txt") << QStringLiteral("evil\u2039U+0001\u203A.txt");
}

void TestDownload::unsafeNamesAreRefused() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // The server does offer "evil.txt", so a client that cut the path down to its last part would
    // find a file to fetch, and the list of commands would show it.
    auto server = StartScripted({{"files", QJsonObject{{"evil.txt", QStringLiteral("x")}}}});
    QVERIFY(server);
    DownloadFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    // Taken after the login, so files the login itself makes are not mistaken for a download. This
    // is where "../evil.txt" would land, since the local folder lies directly below.
    const QStringList workBefore = Entries(fx.workDir.path());

    QVERIFY(!fx.download(name, 1));
    QCOMPARE(fx.messages.size(), 1);
    QVERIFY2(fx.messages.first().startsWith(shown), qPrintable(fx.messages.first()));
    // Nothing was asked of the server, nothing written anywhere.
    QCOMPARE(CommandsAfterLogin(*server), QList<QByteArray>());
    QCOMPARE(Entries(fx.localPath), QStringList());
    QCOMPARE(Entries(fx.workDir.path()), workBefore);
}

void TestDownload::existingFile_data() {
    QTest::addColumn<bool>("agree");
    QTest::newRow("user keeps the file") << false;
    QTest::newRow("user agrees to replace it") << true;
}

void TestDownload::existingFile() {
    QFETCH(bool, agree);
    auto server = StartScripted({{"files", QJsonObject{{"f.txt", QStringLiteral("new text")}}}});
    QVERIFY(server);
    DownloadFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(WriteFile(fx.local(QStringLiteral("f.txt")), "old"));
    fx.answerYes = agree;

    // The result equals the answer. Declining returns false like a failure but brings no message,
    // because the user chose it.
    QCOMPARE(fx.download(QStringLiteral("f.txt"), 8), agree);
    QCOMPARE(fx.questions.size(), 1);
    QVERIFY2(fx.questions.first().contains(QStringLiteral("f.txt")),
             qPrintable(fx.questions.first()));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(ReadAll(fx.local(QStringLiteral("f.txt"))),
             agree ? QByteArray("new text") : QByteArray("old"));
    QCOMPARE(Entries(fx.localPath), QStringList{QStringLiteral("f.txt")});
    // Declined before anything was transferred.
    QCOMPARE(CommandsAfterLogin(*server).contains("RETR f.txt"), agree);
}

void TestDownload::acrossFileSystems() {
    // The work files lie in the temporary folder; a local folder in shared memory is on
    // another file system, where a rename cannot move the file.
    QTemporaryDir other(QStringLiteral("/dev/shm/kesto-download-XXXXXX"));
    if (!other.isValid()) {
        QSKIP("no /dev/shm here");
    }
    DownloadFixture fx;
    // The fixture must exist before this comparison, as the work folder is one side of it. On a
    // shared file system a plain rename would do and the test would prove nothing.
    if (QStorageInfo(other.path()).device() == QStorageInfo(fx.workDir.path()).device()) {
        QSKIP("/dev/shm and the temporary folder share a file system");
    }
    auto server = StartScripted({{"files", QJsonObject{{"f.txt", QStringLiteral("new text")},
                                                       {"g.txt", QStringLiteral("more")}}}});
    QVERIFY(server);
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    // From here on the fixture's own "local" folder is out of use; local() and download() both
    // read localPath anew.
    fx.localPath = other.path();
    QVERIFY(WriteFile(fx.local(QStringLiteral("f.txt")), "old"));
    fx.answerYes = true;

    // The first download replaces an existing file, the second makes a new one, so both ways of
    // ending are tried across file systems.
    QVERIFY(fx.download(QStringLiteral("f.txt"), 8));
    QVERIFY(fx.download(QStringLiteral("g.txt"), 4));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(ReadAll(fx.local(QStringLiteral("f.txt"))), QByteArray("new text"));
    QCOMPARE(ReadAll(fx.local(QStringLiteral("g.txt"))), QByteArray("more"));
    // No copy left half-way, no receive file left behind.
    QCOMPARE(Entries(other.path()),
             (QStringList{QStringLiteral("f.txt"), QStringLiteral("g.txt")}));
    QVERIFY(!QFile::exists(fx.session.DataFileName));
    // g.txt did not exist before, so its permissions come from the download itself. It must be
    // readable by others and not closed to all but its owner, as temporary files usually are.
    QVERIFY(QFileInfo(fx.local(QStringLiteral("g.txt"))).permissions() & QFileDevice::ReadOther);
}

// Rates count in units of 1024 bytes over one second, and the bar is cut to whole twips: 8415 *
// 1024 / 2048 = 4207.5 gives 4207, and 8415 * 3072 / 2048 = 12622.5 gives 12622. Percent and bar
// may pass the full mark, but the time left stops at zero.
void TestDownload::progressDisplay_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<int>("barTwips");
    QTest::addColumn<QString>("throughput");
    QTest::addColumn<QString>("time");
    // The separators come from the locale in use, so the expected texts hold in whatever language
    // the tests run.
    const QString group = QLocale().groupSeparator();
    const QString point = QLocale().decimalPoint();
    // All within the first second. The full bar is 8415 twips wide.
    QTest::newRow("half") << qint64(1024) << qint64(2048) << QStringLiteral("50%") << 4207
                          << QStringLiteral("1") + point + QStringLiteral("00")
                          << QStringLiteral("0:0:1");
    QTest::newRow("more than expected")
        << qint64(3072) << qint64(2048) << QStringLiteral("150%") << 12622
        << QStringLiteral("3") + point + QStringLiteral("00") << QStringLiteral("0:0:0");
    QTest::newRow("no total (listing)")
        << qint64(0) << qint64(0) << QStringLiteral("0%") << 0
        << QStringLiteral("0") + point + QStringLiteral("00") << QStringLiteral("1:0:0");
    // 5 GiB is 5368709120 bytes, more than 32 bits can hold, so this row fails if a step of the
    // calculation is narrower than 64 bits. The rate is 5 * 1024 * 1024 = 5242880.
    QTest::newRow("5 of 10 GiB") << (qint64(5) << 30) << (qint64(10) << 30) << QStringLiteral("50%")
                                 << 4207
                                 << QStringLiteral("5") + group + QStringLiteral("242") + group +
                                        QStringLiteral("880") + point + QStringLiteral("00")
                                 << QStringLiteral("0:0:1");
}

void TestDownload::progressDisplay() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, percent);
    QFETCH(int, barTwips);
    QFETCH(QString, throughput);
    QFETCH(QString, time);
    // No server and no login: the figures come from the session fields and the two numbers passed
    // in.
    EngineFixture fx;
    Progress& progress = fx.engine->progress;
    // Two different numbers, so that a swap of the two captions would show.
    fx.session.CurrentFile = 2;
    fx.session.FileCount = 7;
    // A start in the future counts as the first second, however slow the machine is.
    fx.session.TransferStart = QDateTime::currentDateTime().addSecs(3600);

    progress.SetProgressVisible(1);
    progress.UpdateTransferProgress(done, total);
    QCOMPARE(fx.view.CurrentFileNumber(), QStringLiteral("2"));
    QCOMPARE(fx.view.TotalFileNumber(), QStringLiteral("7"));
    QCOMPARE(fx.view.PercentLabel(), percent);
    QCOMPARE(fx.view.BarTwips(), qint64(barTwips));
    QCOMPARE(fx.view.Throughput(), throughput);
    QCOMPARE(fx.view.TimeRemaining(), time);
    QVERIFY(fx.view.ProgressGroupVisible());
    QVERIFY(fx.view.ThroughputVisible());

    // Hidden: the whole group goes, the bar with it.
    progress.SetProgressVisible(2);
    QVERIFY(!fx.view.ProgressGroupVisible());
    QVERIFY(!fx.view.ThroughputVisible());
    // The captions stay as they were.
    QCOMPARE(fx.view.PercentLabel(), percent);

    // The throughput has a visibility of its own: it can show while the rest of the group stays
    // hidden.
    progress.ShowThroughputOnly();
    QVERIFY(!fx.view.ProgressGroupVisible());
    QVERIFY(fx.view.ThroughputVisible());
}

// The include below is needed because the class with Q_OBJECT is defined in a .cpp file; without
// it the program does not link.
QTEST_MAIN(TestDownload)
#include "tst_download.moc"
