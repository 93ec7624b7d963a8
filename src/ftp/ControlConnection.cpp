#include "ftp/ControlConnection.h"

#include "core/ConnectionLog.h"
#include "core/EngineView.h"
#include "core/FailureReason.h"
#include "rules/SentCommand.h"

namespace kesto {

namespace {
bool CarriesLineBreak(QByteArrayView line) {
    for (const char c : line) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return true;
        }
    }
    return false;
}
}  // namespace

ControlConnection::ControlConnection(ConnectionState& session, SocketLayer& net, ConnectionLog& log,
                                     EngineView& view)
    : PortInComm(QStringLiteral("PortInComm")),
      s_(session),
      net_(net),
      log_(log),
      view_(view),
      trace_(session.TraceFileName, log) {
    PortInComm.plain = [this](SocketHandle) { ControlNotify(); };
    PortInComm.coded = [this](SocketHandle, int event, int error) {
        ControlConnectNotify(event, error);
    };
    replyDeadline_.setSingleShot(true);
    replyDeadline_.callOnTimeout([this] { replyOverdue(); });
}

QCoro::Task<bool> ControlConnection::SendCommand(QString text) {
    co_return co_await SendCommandBytes(text.toUtf8());
}

QCoro::Task<bool> ControlConnection::SendCommandBytes(QByteArray line) {
    if (CarriesLineBreak(line)) {
        view_.ShowMessage(QStringLiteral("Command refused: a name holds a line break or NUL."));
        co_return false;
    }
    if (owed_) {
        // However this wait ends, the command's own wait tells what became of the session.
        (void)co_await Until(
            s_, [this] { return !owed_; }, [this] { return s_.ControlClosed; });
        owed_ = false;
        s_.Reply.clear();
    }
    place(line);
    co_return true;
}

void ControlConnection::place(const QByteArray& line) {
    s_.CommandText = line;
    state_ = ControlSendPending;
    deferredSends_ = 0;
    net_.AsyncSelect(s_.ControlSocket, &PortInComm, NotifyKind::Plain, FD_WRITE);
}

bool ControlConnection::SendUnawaited(const QString& text) {
    const QByteArray line = text.toUtf8();
    if (owed_ || CarriesLineBreak(line)) {
        return false;
    }
    s_.Reply.clear();
    place(line);
    owed_ = true;
    return true;
}

QCoro::Task<WaitResult> ControlConnection::WaitForReply(ReplyCodeSet codes) {
    const ReplyBuffer& reply = s_.Reply;
    auto found = [&reply, &codes] { return reply.hasAny(codes); };
    const WaitResult r = co_await Until(
        s_, [&] { return found() || state_ == ControlIdle; },
        [&] { return reply.hasFailureReply() || reply.unending() || s_.ControlClosed; });
    if (r == WaitResult::Aborted) {
        co_return r;
    }
    state_ = ControlIdle;
    // A refusal, a close or the time running out may still have brought the code along.
    co_return found() ? WaitResult::Done : (r == WaitResult::Done ? WaitResult::Failed : r);
}

QCoro::Task<WaitResult> ControlConnection::Exchange(QString command, ReplyCodeSet codes) {
    co_return co_await ExchangeBytes(command.toUtf8(), codes);
}

QCoro::Task<WaitResult> ControlConnection::ExchangeBytes(QByteArray command, ReplyCodeSet codes) {
    s_.Reply.clear();
    const bool sent = co_await SendCommandBytes(std::move(command));
    if (!sent) {
        co_return WaitResult::Failed;
    }
    co_return co_await WaitForReply(codes);
}

void ControlConnection::Open(const QHostAddress& address, quint16 port, bool tls) {
    // A new connect replaces the old control socket; the old one is released.
    if (s_.ControlSocket != NoSocket) {
        net_.AbortSocket(s_.ControlSocket);
    }
    s_.ConnectFailed = false;
    s_.ControlClosed = true;
    owed_ = false;
    replyDeadline_.stop();
    s_.ControlSocket = net_.CreateSocket(tls);
    state_ = ControlConnecting;
    net_.AsyncSelect(s_.ControlSocket, &PortInComm, NotifyKind::Coded, FD_CONNECT);
    net_.Connect(s_.ControlSocket, address, port);
}

void ControlConnection::toLog(QByteArrayView bytes) {
    if (logPrefix_.isEmpty()) {
        log_.LogLine(bytes);
    } else {
        log_.LogLine(logPrefix_ + bytes.toByteArray());
    }
}

void ControlConnection::LogNote(const QString& text) {
    toLog(text.toUtf8());
}

void ControlConnection::StartReceiving() {
    recreateTrace();
    ListenForReplies();
}

void ControlConnection::ListenForReplies() {
    state_ = ControlReceiving;
    net_.AsyncSelect(s_.ControlSocket, &PortInComm, NotifyKind::Plain, FD_READ);
}

void ControlConnection::Drop() {
    if (s_.ControlSocket != NoSocket) {
        net_.AbortSocket(s_.ControlSocket);
        s_.ControlSocket = NoSocket;
    }
    s_.ControlClosed = true;
    owed_ = false;
    replyDeadline_.stop();
    state_ = ControlIdle;
}

void ControlConnection::ControlConnectNotify(int event, int error) {
    if (event != FD_CONNECT || state_ != ControlConnecting) {
        return;
    }
    // A failed connect is never reported as connected; the login shows its message.
    s_.ConnectFailed = error != 0;
    s_.ControlClosed = error != 0;
    state_ = ControlIdle;
}

void ControlConnection::ControlNotify() {
    switch (state_) {
        case ControlSendPending:
            sendPlaced();
            break;
        case ControlReceiving:
        case ControlIdle:
            // Between commands too: a reply that comes after its wait gave up is read (and
            // logged) as it arrives, so the next command, which empties the buffer before it is
            // sent, never takes it for its own answer.
            receiveAll();
            break;
        default:
            break;
    }
}

void ControlConnection::sendPlaced() {
    // A command's answer is what comes after the command went out. Whatever came before (a late
    // reply to an earlier command, a line a server adds after its answer to ABOR) is read,
    // logged and dropped first. Bytes that the system holds and the socket has not taken in yet
    // are taken in at the event loop's next turn: the command waits for it.
    const SocketHandle socket = s_.ControlSocket;
    receiveAll();
    if (state_ != ControlSendPending || s_.ControlSocket != socket) {
        return;
    }
    if (!s_.ControlClosed && net_.Unread(socket) > 0 && deferredSends_ < MaxDeferredSends) {
        ++deferredSends_;
        QMetaObject::invokeMethod(
            &PortInComm,
            [this, socket] {
                if (state_ == ControlSendPending && s_.ControlSocket == socket) {
                    sendPlaced();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    s_.Reply.clear();
    QByteArray line = s_.CommandText;
    // The log shows the command where it went out, after whatever came before it.
    toLog(LoggedCommand(line));
    line.append(s_.CrLf);
    net_.Send(socket, line.constData(), line.size());
    recreateTrace();
    ListenForReplies();
}

void ControlConnection::receiveAll() {
    char buffer[1024];
    bool any = false;
    const bool wasUnfinished = s_.Reply.unfinished();
    const qint64 completedBefore = s_.Reply.completed();
    while (true) {
        const qint64 n = net_.Recv(s_.ControlSocket, buffer, sizeof buffer);
        if (n == 0) {
            any = any || !s_.ControlClosed;
            s_.ControlClosed = true;
            s_.Reply.endOfStream();
            break;
        }
        if (n < 0) {
            break;
        }
        any = true;
        const QByteArrayView block(buffer, n);
        s_.Reply.append(block);
        toLog(block);
        trace_.Write(block);
        s_.NoteActivity();
        if (s_.Reply.unending()) {
            dropUnending();
            break;
        }
    }
    watchReplyDeadline(wasUnfinished, completedBefore);
    // The first complete reply after an unawaited command is its answer (not one that came
    // before it went out); a close ends the wait for it too.
    if (owed_ && state_ != ControlSendPending &&
        (s_.ControlClosed || !s_.Reply.replies().isEmpty())) {
        owed_ = false;
    }
    if (any && Received) {
        Received();
    }
}

void ControlConnection::dropUnending() {
    // A server that will not end its answer is not read any further: the connection goes as if
    // the server had closed it, so every wait ends as a failed reply and the operation's end
    // ends the session (the handle stays until then, so it sees a session to end).
    net_.AbortSocket(s_.ControlSocket);
    s_.ControlClosed = true;
}

void ControlConnection::watchReplyDeadline(bool wasUnfinished, qint64 completedBefore) {
    if (s_.ControlClosed || !s_.Reply.unfinished()) {
        replyDeadline_.stop();
        return;
    }
    // The time runs from the first byte of the reply: one that came after an ended reply, or
    // after the buffer was emptied for a new command, starts afresh.
    if (!wasUnfinished || s_.Reply.completed() != completedBefore || !replyDeadline_.isActive()) {
        replyDeadline_.start(s_.ReplyDeadlineMs());
    }
}

void ControlConnection::replyOverdue() {
    if (s_.ControlSocket == NoSocket || s_.ControlClosed || !s_.Reply.unfinished()) {
        return;
    }
    // A reply that trickles in, a line now and then, never lets the silence run out; at that
    // pace even its bound would take hours. It is treated as one that grew past its bound.
    s_.Reply.markOverdue();
    LogNote(QStringLiteral("*** The server's reply did not end within %1: the connection is "
                           "dropped.")
                .arg(WaitedFor(s_.ReplyDeadlineMs())));
    dropUnending();
    WakeHub::Program().Wake();
    if (Received) {
        Received();
    }
}

void ControlConnection::recreateTrace() {
    trace_.Recreate();
}

void ControlConnection::CloseTrace() {
    trace_.Close();
}

}  // namespace kesto
