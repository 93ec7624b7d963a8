#pragma once

// The state every subsystem shares. One Session is owned by the main window and handed to the
// subsystems by reference, so a test can build a fresh one and nothing lives in free globals.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "session/FeatReply.h"
#include "session/ReplyBuffer.h"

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

enum TransferDirectionValue : std::uint16_t {
    DirectionNone = 0,
    DirectionUpload = 1000,
    DirectionDownload = 1001,
};

using SocketHandle = int;
constexpr SocketHandle NoSocket = 0;

// One saved site: the five fields in file order.
struct SiteRecord {
    QString name;
    QString host;
    QString user;
    QString password;
    QString startDir;
    // The password is kept in the credential store and not yet fetched (password is empty until
    // it is needed: see Hotlist::FetchPassword).
    bool passwordPending = false;
};

constexpr int MaxSites = 100;

struct Session {
    // Fixed at start-up.
    const QByteArray CrLf{"\r\n"};
    const QString LogFileName{QStringLiteral("FTPLOG.TMP")};
    const QString TraceFileName{QStringLiteral("FTPCOMM.TMP")};
    const QString DataFileName{QStringLiteral("FTPDATA.TMP")};
    const QString HotlistFileName{QStringLiteral("ftpalias.dat")};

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
    // The server does not know SIZE (it refused the command): uploads go unchecked by it.
    bool SizeUnknown = false;
    // What this session learnt of the server after the login. The features come from FEAT
    // (none when it was refused); names go out and are read as UTF-8 when FEAT listed UTF8 or
    // the server took OPTS UTF8 ON. Once the server refused EPSV, PASV is used for the rest of
    // the session.
    ServerFeatures Features;
    bool Utf8Names = false;
    bool ExtendedPassiveRefused = false;
    // From a successful login until the session ends (DISCONNECT, a failure, the server).
    bool SessionOpen = false;

    // While the session sits idle, a NOOP after this long without an operation keeps it (the
    // server's own idle timeout would drop it).
    bool KeepAlive = true;
    int KeepAliveIntervalMs = 60000;

    // Data connection.
    std::uint16_t DataState = DataIdle;
    SocketHandle DataSocket = NoSocket;

    // The remote directory the server stands in, as its last PWD named it.
    QString CurrentRemotePath;

    // Site being connected to.
    QString SiteHost;
    QString SiteUser;
    QString SitePassword;

    // Hotlist: sites in file and menu order (the table's rows 1 .. SiteCount).
    QVector<SiteRecord> SiteTable;
    int SiteCount() const { return SiteTable.size(); }

    // Transfers.
    QDateTime TransferStart;
    int CurrentFile = 0;
    int FileCount = 0;
    std::uint16_t TransferDirection = DirectionNone;
    // The local file an upload moves (empty while none does), and the files of its batch or
    // folder still to come: what the log says when a signal ends the program under them.
    QString UploadingFile;
    QStringList UploadsWaiting;

    // How long a wait may see nothing arrive before it gives up (tests shorten it).
    int WaitTimeoutMs = 30000;
    // A reply that has begun must end within this many wait times, however steadily it trickles
    // in: otherwise the server is taken not to end it.
    static constexpr int ReplyDeadlineWaits = 4;
    int ReplyDeadlineMs() const { return ReplyDeadlineWaits * WaitTimeoutMs; }
    // The longest a cancel waits for the end of the server's answer to ABOR (at most the wait
    // time above): servers answer within milliseconds, and one that has answered in part keeps
    // the session.
    int AbortWaitMs = 3000;
    // Once the server has given its last word on an incoming transfer (a refusal, or its close),
    // how long its data connection may stay silent before the transfer is settled without the
    // connection's end (never longer than WaitTimeoutMs). Bytes sent before that word may still
    // be on their way: they belong in the receive file. Retransmissions come within a few
    // hundred milliseconds, so the bound covers several; a server that leaves the connection
    // open keeps the user waiting only that long.
    int DataDrainMs = 5000;
    // Last time bytes arrived on any connection; waits measure their silence from it.
    QElapsedTimer LastActivity;
    // How many waits are suspended now (questions to the user included): the session is not
    // idle then.
    int WaitsRunning = 0;

    // Set while an operation waits for the server: other remote operations are refused.
    bool OperationRunning = false;
    // Raised when the session is torn down under a waiting operation (DISCONNECT, EXIT):
    // every wait then ends at once and its operation stops without further messages.
    int SessionGeneration = 0;
    bool Quitting = false;
    // Cancel: open while a transfer, a text read or a listing runs (they nest: a folder holds
    // files, a batch ends with a listing); the Cancel command then asks the operation to stop at
    // its next step, and every later step of it stops too, until the outermost one has ended.
    int CancelScopes = 0;
    bool CancelRequested = false;

    void NoteActivity() { LastActivity.restart(); }
};

}  // namespace kesto
