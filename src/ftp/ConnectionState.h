#pragma once

// What one FTP connection is and learnt: its control connection and reply buffer, its data
// connection, what the server told it, its protection, the folder it stands in, whether an
// operation runs on it and whether it was asked to stop. Each connection owns one; nothing of it
// is shared with another connection.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "core/Operations.h"
#include "core/Session.h"
#include "net/SocketLayer.h"
#include "rules/FeatReply.h"
#include "rules/ReplyBuffer.h"

namespace kesto {

// Operation states of the control connection (ControlConnection keeps its own). ControlIdle
// also ends every wait.
enum ControlStateValue : std::uint16_t {
    ControlNone = 0,  // before the first connect
    ControlIdle = 10,
    ControlResolving = 100,
    ControlConnecting = 110,
    ControlReceiving = 210,
    ControlSendPending = 300,
};

// Operation states of the one data connection; the receive values share the control numbers.
enum DataStateValue : std::uint16_t {
    DataIdle = 10,
    DataConnecting = 110,
    DataReceiving = 210,
    UploadOpening = 1100,
    UploadSending = 1101,
    UploadLastBlock = 1102,
};

struct ConnectionState : OperationState {
    // quitting: the program's end. The work files are the connection's own: its byte trace and
    // its receive file.
    ConnectionState(const bool& quitting, QString traceFile, QString dataFile)
        : OperationState(quitting),
          TraceFileName(std::move(traceFile)),
          DataFileName(std::move(dataFile)) {}

    const QByteArray CrLf{"\r\n"};
    const QString TraceFileName;
    const QString DataFileName;

    // The site this connection logs in to: its host text, user and password.
    QString SiteHost;
    QString SiteUser;
    QString SitePassword;

    // Control connection.
    QByteArray CommandText;
    ReplyBuffer Reply;  // the reply text since a caller last emptied it
    SocketHandle ControlSocket = NoSocket;
    bool ControlClosed = true;   // the server closed the control connection, or none is open
    bool ConnectFailed = false;  // the last control connect (or its host lookup) failed
    QString SystemType{QStringLiteral("UNIX")};

    // The address the control connection reached ("192.0.2.7", "2001:db8::7"), in its text
    // form so that this header needs no network type; every data connection goes there. Empty
    // while none is connected. Ports are plain numbers (Qt takes them that way).
    QString RemoteAddress;
    bool RemoteIsIPv6 = false;
    quint16 ControlPort = 21;
    quint16 DataPort = 0;

    // Protection of the session (the host text's scheme decides what is asked for). Once the
    // control connection runs inside TLS, every data connection does too, resumes its TLS
    // session and must show the same certificate.
    bool ControlEncrypted = false;
    bool DataProtected = false;  // PROT P is in force
    QString TlsPeerName;         // the host every certificate must name, as the host text has it
    QByteArray TlsPeerSha256;    // the accepted certificate of the control connection
    // A connection opened beside the session's to the same server: its control connection
    // resumes the TLS session of this socket and must show exactly this certificate (the one
    // the session accepted), which is then taken without a question.
    SocketHandle TlsResumeFrom = NoSocket;
    QByteArray TlsPinnedSha256;
    // The server does not know SIZE (it refused the command): uploads go unchecked by it.
    bool SizeUnknown = false;
    // What this session learnt of the server after the login. The features come from FEAT
    // (none when it was refused); names go out and are read as UTF-8 when FEAT listed UTF8 or
    // the server took OPTS UTF8 ON. Once the server refused EPSV, PASV is used for the rest of
    // the session.
    ServerFeatures Features;
    bool Utf8Names = false;
    bool ExtendedPassiveRefused = false;
    // The server took TYPE I and no other type was asked for since: a server keeps the type
    // until it is told another, so the transfers after the first do not ask again.
    bool ImageTypeInForce = false;
    // The server listed MLST among its features but refused MLSD: listings use LIST for the
    // rest of the session.
    bool MachineListingRefused = false;
    // While the session sits idle, a NOOP after this long without an operation keeps it (the
    // server's own idle timeout would drop it).
    bool KeepAlive = true;
    int KeepAliveIntervalMs = 60000;

    // Data connection.
    std::uint16_t DataState = DataIdle;
    SocketHandle DataSocket = NoSocket;

    // The remote directory the server stands in, as its last PWD named it.
    QString CurrentRemotePath;

    // A reply that has begun must end within this many wait times, however steadily it trickles
    // in: otherwise the server is taken not to end it.
    static constexpr int ReplyDeadlineWaits = 4;
    int ReplyDeadlineMs() const { return ReplyDeadlineWaits * WaitTimeoutMs; }
    // The longest a cancel waits for the end of the server's answer to ABOR (at most the wait
    // time): servers answer within milliseconds, and one that has answered in part keeps the
    // session.
    int AbortWaitMs = 3000;
    // Once the server has given its last word on an incoming transfer (a refusal, or its close),
    // how long its data connection may stay silent before the transfer is settled without the
    // connection's end (never longer than WaitTimeoutMs). Bytes sent before that word may still
    // be on their way: they belong in the receive file. Retransmissions come within a few
    // hundred milliseconds, so the bound covers several; a server that leaves the connection
    // open keeps the user waiting only that long.
    int DataDrainMs = 5000;
};

}  // namespace kesto
