// The socket layer against real loopback connections: registrations, notifications and the
// read/send results the handlers rely on.

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "net/SocketLayer.h"
#include "support/TestSupport.h"

using namespace kesto;
using kesto::test::kEventWaitMs;

namespace {

struct Recorded {
    SocketHandle socket;
    int event;  // 0 for plain notifications
    int error;
};

// A sink that records every notification it receives.
struct RecordingSink {
    NotificationSink sink{QStringLiteral("PortInComm")};
    QVector<Recorded> seen;
    RecordingSink() {
        sink.plain = [this](SocketHandle s) { seen.append({s, 0, 0}); };
        sink.coded = [this](SocketHandle s, int event, int error) {
            seen.append({s, event, error});
        };
    }
    int count(int event) const {
        return int(std::count_if(seen.begin(), seen.end(),
                                 [event](const Recorded& r) { return r.event == event; }));
    }
};

// Lets every notification the layer has queued so far be delivered (and any that their delivery
// posts in the same pass): a call queued behind them runs only after they have.
bool Settle(SocketLayer& net) {
    bool reached = false;
    QMetaObject::invokeMethod(
        &net, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, kEventWaitMs);
}

}  // namespace

class TestSocketLayer : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void connectNotifiesWithoutError();
    void refusedConnectCarriesError();
    void readRegistrationPostsAtOnceWhenDataWaits();
    void newRegistrationReplacesOld();
    void noRepeatWithoutNewData();
    void recvResults();
    void closeDeliversQueuedBytes();
    void abortedSocketIsGone();

  private:
    SocketHandle connectedPair(SocketLayer& net, RecordingSink& rec);
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
};

void TestSocketLayer::init() {
    QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
}

void TestSocketLayer::cleanup() {
    server_.close();
    peer_ = nullptr;
}

// QTRY_* cannot return a value; a small variant for the helper above.
#define QTRY_VERIFY_WITH_TIMEOUT_RETURN(expr, timeout) \
    do {                                               \
        QElapsedTimer t_;                              \
        t_.start();                                    \
        while (!(expr) && t_.elapsed() < (timeout)) {  \
            QTest::qWait(10);                          \
        }                                              \
        if (!(expr))                                   \
            return NoSocket;                           \
    } while (0)

SocketHandle TestSocketLayer::connectedPair(SocketLayer& net, RecordingSink& rec) {
    const SocketHandle s = net.CreateSocket();
    net.AsyncSelect(s, &rec.sink, NotifyKind::Coded, FD_CONNECT);
    net.Connect(s, QHostAddress(QHostAddress::LocalHost).toIPv4Address(), server_.serverPort());
    if (!server_.waitForNewConnection(kEventWaitMs)) {
        return NoSocket;
    }
    peer_ = server_.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT_RETURN(rec.count(FD_CONNECT) == 1, kEventWaitMs);
    return s;
}

void TestSocketLayer::connectNotifiesWithoutError() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    QCOMPARE(rec.seen.first().error, 0);
    QVERIFY(net.IsConnected(s));
    QVERIFY(!net.HasFailed(s));
}

void TestSocketLayer::refusedConnectCarriesError() {
    // A port nobody listens on: take one from a server and close it again.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = net.CreateSocket();
    net.AsyncSelect(s, &rec.sink, NotifyKind::Coded, FD_CONNECT);
    net.Connect(s, QHostAddress(QHostAddress::LocalHost).toIPv4Address(), port);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(FD_CONNECT), 1, kEventWaitMs);
    QVERIFY(rec.seen.first().error != 0);
    QVERIFY(net.HasFailed(s));
    QVERIFY(!net.IsConnected(s));
}

void TestSocketLayer::readRegistrationPostsAtOnceWhenDataWaits() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    peer_->write("220 ready\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(net.Available(s) > 0, kEventWaitMs);
    rec.seen.clear();
    net.AsyncSelect(s, &rec.sink, NotifyKind::Plain, FD_READ);
    QTRY_COMPARE_WITH_TIMEOUT(rec.seen.size(), 1, kEventWaitMs);
    QCOMPARE(rec.seen.first().event, 0);  // plain: the socket only
    QCOMPARE(rec.seen.first().socket, s);
}

void TestSocketLayer::newRegistrationReplacesOld() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    // A write registration on a writable socket posts at once; replacing it with a read
    // registration before the post is delivered cancels it.
    rec.seen.clear();
    net.AsyncSelect(s, &rec.sink, NotifyKind::Plain, FD_WRITE);
    net.AsyncSelect(s, &rec.sink, NotifyKind::Coded, FD_READ);
    QVERIFY(Settle(net));
    QCOMPARE(rec.seen.size(), 0);
    peer_->write("x");
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(FD_READ), 1, kEventWaitMs);
    QCOMPARE(rec.count(FD_WRITE), 0);
}

void TestSocketLayer::noRepeatWithoutNewData() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    rec.seen.clear();
    net.AsyncSelect(s, &rec.sink, NotifyKind::Coded, FD_READ);
    peer_->write("abc");
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(FD_READ), 1, kEventWaitMs);
    // The handler did not read: nothing more arrives until new data does.
    QVERIFY(Settle(net));
    QCOMPARE(rec.count(FD_READ), 1);
    peer_->write("def");
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(FD_READ), 2, kEventWaitMs);
}

void TestSocketLayer::recvResults() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    char buf[1024];
    QCOMPARE(net.Recv(s, buf, sizeof buf), qint64(-1));  // nothing yet
    peer_->write("hello");
    peer_->flush();
    QTRY_VERIFY_WITH_TIMEOUT(net.Available(s) == 5, kEventWaitMs);
    QCOMPARE(net.Recv(s, buf, 2), qint64(2));
    QCOMPARE(net.Recv(s, buf, sizeof buf), qint64(3));
    QCOMPARE(QByteArray(buf, 3), QByteArray("llo"));
    peer_->write("tail");
    peer_->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(net.PeerClosed(s), kEventWaitMs);
    // What arrived before the close is still read, then 0 says the peer has gone.
    QCOMPARE(net.Recv(s, buf, sizeof buf), qint64(4));
    QCOMPARE(net.Recv(s, buf, sizeof buf), qint64(0));
    QVERIFY(!net.HasFailed(s));
}

void TestSocketLayer::closeDeliversQueuedBytes() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    QByteArray sent;
    const QByteArray block(1000, 'k');
    // Fill the send room, then close at once: every queued byte must still reach the peer.
    qint64 n = 0;
    while ((n = net.Send(s, block.constData(), block.size())) > 0) {
        sent.append(block.constData(), n);
    }
    QVERIFY(sent.size() >= SocketLayer::SendRoom);
    net.CloseSocket(s);
    QCOMPARE(net.OpenSocketCount(), 0);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (peer_->state() == QAbstractSocket::ConnectedState && t.elapsed() < kEventWaitMs) {
        QTest::qWait(10);  // the event loop, where the closing socket sends what it holds
        got += peer_->readAll();
    }
    got += peer_->readAll();
    QCOMPARE(got.size(), sent.size());
}

void TestSocketLayer::abortedSocketIsGone() {
    SocketLayer net;
    RecordingSink rec;
    const SocketHandle s = connectedPair(net, rec);
    QVERIFY(s != NoSocket);
    net.AbortSocket(s);
    QCOMPARE(net.OpenSocketCount(), 0);
    char buf[16];
    QCOMPARE(net.Recv(s, buf, sizeof buf), qint64(0));
    QCOMPARE(net.Send(s, "x", 1), qint64(-1));
    QTRY_COMPARE_WITH_TIMEOUT(peer_->state(), QAbstractSocket::UnconnectedState, kEventWaitMs);
}

QTEST_GUILESS_MAIN(TestSocketLayer)
#include "tst_socketlayer.moc"
