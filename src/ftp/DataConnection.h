#pragma once

// The data connection shared by listings, downloads, text reads and uploads: PASV and the port,
// the connect, and the receive side (PortInData's handlers), which streams every chunk to the
// receive file FTPDATA.TMP and updates the progress figures once per chunk. Receive() is the one
// sequence every incoming transfer runs: the type, PASV, the receive file, the command, and the
// wait for both the final reply and the end of the data, in whichever order they come, also
// when the reply is a refusal: every byte that came is in the receive file.
//
// While PROT P is in force every data connection runs inside TLS: its handshake starts once the
// server has answered the command with 125 or 150 (a server may drop one begun before it read
// the command), resumes the control connection's TLS
// session and must show the control connection's certificate; a connection that shows another
// one, or never becomes encrypted, yields nothing and fails its transfer.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>

#include "core/Waits.h"
#include "ftp/ConnectionState.h"
#include "net/SocketLayer.h"

namespace kesto {

class ControlConnection;
class EngineView;
class Operations;
class Progress;

// What one incoming transfer asks for.
struct ReceiveRequest {
    QString type;             // "TYPE I" or "TYPE A"; empty: the type stays (a listing)
    QString typeRefused;      // the message when the server refuses the type
    QByteArray command;       // "RETR name", "LIST", a name in the bytes the server listed
    qint64 expectedSize = 0;  // the listed size (0: none), for the progress figures
    bool needWhole = false;   // fewer bytes than expectedSize mean the transfer was cut
    qint64 restartAt = 0;     // > 0: "REST n" first, so the server sends from byte n on
    // Sees every chunk as it arrives (after it went into the receive file), so a listing is
    // read while the server is still sending it; returns whether the receive file goes on
    // taking the data (a listing past its bounds keeps no more). A transfer read this way does
    // not need its receive file: when that cannot be written, it goes on without it.
    std::function<bool(QByteArrayView chunk)> onChunk;
};

// How it went.
struct ReceiveResult {
    enum Outcome {
        Done,        // the final reply came and every byte is in the closed receive file
        Failed,      // the transfer ran and failed (see wait, and the session's reply buffer)
        NotStarted,  // a step before the transfer failed; its message has been shown
        Aborted,     // the session was ended meanwhile; nothing more is to be said
        Cancelled,   // the user cancelled; the session is in step again, nothing to be said
    };
    Outcome outcome = NotStarted;
    WaitResult wait = WaitResult::Failed;
    qint64 received = 0;
    // The server took the REST: the receive file holds the bytes from restartAt on. Otherwise
    // (no REST asked, or refused) it holds the file from its start.
    bool restarted = false;
};

class DataConnection {
  public:
    // What one read takes from the data connection and hands to the receive file in one write:
    // large, so that a fast link costs a few system calls per megabyte, not hundreds.
    static constexpr qint64 ChunkBytes = 1024 * 1024;

    DataConnection(ConnectionState& session, SocketLayer& net, ControlConnection& control,
                   Operations& ops, EngineView& view, Progress& progress);

    [[nodiscard]] QCoro::Task<ReceiveResult> Receive(ReceiveRequest request);

    // TYPE with its check: false (and the message shown) unless the server answered 200 and the
    // first reply was no 550. Aborted sessions give false without a message.
    [[nodiscard]] QCoro::Task<bool> SetType(QString typeCommand, QString refusedMessage);
    // TYPE I, the type of every file moved whole.
    [[nodiscard]] QCoro::Task<bool> SetImageType();
    [[nodiscard]] static QString ImageType();
    [[nodiscard]] static QString ImageTypeRefused();
    // EPSV (PASV once the server has refused EPSV, never on IPv6), its port, the connect to
    // the control connection's address, and the wait until the connection is established. On
    // failure the step's message has been shown (a "229 " or "227 " reply that cannot be read
    // ends the session); the result says whether the caller may go on.
    [[nodiscard]] QCoro::Task<bool> OpenPassive();
    // Starts the data connection's TLS handshake when PROT P is in force: after the command, once
    // the server answered it with 125 or 150.
    void StartProtection();
    // Waits for that answer (or a refusal, a close, the silence running out).
    [[nodiscard]] QCoro::Task<WaitResult> awaitPreliminary();
    // Waits until the data connection is encrypted with the control connection's certificate
    // (at once when PROT P is not in force). False when it failed (TlsFailure says why), the
    // server refused the transfer, or the session ended.
    [[nodiscard]] QCoro::Task<bool> AwaitProtection();
    // address: the control connection's, in text form (Session::RemoteAddress).
    void OpenDataConnection(const QString& address, quint16 port);
    void CloseDataSocket(SocketHandle socket);
    // Closes the data socket after a transfer (every data socket is closed after its use) and
    // the receive file.
    void FinishTransfer();
    // Cancel of a transfer whose command has been sent: the data connection is closed by us,
    // ABOR sent, and the replies still owed are read (the transfer's own and ABOR's, which
    // servers give in different orders and codes), so the next command is in step. False when
    // the session did not survive it (the server closed, or did not answer): then it has been
    // ended with a message.
    [[nodiscard]] QCoro::Task<bool> AbortTransfer();

    // The receive side's state of the current transfer.
    qint64 Received() const { return received_; }
    bool ReceiveFailed() const { return receiveFailed_; }
    bool ConnectFailed() const { return connectFailed_; }
    // Why the data connection's TLS failed (another certificate, a broken handshake), or empty.
    const QString& TlsFailure() const { return tlsFailure_; }
    // Why the receive file could not be written ("FTPDATA.TMP cannot be written: ..."), or empty.
    const QString& WriteFailure() const { return writeFailure_; }
    // The message for a transfer that ran and failed: a TLS failure of the data connection
    // first, then a receive file that could not be written, then as TransferFailureText.
    [[nodiscard]] QString FailureText(const QString& name, WaitResult wait,
                                      const QString& otherwise) const;

    NotificationSink PortInData;

  private:
    // Recreates the receive file, sets DataReceiving and arms read and close notifications.
    [[nodiscard]] bool prepareReceive();
    // Waits for both the final reply and the end of the data, in either order, also when the
    // reply is a refusal.
    [[nodiscard]] QCoro::Task<WaitResult> waitReceiveEnd(int code);
    // After the server's last word on a transfer that failed: reads the data connection until it
    // ends, the user cancels, the session ends, or it has stayed silent for the session's drain
    // bound.
    [[nodiscard]] QCoro::Task<WaitResult> drainData();
    void DataConnectNotify();
    void DataEventNotify(int event);
    void openReceiveFile();
    void readAvailable();
    // A write into the receive file failed (error: errno after it): nothing more goes into it,
    // and a transfer that needs it stops taking data.
    void noteWriteFailure(int error);
    // A transfer stopped that way: the data connection goes, and the server's final reply to
    // the transfer it thereby ends is read, so the next command is in step.
    [[nodiscard]] QCoro::Task<> settleStopped();
    // Keeps what became of the data connection's TLS before the socket goes.
    void noteTlsFailure();

    ConnectionState& s_;
    SocketLayer& net_;
    ControlConnection& control_;
    Operations& ops_;
    EngineView& view_;
    Progress& progress_;
    QFile receiveFile_;
    // The one chunk read at a time, made at the first receive and kept for the next.
    std::unique_ptr<char[]> chunk_;
    qint64 received_ = 0;
    qint64 expectedSize_ = 0;
    std::function<bool(QByteArrayView)> onChunk_;
    bool receiveFailed_ = false;  // the data connection broke or the file could not be written
    bool connectFailed_ = false;
    QString tlsFailure_;
    bool keepFile_ = true;        // the receive file takes what arrives
    bool stopReceiving_ = false;  // the receive file failed a transfer that needs it
    QString writeFailure_;
    bool copyFailureShown_ = false;  // a listing's receive file failed: said once in the run
};

// Why a transfer that ran failed: the server's refusal where it sent one, otherwise what became
// of the connection, otherwise the given reason.
[[nodiscard]] QString TransferFailureReason(const ConnectionState& session, WaitResult wait,
                                            const QString& otherwise);
// The message for a transfer that ran and failed: "Transfer of <name> failed: " and the reason.
[[nodiscard]] QString TransferFailureText(const QString& name, const ConnectionState& session,
                                          WaitResult wait, const QString& otherwise);

// The reason of a transfer whose server went silent: how long it was waited for.
[[nodiscard]] QString SilentServer(const ConnectionState& session);

}  // namespace kesto
