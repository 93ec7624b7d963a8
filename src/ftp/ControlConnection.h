#pragma once

// The control connection: commands placed in CommandText go out when the socket can be written,
// everything received is appended to the reply buffer, the log and the byte trace FTPCOMM.TMP,
// and an operation awaits a complete reply (a suspension, Waits.h). The reply buffer holds what
// came after the last command went out: what arrived before it is logged and dropped. It owns the
// operation state of the connection and PortInComm, the sink its socket notifications go to.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>

#include "core/Waits.h"
#include "ftp/ByteTrace.h"
#include "ftp/ConnectionState.h"
#include "net/SocketLayer.h"

namespace kesto {

class ConnectionLog;
class EngineView;

class ControlConnection {
  public:
    ControlConnection(ConnectionState& session, SocketLayer& net, ConnectionLog& log,
                      EngineView& view);

    // Places a command (without line end). A command holding CR, LF or NUL is refused with a
    // message and nothing is sent (no second command can ride on outside input).
    [[nodiscard]] QCoro::Task<bool> SendCommand(QString text);
    // The same for a command whose bytes are given: a name goes back to the server exactly as
    // it wrote it, whatever its encoding.
    [[nodiscard]] QCoro::Task<bool> SendCommandBytes(QByteArray line);
    // Places a command whose reply nobody waits for (the keep-alive NOOP): it is read between
    // operations as it comes. A command placed before that reply has come first waits for it,
    // so its own wait never takes that reply for its answer. False (nothing sent) while an
    // earlier such reply is still owed.
    [[nodiscard]] bool SendUnawaited(const QString& text);
    // The reply to such a command has not come yet.
    [[nodiscard]] bool AwaitingUnclaimedReply() const { return owed_; }
    // Waits until a complete reply with one of the codes has come, another final reply of class
    // 4 or 5 arrives, the answer grows past its bound or a reply outlasts its deadline
    // (ReplyBuffer::unending; the connection is then dropped), the server closes, or nothing
    // arrives for the session's wait time. Done only when one of the codes came.
    [[nodiscard]] QCoro::Task<WaitResult> WaitForReply(ReplyCodeSet codes);
    // Empties the buffer, sends, and waits as WaitForReply does.
    [[nodiscard]] QCoro::Task<WaitResult> Exchange(QString command, ReplyCodeSet codes);
    [[nodiscard]] QCoro::Task<WaitResult> ExchangeBytes(QByteArray command, ReplyCodeSet codes);

    // Opens the connection to the address; the wait for it is the caller's (State() becomes
    // ControlIdle, ConnectFailed tells how it went). tls: the connection may be encrypted later.
    void Open(const QHostAddress& address, quint16 port, bool tls = false);
    // A line of the client's own in the connection log: how the session is protected.
    void LogNote(const QString& text);
    // What this connection's lines in the connection log begin with (the session's connection:
    // nothing), so that the log of several connections stays readable.
    void SetLogPrefix(const QByteArray& prefix) { logPrefix_ = prefix; }
    // After a connect: recreates the trace and reads whatever the server sends (the greeting).
    void StartReceiving();
    // Replies that come while data moves are read as they arrive.
    void ListenForReplies();
    // Drops the connection at once.
    void Drop();
    void CloseTrace();
    ByteTrace& trace() { return trace_; }

    [[nodiscard]] std::uint16_t State() const { return state_; }
    void SetIdle() { state_ = ControlIdle; }

    NotificationSink PortInComm;
    // Runs after bytes arrived or the server closed, also between operations (a server that
    // drops an idle session says so then). It runs inside the socket's notification.
    std::function<void()> Received;

  private:
    void ControlNotify();
    void ControlConnectNotify(int event, int error);
    // Places the command for sending (no owed reply stands before it).
    void place(const QByteArray& line);
    // Sends the placed command, once what came before it has been read and dropped.
    void sendPlaced();
    void recreateTrace();
    void receiveAll();
    void dropUnending();
    // Runs the deadline of a reply that has begun, from the block that began it.
    void watchReplyDeadline(bool wasUnfinished, qint64 completedBefore);
    void replyOverdue();
    // One block or note into the connection log, behind the connection's prefix.
    void toLog(QByteArrayView bytes);

    ConnectionState& s_;
    SocketLayer& net_;
    ConnectionLog& log_;
    EngineView& view_;
    std::uint16_t state_ = ControlNone;
    bool owed_ = false;
    // Turns of the event loop the placed command has waited for bytes the socket had not taken
    // in (bounded, so a server that never stops sending cannot hold the command back).
    static constexpr int MaxDeferredSends = 64;
    int deferredSends_ = 0;
    ByteTrace trace_;
    QTimer replyDeadline_;
    QByteArray logPrefix_;
};

}  // namespace kesto
