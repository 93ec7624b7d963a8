#include "session/SocketLayer.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kesto {

NotificationSink::NotificationSink(const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
}

struct SocketLayer::Entry {
    QTcpSocket* socket = nullptr;
    QPointer<NotificationSink> sink;
    NotifyKind kind = NotifyKind::Plain;
    int events = 0;
    quint64 registration = 0;  // bumps with every AsyncSelect, so stale posts are dropped
    int posted = 0;            // events posted and not yet delivered
    bool connectDone = false;
    bool connected = false;
    bool failed = false;
    bool peerClosed = false;
    int error = 0;
};

SocketLayer::SocketLayer(QObject* parent) : QObject(parent) {}

SocketLayer::~SocketLayer() {
    for (Entry* e : std::as_const(sockets_)) {
        e->socket->disconnect(this);
        e->socket->abort();
        delete e->socket;
        delete e;
    }
}

SocketLayer::Entry* SocketLayer::find(SocketHandle s) const {
    return sockets_.value(s, nullptr);
}

SocketHandle SocketLayer::CreateSocket() {
    const SocketHandle s = next_++;
    auto* e = new Entry;
    e->socket = new QTcpSocket;
    e->socket->setReadBufferSize(ReadBufferBytes);
    QTcpSocket* sock = e->socket;
    connect(sock, &QTcpSocket::connected, this, [this, s] { onConnected(s); });
    connect(sock, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
    connect(sock, &QTcpSocket::bytesWritten, this, [this, s] { onWritten(s); });
    connect(sock, &QTcpSocket::disconnected, this, [this, s] { onClosed(s, false); });
    connect(sock, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError err) {
        onClosed(s, err != QAbstractSocket::RemoteHostClosedError);
    });
    sockets_.insert(s, e);
    return s;
}

void SocketLayer::AsyncSelect(SocketHandle s, NotificationSink* sink, NotifyKind kind, int events) {
    Entry* e = find(s);
    if (!e) {
        return;
    }
    e->sink = sink;
    e->kind = kind;
    e->events = events;
    ++e->registration;
    e->posted = 0;
    // Conditions that already hold are announced at once.
    if ((events & FD_CONNECT) && e->connectDone) {
        post(s, FD_CONNECT);
    }
    if ((events & FD_READ) && (e->socket->bytesAvailable() > 0 || e->peerClosed)) {
        post(s, FD_READ);
    }
    if ((events & FD_CLOSE) && e->peerClosed) {
        post(s, FD_CLOSE);
    }
    if ((events & FD_WRITE) && e->connected && !e->peerClosed &&
        e->socket->bytesToWrite() < SendRoom) {
        post(s, FD_WRITE);
    }
}

void SocketLayer::post(SocketHandle s, int event) {
    Entry* e = find(s);
    if (!e || !(e->events & event) || (e->posted & event)) {
        return;
    }
    e->posted |= event;
    pending_.push_back({s, e->registration, event});
    if (!drainPosted_) {
        drainPosted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
}

void SocketLayer::drain() {
    drainPosted_ = false;
    // One pass serves every notification that is waiting and those that their handlers post
    // (an upload's next block), so a stream of them costs one trip through the event loop per
    // pass, not one each. The pass ends when the queue is empty (a sender's room is used up, a
    // reader has read everything) or its time is spent, and the window gets its turn.
    QElapsedTimer spent;
    spent.start();
    int delivered = 0;
    const QPointer<SocketLayer> alive(this);
    while (!pending_.empty()) {
        const Pending p = pending_.front();
        pending_.pop_front();
        // A handler may run the event loop, and a nested pass may take the next ones; it may
        // also end the program, and this layer with it.
        deliver(p.socket, p.registration, p.event);
        if (!alive) {
            return;
        }
        // The clock is read every few deliveries: one takes about a microsecond.
        if (++delivered % 16 == 0 && spent.nsecsElapsed() >= DrainBudgetNs) {
            break;
        }
    }
    if (!pending_.empty() && !drainPosted_) {
        drainPosted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
}

void SocketLayer::deliver(SocketHandle s, quint64 registration, int event) {
    Entry* e = find(s);
    if (!e || e->registration != registration) {
        return;
    }
    e->posted &= ~event;
    if (!(e->events & event)) {
        return;
    }
    NotificationSink* sink = e->sink;
    if (!sink) {
        return;
    }
    if (e->kind == NotifyKind::Plain) {
        if (sink->plain) {
            sink->plain(s);
        }
    } else if (sink->coded) {
        sink->coded(s, event, event == FD_CONNECT ? e->error : 0);
    }
}

void SocketLayer::Connect(SocketHandle s, const QHostAddress& address, quint16 port) {
    Entry* e = find(s);
    if (!e) {
        return;
    }
    e->socket->connectToHost(address, port);
}

void SocketLayer::Connect(SocketHandle s, quint32 address, quint16 port) {
    Connect(s, QHostAddress(address), port);
}

void SocketLayer::onConnected(SocketHandle s) {
    Entry* e = find(s);
    if (!e) {
        return;
    }
    e->connectDone = true;
    e->connected = true;
    post(s, FD_CONNECT);
    post(s, FD_WRITE);
}

void SocketLayer::onReadable(SocketHandle s) {
    post(s, FD_READ);
}

void SocketLayer::onWritten(SocketHandle s) {
    Entry* e = find(s);
    if (e && e->socket->bytesToWrite() < SendRoom) {
        post(s, FD_WRITE);
    }
}

void SocketLayer::onClosed(SocketHandle s, bool error) {
    Entry* e = find(s);
    if (!e || e->peerClosed) {
        if (e && error) {
            e->failed = true;
        }
        return;
    }
    if (!e->connectDone) {
        // The connect itself failed (refused, unreachable).
        e->connectDone = true;
        e->failed = true;
        e->error = int(e->socket->error()) + 1;
        e->peerClosed = true;
        post(s, FD_CONNECT);
        post(s, FD_READ);
        post(s, FD_CLOSE);
        return;
    }
    e->peerClosed = true;
    if (error) {
        e->failed = true;
    }
    post(s, FD_CLOSE);
    post(s, FD_READ);
}

qint64 SocketLayer::Send(SocketHandle s, const char* data, qint64 length) {
    Entry* e = find(s);
    if (!e || !e->connected || e->peerClosed) {
        return -1;
    }
    const qint64 room = SendRoom - e->socket->bytesToWrite();
    if (room <= 0) {
        return -1;
    }
    const qint64 n = std::min(room, length);
    if (n <= 0) {
        return 0;
    }
    return e->socket->write(data, n);
}

qint64 SocketLayer::Recv(SocketHandle s, char* buffer, qint64 length) {
    Entry* e = find(s);
    if (!e) {
        return 0;
    }
    if (e->socket->bytesAvailable() > 0) {
        return e->socket->read(buffer, length);
    }
    return e->peerClosed ? 0 : -1;
}

qint64 SocketLayer::Available(SocketHandle s) const {
    Entry* e = find(s);
    return e ? e->socket->bytesAvailable() : 0;
}

void SocketLayer::Shutdown(SocketHandle s, int how) {
    Entry* e = find(s);
    if (!e || how != 1 || !e->connected || e->peerClosed) {
        return;
    }
    e->socket->flush();
    const qintptr fd = e->socket->socketDescriptor();
    if (fd >= 0) {
        ::shutdown(int(fd), SHUT_WR);
    }
}

void SocketLayer::CloseSocket(SocketHandle s) {
    Entry* e = sockets_.take(s);
    if (!e) {
        return;
    }
    QTcpSocket* sock = e->socket;
    delete e;
    sock->disconnect(this);
    if (sock->state() != QAbstractSocket::ConnectedState || sock->bytesToWrite() == 0) {
        sock->abort();
        delete sock;
        return;
    }
    // Queued bytes still go out; the socket frees itself once they have (or after a bound).
    auto* guard = new QTimer(sock);
    guard->setSingleShot(true);
    connect(guard, &QTimer::timeout, sock, [sock] { sock->abort(); });
    sock->setParent(this);
    auto release = [this, sock] {
        QPointer<QTcpSocket> gone(sock);
        QMetaObject::invokeMethod(
            this, [gone] { delete gone.data(); }, Qt::QueuedConnection);
    };
    connect(sock, &QTcpSocket::disconnected, sock, release);
    connect(sock, &QTcpSocket::errorOccurred, sock, release);
    guard->start(30000);
    sock->disconnectFromHost();
}

void SocketLayer::AbortSocket(SocketHandle s) {
    Entry* e = sockets_.take(s);
    if (!e) {
        return;
    }
    e->socket->disconnect(this);
    // A plain close would still deliver what the system holds and end with a FIN, which an
    // upload's peer takes for a complete file; a zero linger makes the close a reset.
    const qintptr fd = e->socket->socketDescriptor();
    if (fd >= 0 && e->connected && !e->peerClosed) {
        const linger reset{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    e->socket->abort();
    delete e->socket;
    delete e;
}

bool SocketLayer::IsConnected(SocketHandle s) const {
    Entry* e = find(s);
    return e && e->connected && !e->peerClosed;
}

bool SocketLayer::HasFailed(SocketHandle s) const {
    Entry* e = find(s);
    return e && e->failed;
}

bool SocketLayer::PeerClosed(SocketHandle s) const {
    Entry* e = find(s);
    return !e || e->peerClosed;
}

qint64 SocketLayer::Queued(SocketHandle s) const {
    Entry* e = find(s);
    return e ? e->socket->bytesToWrite() : 0;
}

qint64 SocketLayer::Unacknowledged(SocketHandle s) const {
    Entry* e = find(s);
    if (!e) {
        return 0;
    }
    qint64 held = e->socket->bytesToWrite();
    const qintptr fd = e->socket->socketDescriptor();
    int inKernel = 0;
    if (fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &inKernel) == 0 && inKernel > 0) {
        held += inKernel;
    }
    return held;
}

int SocketLayer::OpenSocketCount() const {
    return int(sockets_.size());
}

}  // namespace kesto
