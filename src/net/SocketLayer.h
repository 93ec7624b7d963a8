#pragma once

// A small asynchronous socket layer on Qt Network. Sockets are named by handles; each socket has
// at most one registration (sink, kind, event set) and a new registration replaces the old one.
// Notifications are posted to the UI thread's event loop and delivered to the registered sink:
// plain ones carry only the socket, coded ones also the event and an error word. Registering for
// a condition that already holds (data waiting, room to write, connect done, peer closed) posts
// its notification at once; a notification is posted again only after new data, new room or a
// new registration, so nothing spins.
//
// A socket may carry TLS: made with tls set, it is a plain TCP connection until StartEncryption
// runs the client handshake on it; from then on Send and Recv move the plain text inside the
// encrypted stream. The handshake completes whatever the certificate, and what the system thinks
// of it (TlsOf) is the caller's to judge before it sends anything; only a pinned certificate is
// checked here, so that a data connection showing another one never yields a byte.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <deque>
#include <functional>

class QTcpSocket;

namespace kesto {

// A socket of the layer, by its handle.
using SocketHandle = int;
constexpr SocketHandle NoSocket = 0;

enum NetEvent : int {
    FD_READ = 0x01,
    FD_WRITE = 0x02,
    FD_CONNECT = 0x10,
    FD_CLOSE = 0x20,
};

enum class NotifyKind { Plain, Coded };

// A receiver of socket notifications (PortInComm, PortInData, PortOutData).
class NotificationSink : public QObject {
    Q_OBJECT
  public:
    explicit NotificationSink(const QString& name, QObject* parent = nullptr);

    std::function<void(SocketHandle)> plain;
    // event is one of NetEvent; error is 0 on success (a failed connect carries its error).
    std::function<void(SocketHandle, int event, int error)> coded;
};

// How a socket's TLS handshake starts.
struct TlsStart {
    // The name the certificate must carry: the host as the site's host text names it, not the
    // address connected to.
    QString peerName;
    // A socket whose TLS session this one resumes (a data connection resumes the control
    // connection's, which servers such as vsftpd insist on); its settings are taken over too.
    SocketHandle resumeFrom = NoSocket;
    // Non-empty: the SHA-256 digest the certificate must have. Any other ends the connection as
    // failed before a byte of it can be read.
    QByteArray pinnedSha256;
};

// What a socket's handshake brought.
struct TlsState {
    bool encrypted = false;
    QString protocol;  // "TLS 1.3"
    QString cipher;    // "TLS_AES_256_GCM_SHA384"
    QSslCertificate certificate;
    // Why the system does not vouch for the certificate (untrusted issuer, another name,
    // expired); empty when it is trusted and names the peer.
    QList<QSslError> errors;
};

class SocketLayer : public QObject {
    Q_OBJECT
  public:
    // What a TLS socket may hold queued for sending before Send reports "would block": several
    // of an upload's blocks, so that the system always has the next one when it takes one. A
    // plain socket hands its bytes to the system at once and holds at most what the system did
    // not take of one call.
    static constexpr qint64 SendRoom = 1024 * 1024;
    // What one socket buffers from the network before it stops reading: a data connection's
    // whole chunk comes from one read of the system.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;

    explicit SocketLayer(QObject* parent = nullptr);
    ~SocketLayer() override;

    // tls: the connection may carry TLS later (StartEncryption).
    [[nodiscard]] SocketHandle CreateSocket(bool tls = false);
    void AsyncSelect(SocketHandle s, NotificationSink* sink, NotifyKind kind, int events);
    // Starts the connect to an IPv4 or IPv6 address.
    void Connect(SocketHandle s, const QHostAddress& address, quint16 port);
    // address is IPv4 in host order.
    void Connect(SocketHandle s, quint32 address, quint16 port);
    // Queues bytes for sending; returns how many were taken (0 .. length), or -1 when nothing
    // can be taken now (no room, not connected, or the connection is gone).
    qint64 Send(SocketHandle s, const char* data, qint64 length);
    // Reads up to length bytes; returns the count, 0 once the peer has closed and everything is
    // read (also after an error), -1 when nothing can be read now.
    qint64 Recv(SocketHandle s, char* buffer, qint64 length);
    [[nodiscard]] qint64 Available(SocketHandle s) const;
    // Bytes that have arrived and wait to be read: what Available counts and what the system
    // still holds for the connection (under TLS still encrypted), which the network library
    // takes in at the event loop's next turn. 0 once everything that came has been read.
    [[nodiscard]] qint64 Unread(SocketHandle s) const;
    // how = 1 ends the sending direction.
    void Shutdown(SocketHandle s, int how);
    // Releases the socket; bytes already queued are still delivered before the connection
    // closes (an upload's end of file is that close).
    void CloseSocket(SocketHandle s);
    // Drops the connection at once, without delivering what is queued: the peer sees a reset,
    // never an orderly end of the data.
    void AbortSocket(SocketHandle s);

    // Starts the client handshake on a connected socket made with tls. Its end shows in
    // TlsOf(s).encrypted, or as a failure (HasFailed, PeerClosed, ErrorText).
    void StartEncryption(SocketHandle s, const TlsStart& how);
    [[nodiscard]] TlsState TlsOf(SocketHandle s) const;
    // The certificate did not have the pinned digest.
    [[nodiscard]] bool PinRefused(SocketHandle s) const;
    // What ended the connection, as the network library words it (empty when nothing did).
    [[nodiscard]] QString ErrorText(SocketHandle s) const;
    // Certificates of authorities trusted beside the system's, for every handshake from now on
    // (tests make their own authority; the program never adds one).
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates);

    [[nodiscard]] bool IsConnected(SocketHandle s) const;
    // The connect failed, or the connection ended with an error (reset, refused).
    [[nodiscard]] bool HasFailed(SocketHandle s) const;
    // Why the connect failed, in words ("the connection was refused"); empty when it has not.
    [[nodiscard]] QString ConnectFailure(SocketHandle s) const;
    // The peer has closed its end (orderly or not).
    [[nodiscard]] bool PeerClosed(SocketHandle s) const;
    // Bytes handed to Send that the system has not taken yet.
    [[nodiscard]] qint64 Queued(SocketHandle s) const;
    // Bytes handed to Send that the peer has not yet acknowledged: the queue above and what the
    // system still holds for the connection. 0 once everything sent has arrived.
    [[nodiscard]] qint64 Unacknowledged(SocketHandle s) const;
    // Sockets still held (tests use it to see that nothing leaks across transfers).
    [[nodiscard]] int OpenSocketCount() const;

  private:
    struct Entry;
    // A notification waiting for delivery, in the order it was posted.
    struct Pending {
        SocketHandle socket;
        quint64 registration;
        int event;
    };
    // How long one pass of the queue may deliver before the event loop gets its turn.
    static constexpr qint64 DrainBudgetNs = 4'000'000;

    void post(SocketHandle s, int event);
    // Delivers the waiting notifications, also those their handlers cause, until the queue is
    // empty or the budget is spent; the rest waits for the next pass.
    void drain();
    void deliver(SocketHandle s, quint64 registration, int event);
    void onConnected(SocketHandle s);
    void onReadable(SocketHandle s);
    void onWritten(SocketHandle s);
    void onClosed(SocketHandle s, bool error);
    void onEncrypted(SocketHandle s);
    // Ends a TLS connection whose sending is done without ever answering the peer with a reset.
    void closeTlsGracefully(QTcpSocket* socket);
    Entry* find(SocketHandle s) const;
    static qint64 queued(const Entry* e);
    // Whether Send takes bytes now.
    static bool hasRoom(const Entry* e);

    QHash<SocketHandle, Entry*> sockets_;
    SocketHandle next_ = 1;
    std::deque<Pending> pending_;
    bool drainPosted_ = false;  // a pass is queued in the event loop
    QList<QSslCertificate> extraCa_;
};

}  // namespace kesto
