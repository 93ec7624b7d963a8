// Uploads against the scripted server, pyftpdlib and vsftpd: the block sequence the sender
// produces, names as the local pane lists them, a large file byte for byte, and what the user
// sees when the server refuses or breaks the transfer (the next command still works).

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "rules/ReplyCodes.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// Bytes whose position shows in their value, so a reordered or repeated block changes them.
QByteArray Pattern(qint64 n) {
    QByteArray data(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) {
        data[i] = char((i * 131 + i / 255) & 0xff);
    }
    return data;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray Sha256Of(const QString& path) {
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) {
        return {};
    }
    return hash.result().toHex();
}

// A real server with the folder where uploads land, logged in and in a writable directory.
struct RealServer {
    QTemporaryDir root;
    std::unique_ptr<ServerProcess> process;
    QString storedDir;

    bool start(const QString& kind, EngineFixture& f) {
        if (!root.isValid()) {
            return false;
        }
        if (kind == QLatin1String("pyftpdlib")) {
            process = StartPyftpdlib(root.path(), QStringLiteral("user"), QStringLiteral("pass"));
            storedDir = root.path();
            return process &&
                   f.Login(process->host(), QStringLiteral("user"), QStringLiteral("pass"));
        }
        process = StartVsftpd(root.path());
        storedDir = root.filePath(QStringLiteral("incoming"));
        return process &&
               f.Login(process->host(), QStringLiteral("anonymous"), QStringLiteral("x@y")) &&
               Run(f.engine->connection.control.Exchange(QStringLiteral("CWD incoming"),
                                                         {ReplyCode::FileActionDone})) ==
                   WaitResult::Done;
    }
};

// Waits until the scripted server has every command sent so far: a NOOP round trip.
bool Sync(EngineFixture& f) {
    return Run(f.engine->connection.control.Exchange(QStringLiteral("NOOP"), {ReplyCode::Okay})) ==
           WaitResult::Done;
}

}  // namespace

class TestUpload : public QObject {
    Q_OBJECT
  private slots:
    void blocks_data();
    void blocks();
    void realServers_data();
    void realServers();
    void largeFile_data();
    void largeFile();
    void receiverStalls();
    void slowServerDrainsPastTheWaitTime();
    void faults_data();
    void faults();
    void serverHoldsLess_data();
    void serverHoldsLess();
    void sourceShrinksWhileSending();
    void unsendableSource_data();
    void unsendableSource();
};

void TestUpload::blocks_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("blocks");
    QTest::newRow("empty") << qint64(0) << QList<qint64>{0};
    QTest::newRow("short") << qint64(100) << QList<qint64>{100};
    constexpr qint64 b = Upload::UploadBlockSize;
    QTest::newRow("one-full-block") << b << QList<qint64>{b, 0};
    QTest::newRow("one-block-and-a-byte") << b + 1 << QList<qint64>{b, 1};
    QTest::newRow("two-full-blocks") << 2 * b << QList<qint64>{b, b, 0};
}

// The sender reads whole blocks and ends with a shorter one (possibly empty); the progress
// refresh comes once per block with the bytes read so far, so it reaches the whole length with
// the last block.
void TestUpload::blocks() {
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, blocks);
    auto server = StartScripted();
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    const QByteArray data = Pattern(size);
    QVERIFY(WriteFile(f.workDir.file(QStringLiteral("f.bin")), data));

    QList<qint64> seen;
    qint64 expectedDone = 0;
    f.engine->connection.upload.BlockRead = [&](qint64 done, qint64 total, qint64 n) {
        seen << n;
        expectedDone += n;
        QCOMPARE(done, expectedDone);
        QCOMPARE(total, size);
    };
    QVERIFY(Run(f.engine->connection.upload.UploadFile(QStringLiteral("f.bin"), f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(seen, blocks);
    QCOMPARE(f.view.PercentLabel(), size > 0 ? QStringLiteral("100%") : QStringLiteral("0%"));

    QCOMPARE(ReadAll(server->uploadDir() + QStringLiteral("/f.bin")), data);
    const QList<QByteArray> commands = server->commands();
    // The first transfer of the session: EPSV is refused, PASV follows. SIZE after the upload
    // confirms the server holds every byte.
    QVERIFY(commands.size() >= 5);
    QCOMPARE(commands.mid(commands.size() - 5),
             (QList<QByteArray>{"TYPE I", "EPSV", "PASV", "STOR f.bin", "SIZE f.bin"}));
    // The data socket is gone; only the control connection remains.
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    QCOMPARE(f.conn.DataState, std::uint16_t(DataIdle));
}

void TestUpload::realServers_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    for (const char* kind : {"pyftpdlib", "vsftpd"}) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s-blanks", kind) << k << QStringLiteral("my file name.txt") << qint64(1000);
        QTest::addRow("%s-long-name", kind)
            << k << QStringLiteral("a_rather_long_file_name_for_the_upload.bin") << qint64(3000);
        QTest::addRow("%s-empty", kind) << k << QStringLiteral("empty.dat") << qint64(0);
        QTest::addRow("%s-two-full-blocks", kind) << k << QStringLiteral("b510") << qint64(510);
    }
}

// The remote file gets the name exactly as listed, blanks and length included.
void TestUpload::realServers() {
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    EngineFixture f;
    RealServer real;
    QVERIFY(real.start(server, f));
    const QByteArray data = Pattern(size);
    QVERIFY(WriteFile(f.workDir.file(name), data));

    QVERIFY(Run(f.engine->connection.upload.UploadFile(name, f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(real.storedDir + QLatin1Char('/') + name), data);
    QVERIFY(QFileInfo::exists(real.storedDir + QLatin1Char('/') + name));
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
}

void TestUpload::largeFile_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
}

// 64 MiB arrive whole and in order: the socket's send room fills many times, so blocks that went
// out only in part are completed before the next one is read.
void TestUpload::largeFile() {
    QFETCH(QString, server);
    constexpr qint64 kSize = 64 * 1024 * 1024 + 17;
    EngineFixture f;
    RealServer real;
    QVERIFY(real.start(server, f));

    const QString name = QStringLiteral("large.bin");
    {
        QFile out(f.workDir.file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QRandomGenerator random(20261222);
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kSize; written += chunk.size()) {
            chunk.resize(int(std::min<qint64>(chunk.size(), kSize - written)));
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            QCOMPARE(out.write(chunk), qint64(chunk.size()));
        }
    }
    qint64 blocks = 0;
    qint64 lastBlock = -1;
    f.engine->connection.upload.BlockRead = [&](qint64, qint64, qint64 n) {
        ++blocks;
        lastBlock = n;
    };
    QVERIFY(Run(f.engine->connection.upload.UploadFile(name, f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(blocks, kSize / Upload::UploadBlockSize + 1);
    QCOMPARE(lastBlock, kSize % Upload::UploadBlockSize);
    const QString stored = real.storedDir + QLatin1Char('/') + name;
    QCOMPARE(QFileInfo(stored).size(), kSize);
    QCOMPARE(Sha256Of(stored), Sha256Of(f.workDir.file(name)));
}

// A server that takes no data for a while fills the socket buffers and the send room: blocks
// then go out in part or not at all, and are completed before the next block is read.
void TestUpload::receiverStalls() {
    auto server =
        StartScripted({{"commands", QJsonObject{{"STOR", QJsonObject{{"data_delay", 800}}}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    const QByteArray data = Pattern(4 << 20);
    QVERIFY(WriteFile(f.workDir.file(QStringLiteral("stall.bin")), data));
    QVERIFY(Run(f.engine->connection.upload.UploadFile(QStringLiteral("stall.bin"), f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QVERIFY(ReadAll(server->uploadDir() + QStringLiteral("/stall.bin")) == data);
}

// A server that takes the data slowly: after the last block has been handed over, the upload
// goes on draining for far longer than the wait time. That drain is progress, not silence, so
// the upload completes instead of giving up on a server that is still reading.
void TestUpload::slowServerDrainsPastTheWaitTime() {
    auto server = StartScripted(
        {{"data_rcvbuf", 8192},
         {"commands", QJsonObject{{"STOR", QJsonObject{{"chunk_size", 8192}, {"interval", 20}}}}}});
    QVERIFY(server);
    EngineFixture f(1000);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    // About 2.5 s of reading at 8 KiB per 20 ms: well beyond the 1 s wait time.
    const QByteArray data = Pattern(1 << 20);
    QVERIFY(WriteFile(f.workDir.file(QStringLiteral("slow.bin")), data));
    QVERIFY(Run(f.engine->connection.upload.UploadFile(QStringLiteral("slow.bin"), f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QVERIFY(ReadAll(server->uploadDir() + QStringLiteral("/slow.bin")) == data);
}

void TestUpload::faults_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lateLine");  // a reply that arrives after the upload gave up

    const QJsonObject builtin;
    auto once = [&](const char* verb, const QJsonValue& fault) {
        return QJsonObject{{QString::fromLatin1(verb), QJsonArray{fault, builtin}}};
    };
    QTest::newRow("type-refused") << once("TYPE", "504 Type not implemented.") << qint64(300)
                                  << QStringLiteral(
                                         "Error changing Type to BINARY?\nThe server answered: "
                                         "504 Type not implemented.")
                                  << QString();
    QTest::newRow("pasv-refused") << once("PASV", "425 Cannot open passive connection.")
                                  << qint64(300)
                                  << QStringLiteral(
                                         "Error-Cannot use PASV port connection!\nThe server "
                                         "answered: 425 Cannot open passive connection.")
                                  << QString();
    QTest::newRow("data-connection-never-opens")
        << once("PASV", QJsonObject{{"listen", false}}) << qint64(300)
        << QStringLiteral(
               "Error-Cannot use PASV port connection!\nThe data connection to 127.0.0.1 port "
               "{port} (from the server's passive reply) failed: the connection was refused (no "
               "server listens there).")
        << QString();
    QTest::newRow("stor-refused") << once("STOR", "553 Could not create file.") << qint64(300)
                                  << QStringLiteral(
                                         "Transfer of f.bin failed: 553 Could not "
                                         "create file.")
                                  << QString();
    QTest::newRow("stor-unanswered")
        << once("STOR", QJsonValue::Null) << qint64(300)
        << QStringLiteral("Transfer of f.bin failed: the server sent nothing for 1 second.")
        << QString();
    QTest::newRow("failed-after-the-data")
        << once("STOR", QJsonObject{{"final", "452 Insufficient storage space."}}) << qint64(5000)
        << QStringLiteral("Transfer of f.bin failed: 452 Insufficient storage space.") << QString();
    QTest::newRow("cut-by-the-server")
        << once("STOR", QJsonObject{{"cut_after", 1000},
                                    {"final", "426 Connection closed; transfer aborted."}})
        << qint64(8 << 20)
        << QStringLiteral("Transfer of f.bin failed: 426 Connection closed; transfer aborted.")
        << QString();
    QTest::newRow("reset-by-the-server")
        << once("STOR", QJsonObject{{"cut_after", 1000},
                                    {"cut_rst", true},
                                    {"final", "426 Connection closed; transfer aborted."}})
        << qint64(8 << 20)
        << QStringLiteral("Transfer of f.bin failed: 426 Connection closed; transfer aborted.")
        << QString();
    QTest::newRow("no-final-reply")
        << once("STOR", QJsonObject{{"final", QJsonValue::Null}}) << qint64(300)
        << QStringLiteral("Transfer of f.bin failed: the server sent nothing for 1 second.")
        << QString();
    // The refusal comes once the upload has given up: the test gives the signal then.
    QTest::newRow("refusal-after-the-wait-gave-up")
        << once("STOR",
                QJsonObject{{"final", QJsonObject{{"reply", "451 Local error in processing."},
                                                  {"after_signal", "gave-up"}}}})
        << qint64(300)
        << QStringLiteral("Transfer of f.bin failed: the server sent nothing for 1 second.")
        << QStringLiteral("451 Local error in processing.");
}

// Every failure gives one message and leaves the session usable: the data socket is released
// and the next upload (the same file again) goes through, also when a refusal came late.
void TestUpload::faults() {
    QFETCH(QJsonObject, commands);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    QFETCH(QString, lateLine);
    auto server = StartScripted({{"commands", commands}, {"accept_timeout", 2000}});
    QVERIFY(server);
    EngineFixture f(1000);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    const QByteArray data = Pattern(size);
    QVERIFY(WriteFile(f.workDir.file(QStringLiteral("f.bin")), data));

    QVERIFY(!Run(f.engine->connection.upload.UploadFile(QStringLiteral("f.bin"), f.localPath)));
    QVERIFY(server->signal("gave-up"));
    // "{port}" in the message: the port the server named.
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(MessageMatches(f.messages.first(), message), qPrintable(f.messages.first()));
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    QCOMPARE(f.conn.DataState, std::uint16_t(DataIdle));
    if (!lateLine.isEmpty()) {
        // The late refusal is read between commands (the log shows it), not by the next one.
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(f.session.LogFileName).contains(lateLine.toUtf8()),
                                 kEventWaitMs);
    }

    f.messages.clear();
    QVERIFY(Run(f.engine->connection.upload.UploadFile(QStringLiteral("f.bin"), f.localPath)));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(server->uploadDir() + QStringLiteral("/f.bin")), data);
}

void TestUpload::serverHoldsLess_data() {
    QTest::addColumn<qint64>("resumeAt");
    QTest::newRow("whole-file") << qint64(0);
    QTest::newRow("resumed") << qint64(100);
}

// A plain upload confirmed with 226 whose file the server then sizes shorter than what was sent
// has failed, whole or resumed (REST and STOR): SIZE decides, not only under TLS.
void TestUpload::serverHoldsLess() {
    QFETCH(qint64, resumeAt);
    auto server = StartScripted({{"commands", QJsonObject{{"SIZE", "213 250"}}}});
    QVERIFY(server);
    EngineFixture f(1000);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QVERIFY(WriteFile(f.workDir.file(QStringLiteral("f.bin")), Pattern(300)));

    QVERIFY(!Run(
        f.engine->connection.upload.UploadFile(QStringLiteral("f.bin"), f.localPath, resumeAt)));
    QCOMPARE(f.messages,
             QStringList{QStringLiteral("Transfer of f.bin failed: the server holds 250 bytes of "
                                        "its 300.")});
    QCOMPARE(ReadAll(server->uploadDir() + QStringLiteral("/f.bin")).size(), 300 - resumeAt);
}

// A file cut short while it is sent is reported, and the data connection is reset rather than
// closed, so the server does not take the part it got for the whole file. (vsftpd tells a reset
// from an orderly end of the data; pyftpdlib takes both for the end.)
void TestUpload::sourceShrinksWhileSending() {
    EngineFixture f;
    RealServer real;
    QVERIFY(real.start(QStringLiteral("vsftpd"), f));
    const QString path = f.workDir.file(QStringLiteral("shrinks.bin"));
    QVERIFY(WriteFile(path, Pattern(4 << 20)));
    f.engine->connection.upload.BlockRead = [&](qint64 done, qint64, qint64) {
        if (done == Upload::UploadBlockSize * 2) {
            QVERIFY(QFile::resize(path, 5000));
        }
    };
    QVERIFY(
        !Run(f.engine->connection.upload.UploadFile(QStringLiteral("shrinks.bin"), f.localPath)));
    QCOMPARE(f.messages, QStringList{QStringLiteral("Cannot read the local file ") + path});
    const QByteArray reply = f.conn.Reply.text();
    QVERIFY2(!f.conn.Reply.hasCode(ReplyCode::TransferDone) && f.conn.Reply.hasFailureReply(),
             reply.constData());
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
}

void TestUpload::unsendableSource_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("make");  // "", "file" or "folder"
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("typeSent");
    QTest::newRow("missing") << QStringLiteral("gone.bin") << QString()
                             << QStringLiteral("Cannot read the local file ") << false;
    QTest::newRow("folder") << QStringLiteral("sub") << QStringLiteral("folder")
                            << QStringLiteral("Cannot read the local file ") << false;
    // A local name may hold a line break; it must never put a second command on the wire.
    QTest::newRow("line-break-in-name")
        << QStringLiteral("a\r\nDELE victim") << QStringLiteral("file")
        << QStringLiteral("Command refused") << true;
}

// Nothing reaches the server as the file (no STOR) when the file cannot be sent.
void TestUpload::unsendableSource() {
    QFETCH(QString, name);
    QFETCH(QString, make);
    QFETCH(QString, message);
    QFETCH(bool, typeSent);
    auto server = StartScripted();
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    if (make == QLatin1String("file")) {
        QVERIFY(WriteFile(f.workDir.file(name), "data"));
    } else if (make == QLatin1String("folder")) {
        QVERIFY(QDir(f.workDir.path()).mkdir(name));
    }

    QVERIFY(!Run(f.engine->connection.upload.UploadFile(name, f.localPath)));
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().startsWith(message), qPrintable(f.messages.first()));
    QVERIFY(Sync(f));
    const QList<QByteArray> commands = server->commands();
    QCOMPARE(commands.contains("TYPE I"), typeSent);
    for (const QByteArray& c : commands) {
        QVERIFY2(!c.startsWith("STOR") && !c.startsWith("DELE"), c.constData());
    }
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
}

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
