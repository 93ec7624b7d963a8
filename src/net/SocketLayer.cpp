#include "net/SocketLayer.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "core/Waits.h"

namespace kesto {

NotificationSink::NotificationSink(const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
}

namespace {

QString ProtocolName(QSsl::SslProtocol protocol) {
    switch (protocol) {
        case QSsl::TlsV1_2:
            return QStringLiteral("TLS 1.2");
        case QSsl::TlsV1_3:
            return QStringLiteral("TLS 1.3");
        default:
            return QStringLiteral("TLS (protocol %1)").arg(int(protocol));
    }
}

// The longest a finished TLS connection waits for its peer to close before it is dropped.
constexpr int kLingerMs = 30000;

}  // namespace

struct SocketLayer::Entry {
    QTcpSocket* socket = nullptr;
    QSslSocket* ssl = nullptr;  // the same socket when it may carry TLS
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
    bool encrypted = false;
    bool pinRefused = false;
    QByteArray pin;
    QString errorText;
    qint64 directLeft = 0;  // what Recv may still read past the library's buffer (plain only)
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

qint64 SocketLayer::queued(const Entry* e) {
    // Under TLS the plain text is encrypted at once: what waits is the encrypted stream.
    return e->socket->bytesToWrite() + (e->ssl ? e->ssl->encryptedBytesToWrite() : 0);
}

bool SocketLayer::hasRoom(const Entry* e) {
    // A plain connection sends straight to the system (Send), so it takes more only once
    // nothing of its own waits; TLS goes through the network library's queue.
    return e->ssl ? queued(e) < SendRoom : queued(e) == 0;
}

SocketHandle SocketLayer::CreateSocket(bool tls) {
    const SocketHandle s = next_++;
    auto* e = new Entry;
    if (tls) {
        e->ssl = new QSslSocket;
        e->socket = e->ssl;
    } else {
        e->socket = new QTcpSocket;
    }
    e->socket->setReadBufferSize(ReadBufferBytes);
    QTcpSocket* sock = e->socket;
    connect(sock, &QTcpSocket::connected, this, [this, s] { onConnected(s); });
    connect(sock, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
    connect(sock, &QTcpSocket::bytesWritten, this, [this, s] { onWritten(s); });
    connect(sock, &QTcpSocket::disconnected, this, [this, s] { onClosed(s, false); });
    connect(sock, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError err) {
        if (Entry* entry = find(s);
            entry && entry->errorText.isEmpty() && err != QAbstractSocket::RemoteHostClosedError) {
            entry->errorText = entry->socket->errorString();
        }
        onClosed(s, err != QAbstractSocket::RemoteHostClosedError);
    });
    if (e->ssl) {
        connect(e->ssl, &QSslSocket::encrypted, this, [this, s] { onEncrypted(s); });
        connect(e->ssl, &QSslSocket::encryptedBytesWritten, this, [this, s] { onWritten(s); });
        // The verdict on the certificate is the caller's: the handshake runs to its end and the
        // errors stay readable (TlsOf). The session is kept in a form a later connection can
        // resume.
        QSslConfiguration config = e->ssl->sslConfiguration();
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        if (!extraCa_.isEmpty()) {
            config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCa_);
        }
        e->ssl->setSslConfiguration(config);
    }
    sockets_.insert(s, e);
    return s;
}

void SocketLayer::SetExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    extraCa_ = certificates;
}

void SocketLayer::StartEncryption(SocketHandle s, const TlsStart& how) {
    Entry* e = find(s);
    if (!e || !e->ssl || !e->connected || e->peerClosed) {
        return;
    }
    if (Entry* from = find(how.resumeFrom); from && from->ssl) {
        // The whole configuration, the session ticket with it.
        e->ssl->setSslConfiguration(from->ssl->sslConfiguration());
    }
    e->ssl->setPeerVerifyName(how.peerName);
    e->pin = how.pinnedSha256;
    e->ssl->startClientEncryption();
}

void SocketLayer::onEncrypted(SocketHandle s) {
    // Every change of a socket (encrypted, connected, closed, bytes waiting or sent) may be what
    // a wait looks for.
    WakeHub::Program().Wake();
    Entry* e = find(s);
    if (!e || e->peerClosed) {
        return;
    }
    if (!e->pin.isEmpty() &&
        e->ssl->peerCertificate().digest(QCryptographicHash::Sha256) != e->pin) {
        // Nothing of this connection may be read: it counts as broken from now on. The socket
        // itself goes from a queued call (ending it inside its own signal is not safe).
        e->pinRefused = true;
        e->failed = true;
        e->peerClosed = true;
        e->errorText = QStringLiteral("the server showed another certificate");
        QMetaObject::invokeMethod(
            this,
            [this, s] {
                if (Entry* entry = find(s); entry && entry->pinRefused) {
                    entry->socket->abort();
                }
            },
            Qt::QueuedConnection);
        post(s, FD_CLOSE);
        post(s, FD_READ);
        return;
    }
    e->encrypted = true;
    // What came with the handshake and what may be sent now.
    if (e->ssl->bytesAvailable() > 0) {
        post(s, FD_READ);
    }
    if (hasRoom(e)) {
        post(s, FD_WRITE);
    }
}

TlsState SocketLayer::TlsOf(SocketHandle s) const {
    TlsState state;
    Entry* e = find(s);
    if (!e || !e->ssl || !e->encrypted) {
        return state;
    }
    state.encrypted = true;
    state.protocol = ProtocolName(e->ssl->sessionProtocol());
    state.cipher = e->ssl->sessionCipher().name();
    state.certificate = e->ssl->peerCertificate();
    state.errors = e->ssl->sslHandshakeErrors();
    return state;
}

bool SocketLayer::PinRefused(SocketHandle s) const {
    Entry* e = find(s);
    return e && e->pinRefused;
}

QString SocketLayer::ErrorText(SocketHandle s) const {
    Entry* e = find(s);
    return e ? e->errorText : QString();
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
    if ((events & FD_WRITE) && e->connected && !e->peerClosed && hasRoom(e)) {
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
        // A handler may end the program, and this layer with it.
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
    // What the handlers did is looked at by the waits once this pass is over.
    WakeHub::Program().Wake();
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
    WakeHub::Program().Wake();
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
    WakeHub::Program().Wake();
    if (Entry* e = find(s)) {
        e->directLeft = ReadBufferBytes;
    }
    post(s, FD_READ);
}

void SocketLayer::onWritten(SocketHandle s) {
    WakeHub::Program().Wake();
    Entry* e = find(s);
    if (e && hasRoom(e)) {
        post(s, FD_WRITE);
    }
}

void SocketLayer::onClosed(SocketHandle s, bool error) {
    WakeHub::Program().Wake();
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
    if (!hasRoom(e)) {
        return -1;
    }
    const qint64 n = e->ssl ? std::min(SendRoom - queued(e), length) : length;
    if (n <= 0) {
        return 0;
    }
    // A plain connection hands the bytes to the system at once: no copy into the socket's own
    // queue and no turn of the event loop before they go. Only what the system does not take
    // now waits in that queue, behind nothing, so the order holds; nothing more is taken until
    // it has gone.
    const qintptr fd = e->socket->socketDescriptor();
    if (!e->ssl && fd >= 0) {
        const ssize_t sent = ::send(int(fd), data, size_t(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == n) {
            return n;
        }
        // A broken connection is told now, as the system tells it: left for the network library
        // to find, it could be found only after the server's final reply had come.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            e->failed = true;
            if (e->errorText.isEmpty()) {
                e->errorText = QString::fromLocal8Bit(std::strerror(errno));
            }
            WakeHub::Program().Wake();
            return -1;
        }
        const qint64 taken = sent > 0 ? qint64(sent) : 0;
        const qint64 queuedRest = e->socket->write(data + taken, n - taken);
        return queuedRest < 0 ? (taken > 0 ? taken : -1) : taken + queuedRest;
    }
    return e->socket->write(data, n);
}

qint64 SocketLayer::Recv(SocketHandle s, char* buffer, qint64 length) {
    Entry* e = find(s);
    if (!e || e->pinRefused) {
        return 0;
    }
    if (e->socket->bytesAvailable() > 0) {
        return e->socket->read(buffer, length);
    }
    if (e->peerClosed) {
        return 0;
    }
    // A plain connection whose own buffer is empty reads from the system straight into the
    // caller's buffer: one copy less per byte. Its end is left for the network library to find
    // (an end of data stays readable), and a reset, which the system tells only once, is kept.
    // So that a reader that reads until nothing is left lets the event loop turn, it takes no
    // more this way than the network library would have buffered for one notification; what
    // is left announces itself again.
    const qintptr fd = e->socket->socketDescriptor();
    if (!e->ssl && fd >= 0 && e->connected && length > 0 && e->directLeft > 0) {
        const ssize_t n =
            ::recv(int(fd), buffer, size_t(std::min(length, e->directLeft)), MSG_DONTWAIT);
        if (n > 0) {
            e->directLeft -= n;
            return n;
        }
        // A reset counts as the end, as the network library counts it.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
            errno != ECONNRESET) {
            e->failed = true;
            if (e->errorText.isEmpty()) {
                e->errorText = QString::fromLocal8Bit(std::strerror(errno));
            }
        }
    }
    return -1;
}

qint64 SocketLayer::Available(SocketHandle s) const {
    Entry* e = find(s);
    return e && !e->pinRefused ? e->socket->bytesAvailable() : 0;
}

qint64 SocketLayer::Unread(SocketHandle s) const {
    Entry* e = find(s);
    if (!e || e->pinRefused) {
        return 0;
    }
    qint64 held = e->socket->bytesAvailable();
    const qintptr fd = e->socket->socketDescriptor();
    int inKernel = 0;
    if (fd >= 0 && ::ioctl(int(fd), SIOCINQ, &inKernel) == 0 && inKernel > 0) {
        held += inKernel;
    }
    return held;
}

void SocketLayer::Shutdown(SocketHandle s, int how) {
    Entry* e = find(s);
    // A TLS peer's close_notify ends its stream while its side of the connection stays open:
    // some servers (vsftpd) wait for the client's end before they confirm the transfer.
    if (!e || how != 1 || !e->connected || (e->peerClosed && !e->encrypted)) {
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
    const bool tls = e->encrypted && !e->peerClosed;
    delete e;
    sock->disconnect(this);
    if (tls && sock->state() == QAbstractSocket::ConnectedState) {
        closeTlsGracefully(sock);
        return;
    }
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

namespace {

// A finished TLS connection held open through a second descriptor until its peer closes it.
class TlsLinger : public QObject {
  public:
    TlsLinger(QTcpSocket* socket, int held, QObject* parent)
        : QObject(parent), socket_(socket), held_(held), reader_(held, QSocketNotifier::Read) {
        reader_.setEnabled(false);
        connect(&reader_, &QSocketNotifier::activated, this, [this] { drop(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { sendFin(); });
        QTimer::singleShot(kLingerMs, this, [this] { end(); });
    }
    ~TlsLinger() override {
        if (socket_) {
            socket_->abort();
            delete socket_.data();
        }
        ::close(held_);
    }

    void start() {
        socket_->disconnectFromHost();
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) {
            sendFin();
        }
    }

  private:
    // The library has sent close_notify and let go of its descriptor.
    void sendFin() {
        if (finSent_) {
            return;
        }
        finSent_ = true;
        ::shutdown(held_, SHUT_WR);
        reader_.setEnabled(true);
        if (socket_) {
            socket_->deleteLater();
        }
    }
    // Reads and drops what the peer still sends; its close ends the linger.
    void drop() {
        char sink[4096];
        while (true) {
            const ssize_t n = ::read(held_, sink, sizeof sink);
            if (n > 0) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return;
            }
            end();
            return;
        }
    }
    void end() {
        reader_.setEnabled(false);
        deleteLater();
    }

    QPointer<QTcpSocket> socket_;
    const int held_;
    QSocketNotifier reader_;
    bool finSent_ = false;
};

}  // namespace

void SocketLayer::closeTlsGracefully(QTcpSocket* sock) {
    // A close while the peer still sends (a TLS 1.3 session ticket that comes late, its answer to
    // our close_notify) makes the system answer with a reset, and a reset makes the peer's
    // system throw away what its program has not read yet: the end of an upload. So the
    // connection is held through a second descriptor: the network library sends close_notify
    // and lets go of its own descriptor, then the FIN goes out, and whatever the peer still
    // sends is read and dropped until it closes too.
    const int held = ::dup(int(sock->socketDescriptor()));
    if (held < 0) {
        // Without a second descriptor the library's own orderly close is the best there is.
        sock->setParent(this);
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        QTimer::singleShot(kLingerMs, sock, [sock] { sock->abort(); });
        sock->disconnectFromHost();
        return;
    }
    (new TlsLinger(sock, held, this))->start();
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

QString SocketLayer::ConnectFailure(SocketHandle s) const {
    Entry* e = find(s);
    if (!e || !e->connectDone || e->connected) {
        return QString();
    }
    const QTcpSocket* sock = e->socket;
    switch (sock->error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("the connection was refused (no server listens there)");
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("the connection timed out");
        case QAbstractSocket::NetworkError: {
            // The system's words tell an unreachable network or host from a time-out.
            const QString said = sock->errorString();
            if (said.contains(QLatin1String("unreachable"), Qt::CaseInsensitive)) {
                return QStringLiteral("no route to the host (%1)").arg(said.toLower());
            }
            if (said.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) {
                return QStringLiteral("the connection timed out");
            }
            return said.toLower();
        }
        default:
            return sock->errorString().toLower();
    }
}

bool SocketLayer::PeerClosed(SocketHandle s) const {
    Entry* e = find(s);
    return !e || e->peerClosed;
}

qint64 SocketLayer::Queued(SocketHandle s) const {
    Entry* e = find(s);
    return e ? queued(e) : 0;
}

qint64 SocketLayer::Unacknowledged(SocketHandle s) const {
    Entry* e = find(s);
    if (!e) {
        return 0;
    }
    qint64 held = queued(e);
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
