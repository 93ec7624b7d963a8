// Guards the test servers themselves: a bare QTcpSocket client (no engine code) logs in, lists,
// downloads and uploads on each server (pure-ftpd too), and plays a few of the scripted server's
// faults.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include "support/FtpServers.h"
#include "support/TestSupport.h"

using namespace kesto::test;

namespace {

// Reads a data connection until the server closes it.
QByteArray ReadToEnd(QTcpSocket& data) {
    QByteArray out;
    // One deadline covers the whole read, so a server that trickles bytes can't restart the wait
    // with each piece.
    QDeadlineTimer deadline(kServerWaitMs);
    while (!deadline.hasExpired()) {
        out += data.readAll();
        // A timeout and a close both end the loop, and the bytes read so far are returned either
        // way, so callers compare the exact content. The wait is clamped to at least 1 ms because
        // Qt takes -1 as "wait without limit".
        if (data.state() != QAbstractSocket::ConnectedState ||
            !data.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            break;
        }
    }
    // Bytes that arrived together with the close are still in the socket's buffer when the loop
    // breaks; this last readAll() collects them.
    return out + data.readAll();
}

// All three fields stay empty when the data connection could not be made, and `data` stays empty
// for STOR.
struct Transfer {
    QByteArray start;  // the preliminary reply
    QByteArray data;   // what came over the data connection
    QByteArray final;  // the reply after it
};

// A minimal blocking FTP client; every wait is bounded.
class Client {
  public:
    [[nodiscard]] bool connectTo(quint16 port) {
        control_.connectToHost(QHostAddress::LocalHost, port);
        return control_.waitForConnected(kServerWaitMs);
    }

    // Reads up to and including the next final reply line ("ddd " ... LF); empty when the
    // connection closes first.
    QByteArray reply() {
        // Without the multiline option "^" matches only at the start of the buffer, so later lines
        // are found through the "\n" branch. "220-Welcome" has a hyphen after its code and is
        // passed over; "220 ready" ends the reply.
        static const QRegularExpression final(QStringLiteral("(^|\\n)\\d{3} [^\\n]*\\n"));
        QDeadlineTimer deadline(kServerWaitMs);
        while (!deadline.hasExpired()) {
            // Latin-1 turns each byte into exactly one character, so capturedEnd() is also a byte
            // offset into pending_, even with NUL or invalid UTF-8 before the match.
            const QRegularExpressionMatch m = final.match(QString::fromLatin1(pending_));
            if (m.hasMatch()) {
                // Cuts from the start of the buffer, not of the match, so continuation lines and
                // any junk ahead of the final line belong to the reply. What follows stays for the
                // next call: "200 ok" and "226 late" arriving together still come out as two
                // replies.
                const QByteArray out = pending_.left(m.capturedEnd());
                pending_.remove(0, m.capturedEnd());
                return out;
            }
            // A timeout ends the wait like a close does. An unfinished line stays in pending_,
            // where rest() can still fetch it.
            if (!readMore(deadline)) {
                break;
            }
        }
        return {};
    }

    // Everything until the server closes the control connection.
    QByteArray rest() {
        // Running out of time also ends this, so a caller that needs to know the server closed
        // must check connected() afterwards.
        QDeadlineTimer deadline(kServerWaitMs);
        while (readMore(deadline)) {
        }
        return std::exchange(pending_, {});
    }

    // Returns the oldest unread reply, so earlier replies must have been read first; otherwise
    // each answer is taken for that of the next command.
    QByteArray command(const QByteArray& line) {
        send(line);
        return reply();
    }

    void send(const QByteArray& line) {
        // Keeps the exact bytes, line ends included, for comparison with what the scripted server
        // reports it received.
        sent_ += line + "\r\n";
        control_.write(line + "\r\n");
        // No event loop runs here, so the buffered line goes out during this wait.
        control_.waitForBytesWritten(kServerWaitMs);
    }

    // Sends PASV and returns the port of its reply (0 when there is none).
    quint16 passive() {
        const QByteArray r = command("PASV");
        // Only the last two numbers count: "(127,0,0,1,195,80)" gives 195 * 256 + 80 = 50000. The
        // address is ignored and callers connect to localhost, which lets a test script any
        // address into the reply.
        static const QRegularExpression numbers(QStringLiteral("\\((\\d+,){4}(\\d+),(\\d+)\\)"));
        const QRegularExpressionMatch m = numbers.match(QString::fromLatin1(r));
        return m.hasMatch() ? quint16(m.captured(2).toUInt() * 256 + m.captured(3).toUInt()) : 0;
    }

    // PASV, the data connection, the command; then `upload` is sent, or the data is read.
    Transfer transfer(const QByteArray& line, const QByteArray& upload = {}) {
        Transfer t;
        QTcpSocket data;
        // The data connection is made before the command is sent. If it fails, the command is
        // never sent and no reply to it is left to confuse the next exchange.
        data.connectToHost(QHostAddress::LocalHost, passive());
        if (!data.waitForConnected(kServerWaitMs)) {
            return t;
        }
        send(line);
        t.start = reply();
        // In an upload the end of the data connection marks the end of the file, so the socket is
        // closed only once its buffer is empty, and the final reply is read after that.
        if (line.startsWith("STOR")) {
            data.write(upload);
            while (data.bytesToWrite() > 0 && data.waitForBytesWritten(kServerWaitMs)) {
            }
            data.disconnectFromHost();
        } else {
            // The server ends a download or listing by closing the data connection, so this
            // returns at the close or at the deadline.
            t.data = ReadToEnd(data);
        }
        t.final = reply();
        return t;
    }

    // The socket notices a close while it waits, so ask only after reply() or rest() has run.
    bool connected() const { return control_.state() == QAbstractSocket::ConnectedState; }
    const QByteArray& sent() const { return sent_; }

  private:
    bool readMore(const QDeadlineTimer& deadline) {
        // Waiting is only for new data: bytes already buffered would not end a waitForReadyRead(),
        // so they are taken without one.
        if (control_.bytesAvailable() == 0 &&
            !control_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            return false;
        }
        pending_ += control_.readAll();
        return true;
    }

    QTcpSocket control_;
    // Received but not yet handed out; reply() takes from the front, rest() takes everything.
    QByteArray pending_;
    QByteArray sent_;
};

// 150, or 125 from pyftpdlib when the data connection is open already; pure-ftpd's may have
// two lines ("150-Accepted data connection", "150 0.0 kbytes to download").
bool IsPreliminary(const QByteArray& reply) {
    return reply.startsWith("150 ") || reply.startsWith("125 ") || reply.startsWith("150-");
}

// Bytes that break naive text handling: NUL, CR LF, high bytes, invalid UTF-8.
const QByteArray kFileBytes("Hello\r\n\0\xff\xfe\xc3\x28 end\n", 17);

}  // namespace

class TestServers : public QObject {
    Q_OBJECT
  private slots:
    void session_data();
    void session();
    void scriptedGreeting_data();
    void scriptedGreeting();
    void scriptedDataFaults();
    void scriptedControlFaults();
};

void TestServers::session_data() {
    // The enum travels as an int, which a test column accepts as it is, and session() casts it
    // back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("uploadFolder");
    using K = ServerProcess::Kind;
    QTest::newRow("scripted") << int(K::Scripted) << QByteArray("user") << QByteArray("pass")
                              << QByteArray();
    QTest::newRow("pyftpdlib") << int(K::Pyftpdlib) << QByteArray("tester") << QByteArray("s3cret")
                               << QByteArray();
    // session() hands these credentials to the client only; StartVsftpd() gets just the folder. An
    // upload folder, where given, is entered with CWD before STOR.
    QTest::newRow("vsftpd") << int(K::Vsftpd) << QByteArray("anonymous") << QByteArray("x@y")
                            << QByteArray("incoming");
    QTest::newRow("pure-ftpd") << int(K::PureFtpd) << QByteArray("tester") << QByteArray("s3cret")
                               << QByteArray("incoming");
}

// Login, PASV, LIST, RETR, STOR and QUIT with exact bytes on every server.
void TestServers::session() {
    QFETCH(int, kind);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, uploadFolder);
    // Declared before the server, so it is destroyed after it.
    ScopedWorkDir work;
    const QString root = work.file(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root));
    {
        // The block closes the file, which flushes it to disk before a server starts on the
        // folder.
        QFile f(QDir(root).filePath(QStringLiteral("hello.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes all 17 bytes. Passed as a plain C string, the content would stop at the NUL after
        // the first 7.
        f.write(kFileBytes);
    }
    std::unique_ptr<ServerProcess> server;
    switch (ServerProcess::Kind(kind)) {
        case ServerProcess::Kind::Scripted:
            server = StartScripted({{"files_dir", root}});
            break;
        case ServerProcess::Kind::Pyftpdlib:
            server = StartPyftpdlib(root, QString::fromLatin1(user), QString::fromLatin1(password));
            break;
        case ServerProcess::Kind::Vsftpd:
            server = StartVsftpd(root);
            break;
        case ServerProcess::Kind::PureFtpd:
            // A reason here skips this row alone; a server that is expected to run and does not
            // start fails the QVERIFY below.
            if (const QString why = PureFtpdUnavailable(); !why.isEmpty()) {
                QSKIP(qPrintable(why));
            }
            server = StartPureFtpd(root, QString::fromLatin1(user), QString::fromLatin1(password));
            break;
    }
    QVERIFY(server);
    QCOMPARE(server->host(), QStringLiteral("127.0.0.1:%1").arg(server->port()));

    Client c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY2(c.reply().startsWith("220"), "greeting");
    const QByteArray userReply = c.command("USER " + user);
    QVERIFY2(userReply.startsWith("331"), userReply.constData());
    const QByteArray passReply = c.command("PASS " + password);
    QVERIFY2(passReply.startsWith("230"), passReply.constData());
    QVERIFY(c.command("SYST").startsWith("215 UNIX"));
    // In ASCII type a server may convert line ends, and the exact byte comparisons below would
    // fail.
    QVERIFY(c.command("TYPE I").startsWith("200"));

    const Transfer list = c.transfer("LIST");
    QVERIFY2(IsPreliminary(list.start), list.start.constData());
    QVERIFY2(list.data.contains(" hello.bin\r\n"), list.data.constData());
    QVERIFY(list.final.startsWith("226"));

    const Transfer retr = c.transfer("RETR hello.bin");
    QVERIFY2(IsPreliminary(retr.start), retr.start.constData());
    QCOMPARE(retr.data, kFileBytes);
    QVERIFY(retr.final.startsWith("226"));

    if (!uploadFolder.isEmpty()) {
        QVERIFY(c.command("CWD " + uploadFolder).startsWith("250"));
    }
    // 17 * 5000 = 85000 bytes, more than one TCP segment can carry, so the upload has to cross in
    // several pieces.
    const QByteArray uploaded = kFileBytes.repeated(5000);
    const Transfer stor = c.transfer("STOR up.bin", uploaded);
    QVERIFY(IsPreliminary(stor.start));
    QVERIFY(stor.final.startsWith("226"));
    // Read only after the 226, the server's word that the file is complete.
    QCOMPARE(ReadAll(QDir(server->uploadDir()).filePath(QStringLiteral("up.bin"))), uploaded);

    QVERIFY(c.command("QUIT").startsWith("221"));
    // The whole control stream is compared byte for byte, including the PASV lines that transfer()
    // sends by itself.
    if (server->kind() == ServerProcess::Kind::Scripted) {
        QCOMPARE(server->received(), c.sent());
        QCOMPARE(server->commands().value(0), "USER " + user);
        QCOMPARE(server->commands().last(), QByteArray("QUIT"));
    }

    // Stopping leaves nothing listening on the port.
    const quint16 port = server->port();
    server->stop();
    QVERIFY(!server->isRunning());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // A refusal shows that the port has no listener; a mere timeout would report a different
    // error.
    QVERIFY(!probe.waitForConnected(kServerWaitMs));
    QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
}

void TestServers::scriptedGreeting_data() {
    // `greeting` is the script given to the server, `expected` the exact bytes the client must
    // get, and `closes` whether they are read with rest() or reply().
    QTest::addColumn<QJsonValue>("greeting");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("closes");
    QTest::newRow("split-in-code") << QJsonValue(Chunks({"22", Delay(100), "0 ready\r\n"}))
                                   << QByteArray("220 ready\r\n") << false;
    QTest::newRow("single-bytes") << QJsonValue(Chunks({"2", "2", "0", " ", "o", "k", "\r", "\n"}))
                                  << QByteArray("220 ok\r\n") << false;
    QTest::newRow("multi-line")
        << QJsonValue(QJsonObject{{"reply", QJsonArray{"220-Welcome", "220-to it", "220 ready"}}})
        << QByteArray("220-Welcome\r\n220-to it\r\n220 ready\r\n") << false;
    // The first line has no reply code, so reply() reads on to the "220 " line and returns both: 6
    // + 7 = 13 bytes.
    QTest::newRow("garbage") << QJsonValue(Chunks({Hex(QByteArray("\0\xff\xc3\x28\r\n", 6)),
                                                   Base64("220 \x80\r\n")}))
                             << QByteArray("\0\xff\xc3\x28\r\n220 \x80\r\n", 13) << false;
    // 5 << 20 is 5242880 bytes of "x" without a line end, so reply() must gather many reads before
    // it finds the final line.
    QTest::newRow("huge-line") << QJsonValue(Chunks({Repeat("x", 5 << 20), "\r\n220 ok\r\n"}))
                               << QByteArray(5 << 20, 'x') + "\r\n220 ok\r\n"
                               << false;
    QTest::newRow("close-at-once")
        << QJsonValue(QJsonObject{{"close", true}}) << QByteArray() << true;
    // No greeting: the first bytes the client sees answer its own NOOP.
    QTest::newRow("none") << QJsonValue(QJsonValue::Null) << QByteArray("200 NOOP ok.\r\n")
                          << false;
}

void TestServers::scriptedGreeting() {
    QFETCH(QJsonValue, greeting);
    QFETCH(QByteArray, expected);
    QFETCH(bool, closes);
    auto server = StartScripted({{"greeting", greeting}});
    QVERIFY(server);
    Client c;
    QVERIFY(c.connectTo(server->port()));
    // Without a greeting reply() would wait out its deadline, so the client speaks first.
    if (greeting.isNull()) {
        c.send("NOOP");
    }
    QCOMPARE(closes ? c.rest() : c.reply(), expected);
    // Tells a real close from a rest() that merely ran out of time.
    QCOMPARE(c.connected(), !closes);
}

// Refused and cut data connections, a custom passive reply, a missing preliminary reply.
void TestServers::scriptedDataFaults() {
    // The entries of a list are used up one per command: the first PASV names a port without a
    // listener, the second behaves normally, the third has its own text. Likewise the first RETR
    // is cut and the second sends no preliminary reply.
    auto server = StartScripted({
        {"files", QJsonObject{{"a.bin", Repeat("ab", 1000)}}},
        {"commands",
         QJsonObject{
             {"PASV", QJsonArray{QJsonObject{{"listen", false}}, QJsonObject{},
                                 "227 Entering Passive Mode (10,9,8,7,{p1},{p2})"}},
             {"RETR", QJsonArray{QJsonObject{{"cut_after", 5},
                                             {"cut_rst", true},
                                             {"final", "426 Transfer aborted."}},
                                 QJsonObject{{"start", QJsonValue::Null}}}},
         }},
    });
    QVERIFY(server);
    Client c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.reply().startsWith("220"));

    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, c.passive());
    QVERIFY(!refused.waitForConnected(kServerWaitMs));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    QTcpSocket cut;
    cut.connectToHost(QHostAddress::LocalHost, c.passive());
    QVERIFY(cut.waitForConnected(kServerWaitMs));
    c.send("RETR a.bin");
    QVERIFY(c.reply().startsWith("150"));
    // The first five of the file's 2000 bytes. ReadToEnd() takes the reset as an end like any
    // other.
    QCOMPARE(ReadToEnd(cut), QByteArray("ababa"));
    QCOMPARE(c.reply(), QByteArray("426 Transfer aborted.\r\n"));

    // The custom 227 names another address, but the listener behind its port is real.
    const QByteArray pasv = c.command("PASV");
    QVERIFY2(pasv.startsWith("227 Entering Passive Mode (10,9,8,7,"), pasv.constData());
    const QList<QJsonObject> pasvEvents = server->events(QStringLiteral("pasv"));
    // One event per PASV, including the first, which had no listener; the last one belongs to the
    // reply just read.
    QCOMPARE(pasvEvents.size(), 3);
    const int port = pasvEvents.last().value(QStringLiteral("port")).toInt();
    // {p1} and {p2} stand for the high and low byte of the port: 50000 would appear as "195,80".
    QVERIFY(pasv.contains(QByteArray::number(port >> 8) + "," + QByteArray::number(port & 255)));
    QTcpSocket noStart;
    noStart.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(noStart.waitForConnected(kServerWaitMs));
    c.send("RETR a.bin");
    QCOMPARE(ReadToEnd(noStart), QByteArray("ab").repeated(1000));
    QCOMPARE(c.reply(), QByteArray("226 Transfer complete.\r\n"));  // no 150 before it
    // The cut transfer counts as well as the complete one.
    QCOMPARE(server->events(QStringLiteral("data-sent")).size(), 2);
}

// Sequences per verb, a late extra reply, silence, and the connection closed at a command.
void TestServers::scriptedControlFaults() {
    auto server = StartScripted({
        {"commands",
         QJsonObject{
             {"USER", QJsonArray{"530 Not now.", QJsonObject{}}},
             {"NOOP", QJsonObject{{"reply", "200 ok"},
                                  {"late", QJsonObject{{"delay", 50}, {"reply", "226 late"}}}}},
             {"PWD", QJsonValue::Null},
             {"CWD", QJsonObject{{"close", true}}},
         }},
    });
    QVERIFY(server);
    Client c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.reply().startsWith("220"));
    // The same command twice walks through the USER list: first the scripted refusal, then, for
    // the empty object, the server's ordinary answer.
    QCOMPARE(c.command("USER me"), QByteArray("530 Not now.\r\n"));
    QCOMPARE(c.command("USER me"), QByteArray("331 Password required for me.\r\n"));
    QCOMPARE(c.command("NOOP"), QByteArray("200 ok\r\n"));
    // Nothing was sent for this one. Left unread, it would turn up in the rest() below.
    QCOMPARE(c.reply(), QByteArray("226 late\r\n"));
    // Sent without command(), which would wait out its deadline for a reply that never comes. The
    // next wait makes sure PWD has arrived before CWD ends the connection.
    c.send("PWD");
    QVERIFY(server->waitForReceived("PWD\r\n"));
    c.send("CWD /x");
    QCOMPARE(c.rest(), QByteArray());  // PWD got no reply, CWD closed the connection
    QVERIFY(!c.connected());
    // The server's own report can reach the test later than the close reaches the client, so it is
    // waited for.
    QVERIFY(server->waitForEvent(QStringLiteral("close")));
    QCOMPARE(server->events(QStringLiteral("close")).value(0).value(QStringLiteral("by")),
             QJsonValue("server"));
    QCOMPARE(server->received(1), c.sent());
}

// Only sockets and a server process are used, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"
