#include "ftp/DataConnection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <algorithm>
#include <cerrno>

#include "core/EngineView.h"
#include "core/FailureReason.h"
#include "core/Operations.h"
#include "core/Progress.h"
#include "core/WorkFile.h"
#include "ftp/ControlConnection.h"
#include "ftp/ReplyFailure.h"
#include "rules/LocalName.h"
#include "rules/PassiveReply.h"
#include "rules/ReplyCodes.h"

namespace kesto {

QString TransferFailureReason(const ConnectionState& s, WaitResult wait, const QString& otherwise) {
    QString why = QString::fromUtf8(s.Reply.failureLine());
    if (why.isEmpty()) {
        why = s.Reply.unending()             ? QStringLiteral("the server's reply did not end.")
              : s.ControlClosed              ? QStringLiteral("the server closed the connection.")
              : wait == WaitResult::TimedOut ? SilentServer(s)
                                             : otherwise;
    }
    // The server's words may quote a name, so they are shown as plainly as a name.
    return VisibleName(why);
}

QString TransferFailureText(const QString& name, const ConnectionState& s, WaitResult wait,
                            const QString& otherwise) {
    return QStringLiteral("Transfer of %1 failed: %2")
        .arg(VisibleName(name), TransferFailureReason(s, wait, otherwise));
}

QString SilentServer(const ConnectionState& s) {
    return QStringLiteral("the server sent nothing for %1.").arg(WaitedFor(s.WaitTimeoutMs));
}

DataConnection::DataConnection(ConnectionState& session, SocketLayer& net,
                               ControlConnection& control, Operations& ops, EngineView& view,
                               Progress& progress)
    : PortInData(QStringLiteral("PortInData")),
      s_(session),
      net_(net),
      control_(control),
      ops_(ops),
      view_(view),
      progress_(progress) {
    PortInData.plain = [this](SocketHandle) { DataConnectNotify(); };
    PortInData.coded = [this](SocketHandle, int event, int) { DataEventNotify(event); };
}

QCoro::Task<bool> DataConnection::SetType(QString typeCommand, QString refusedMessage) {
    const bool image = typeCommand == ImageType();
    if (image && s_.ImageTypeInForce) {
        co_return true;
    }
    // Until the server has taken this one, the type it holds is not known.
    s_.ImageTypeInForce = false;
    const WaitResult r = co_await control_.Exchange(typeCommand, {ReplyCode::Okay});
    if (r == WaitResult::Aborted) {
        co_return false;
    }
    // A late reply to an earlier command may stand ahead of the 200; a 550 there is a refusal.
    if (s_.Reply.firstCode() == ReplyCode::NoRights || !s_.Reply.hasCode(ReplyCode::Okay)) {
        view_.ShowMessage(
            WithReason(refusedMessage,
                       ReplyFailureReason(s_, r == WaitResult::Done ? WaitResult::Failed : r)));
        co_return false;
    }
    s_.ImageTypeInForce = image;
    co_return true;
}

QCoro::Task<bool> DataConnection::SetImageType() {
    const QString command = ImageType();
    const QString refused = ImageTypeRefused();
    co_return co_await SetType(command, refused);
}

QString DataConnection::ImageType() {
    return QStringLiteral("TYPE I");
}

QString DataConnection::ImageTypeRefused() {
    return QStringLiteral("Error changing Type to BINARY?");
}

QCoro::Task<ReceiveResult> DataConnection::Receive(ReceiveRequest request) {
    const int generation = s_.SessionGeneration;
    auto ended = [&] { return s_.Quitting || s_.SessionGeneration != generation; };
    ReceiveResult result;
    auto notStarted = [&] {
        onChunk_ = nullptr;
        result.outcome = ended() ? ReceiveResult::Aborted : ReceiveResult::NotStarted;
        return result;
    };
    // A cancel between the steps stops before the next command goes out: nothing is owed then.
    auto cancelled = [&] {
        onChunk_ = nullptr;
        FinishTransfer();
        result.outcome = ReceiveResult::Cancelled;
        return result;
    };
    if (!request.type.isEmpty()) {
        const bool typeSet = co_await SetType(request.type, request.typeRefused);
        if (!typeSet) {
            co_return notStarted();
        }
    }
    if (s_.CancelRequested) {
        co_return cancelled();
    }
    const bool opened = co_await OpenPassive();
    if (!opened) {
        co_return s_.CancelRequested && !ended() ? cancelled() : notStarted();
    }
    expectedSize_ = request.expectedSize;
    onChunk_ = request.onChunk;
    if (!prepareReceive()) {
        FinishTransfer();
        co_return notStarted();
    }
    (void)co_await NextTurn(s_);
    if (ended()) {
        co_return notStarted();
    }
    // Not between REST and the transfer command: a REST left pending would move the start of
    // the next transfer.
    if (s_.CancelRequested) {
        co_return cancelled();
    }
    if (request.restartAt > 0) {
        // REST stands right before the transfer command. A server without it sends the whole
        // file, which is then received from its start.
        const QString rest = QStringLiteral("REST %1").arg(request.restartAt);
        const WaitResult r = co_await control_.Exchange(rest, {ReplyCode::PendingMore});
        if (r == WaitResult::Aborted || ended()) {
            co_return notStarted();
        }
        result.restarted = s_.Reply.hasCode(ReplyCode::PendingMore);
        if (result.restarted) {
            expectedSize_ = std::max<qint64>(0, request.expectedSize - request.restartAt);
        }
    }

    progress_.StartTransfer(expectedSize_);
    s_.Reply.clear();
    const bool sent = co_await control_.SendCommandBytes(request.command);
    if (!sent) {
        FinishTransfer();
        co_return notStarted();
    }
    if (s_.DataProtected) {
        const WaitResult announced = co_await awaitPreliminary();
        if (announced == WaitResult::Aborted) {
            onChunk_ = nullptr;
            result.outcome = ReceiveResult::Aborted;
            co_return result;
        }
    }
    // A cancelled transfer's data connection is closed unencrypted: nothing more is read from it.
    if (!s_.CancelRequested) {
        StartProtection();
    }
    result.wait = co_await waitReceiveEnd(ReplyCode::TransferDone);
    if (stopReceiving_ && result.wait == WaitResult::Failed && !s_.CancelRequested && !ended()) {
        co_await settleStopped();
    }
    if (result.wait != WaitResult::Done && result.wait != WaitResult::Aborted &&
        s_.CancelRequested && !ended()) {
        onChunk_ = nullptr;
        result.received = received_;
        const bool inStep = co_await AbortTransfer();
        result.outcome = inStep && !ended() ? ReceiveResult::Cancelled : ReceiveResult::Aborted;
        co_return result;
    }
    noteTlsFailure();
    if (!tlsFailure_.isEmpty() && result.wait == WaitResult::Done) {
        result.wait = WaitResult::Failed;
    }
    // Every data socket is closed after its transfer, whatever became of it.
    FinishTransfer();
    const bool copyOnly = bool(onChunk_);
    onChunk_ = nullptr;
    result.received = received_;
    if (result.wait == WaitResult::Aborted || ended()) {
        result.outcome = ReceiveResult::Aborted;
        co_return result;
    }
    if (copyOnly && !writeFailure_.isEmpty() && !copyFailureShown_) {
        // The listing is read all the same; the disk is said to be failing once in the run.
        copyFailureShown_ = true;
        view_.ShowMessage(writeFailure_ +
                          QStringLiteral("\nThe listing is shown all the same; the file does not "
                                         "hold it."));
    }
    // In image type the listed size is the file's byte count. A confirmed transfer that brought
    // fewer bytes was cut (a reset data connection reads like its orderly end); more bytes only
    // mean the file grew since it was listed.
    const bool whole = !request.needWhole || received_ >= expectedSize_;
    result.outcome =
        result.wait == WaitResult::Done && whole ? ReceiveResult::Done : ReceiveResult::Failed;
    co_return result;
}

QCoro::Task<bool> DataConnection::OpenPassive() {
    const QString cannotUse = QStringLiteral("Error-Cannot use PASV port connection!");
    const auto unreadable = [this](const QByteArray& line) {
        view_.ShowMessage(WithReason(QStringLiteral("Error Parseing PASV return..."),
                                     QStringLiteral("The server answered: ") + ServerText(line)));
        ops_.EndSession();
    };
    std::optional<quint16> port;
    // EPSV first, as RFC 2428 has it: it names only a port, so it works on IPv6, where PASV
    // cannot. A server that does not know it is asked PASV from then on; on IPv6 there is no
    // other way.
    if (!s_.ExtendedPassiveRefused || s_.RemoteIsIPv6) {
        const WaitResult r =
            co_await control_.Exchange(QString("EPSV"), {ReplyCode::ExtendedPassive});
        if (r == WaitResult::Aborted) {
            co_return false;
        }
        if (s_.Reply.hasCode(ReplyCode::ExtendedPassive)) {
            const QByteArray line = s_.Reply.lineWithCode(ReplyCode::ExtendedPassive);
            port = ParseExtendedPassiveReply(line);
            if (!port) {
                unreadable(line);
                co_return false;
            }
        } else if (!s_.RemoteIsIPv6 &&
                   s_.Reply.hasAny({ReplyCode::Unrecognized, ReplyCode::BadArguments,
                                    ReplyCode::NotImplemented})) {
            s_.ExtendedPassiveRefused = true;
        } else {
            view_.ShowMessage(WithReason(cannotUse, ReplyFailureReason(s_, r)));
            co_return false;
        }
    }
    if (!port) {
        const WaitResult r = co_await control_.Exchange(QString("PASV"), {ReplyCode::Passive});
        if (r == WaitResult::Aborted) {
            co_return false;
        }
        if (!s_.Reply.hasCode(ReplyCode::Passive)) {
            view_.ShowMessage(WithReason(cannotUse, ReplyFailureReason(s_, r)));
            co_return false;
        }
        const QByteArray line = s_.Reply.lineWithCode(ReplyCode::Passive);
        port = ParsePassiveReply(line);
        if (!port) {
            unreadable(line);
            co_return false;
        }
    }
    s_.DataPort = *port;
    s_.Reply.clear();
    // The reply's address is never used: data goes to the host the control connection reached.
    OpenDataConnection(s_.RemoteAddress, s_.DataPort);
    const WaitResult c = co_await Until(
        s_, [this] { return s_.DataState == DataIdle; },
        [this] { return s_.Reply.hasFailureReply() || s_.ControlClosed || s_.CancelRequested; });
    if (c == WaitResult::Aborted) {
        co_return false;
    }
    if (c != WaitResult::Done || connectFailed_) {
        // Asked before the socket goes.
        QString why;
        if (c == WaitResult::Failed) {
            why = ReplyFailureReason(s_, c);
        } else {
            const QString where =
                HostAndPort(QHostAddress(s_.RemoteAddress).toString(), s_.DataPort);
            const QString failure =
                c == WaitResult::TimedOut
                    ? QStringLiteral("no data connection in %1").arg(WaitedFor(s_.WaitTimeoutMs))
                    : net_.ConnectFailure(s_.DataSocket);
            why = QStringLiteral(
                      "The data connection to %1 (from the server's passive reply) "
                      "failed: %2.")
                      .arg(where, failure.isEmpty() ? QStringLiteral("no connection") : failure);
        }
        FinishTransfer();
        if (!s_.CancelRequested) {
            view_.ShowMessage(WithReason(cannotUse, why));
        }
        co_return false;
    }
    co_return true;
}

void DataConnection::OpenDataConnection(const QString& address, quint16 port) {
    if (s_.DataSocket != NoSocket) {
        net_.AbortSocket(s_.DataSocket);
    }
    connectFailed_ = false;
    receiveFailed_ = false;
    stopReceiving_ = false;
    writeFailure_.clear();
    received_ = 0;
    tlsFailure_.clear();
    s_.DataSocket = net_.CreateSocket(s_.DataProtected);
    s_.DataState = DataConnecting;
    net_.AsyncSelect(s_.DataSocket, &PortInData, NotifyKind::Plain, FD_CONNECT);
    net_.Connect(s_.DataSocket, QHostAddress(address), port);
}

QCoro::Task<WaitResult> DataConnection::awaitPreliminary() {
    // The handshake waits for the server's word that it took the command: a server may drop a
    // data connection whose handshake comes before it has read the command (pyftpdlib does).
    co_return co_await Until(
        s_,
        [this] {
            return s_.Reply.hasAny({ReplyCode::Opening, ReplyCode::AlreadyOpen});
        },
        [this] { return s_.Reply.hasFailureReply() || s_.ControlClosed || s_.CancelRequested; });
}

void DataConnection::StartProtection() {
    if (s_.DataProtected && s_.DataSocket != NoSocket) {
        net_.StartEncryption(s_.DataSocket, {s_.TlsPeerName, s_.ControlSocket, s_.TlsPeerSha256});
    }
}

QCoro::Task<bool> DataConnection::AwaitProtection() {
    if (!s_.DataProtected) {
        co_return true;
    }
    const SocketHandle socket = s_.DataSocket;
    const WaitResult r = co_await Until(
        s_, [&] { return net_.TlsOf(socket).encrypted; },
        [&] {
            return net_.HasFailed(socket) || net_.PeerClosed(socket) ||
                   s_.Reply.hasFailureReply() || s_.ControlClosed || s_.CancelRequested;
        });
    if (r == WaitResult::Aborted) {
        co_return false;
    }
    noteTlsFailure();
    co_return r == WaitResult::Done;
}

void DataConnection::noteTlsFailure() {
    if (!s_.DataProtected || s_.DataSocket == NoSocket || !tlsFailure_.isEmpty()) {
        return;
    }
    const SocketHandle socket = s_.DataSocket;
    if (net_.PinRefused(socket)) {
        tlsFailure_ = QStringLiteral(
            "the data connection showed another certificate than the control connection, so "
            "nothing of it was taken.");
    } else if (!net_.TlsOf(socket).encrypted) {
        const QString why = net_.ErrorText(socket);
        tlsFailure_ =
            why.isEmpty()
                ? QStringLiteral("the data connection was never encrypted.")
                : QStringLiteral("the data connection could not be encrypted: %1.").arg(why);
    }
}

QString DataConnection::FailureText(const QString& name, WaitResult wait,
                                    const QString& otherwise) const {
    if (!tlsFailure_.isEmpty()) {
        return QStringLiteral("Transfer of %1 failed: %2").arg(VisibleName(name), tlsFailure_);
    }
    if (stopReceiving_) {
        return QStringLiteral("Transfer of %1 failed: %2").arg(VisibleName(name), writeFailure_);
    }
    return TransferFailureText(name, s_, wait, otherwise);
}

void DataConnection::CloseDataSocket(SocketHandle socket) {
    net_.CloseSocket(socket);
    if (s_.DataSocket == socket) {
        s_.DataSocket = NoSocket;
    }
}

void DataConnection::DataConnectNotify() {
    if (s_.DataState != DataConnecting) {
        return;
    }
    connectFailed_ = net_.HasFailed(s_.DataSocket);
    s_.DataState = DataIdle;
}

void DataConnection::openReceiveFile() {
    receiveFailed_ = !CreateWorkFile(receiveFile_, s_.DataFileName,
                                     QIODevice::WriteOnly | QIODevice::Unbuffered);
    received_ = 0;
    keepFile_ = true;
    stopReceiving_ = false;
    writeFailure_.clear();
}

void DataConnection::noteWriteFailure(int error) {
    keepFile_ = false;
    if (writeFailure_.isEmpty()) {
        writeFailure_ =
            WorkFileWriteFailure(s_.DataFileName, WriteFailureReason(receiveFile_, error));
    }
    if (!onChunk_) {
        receiveFailed_ = true;
        stopReceiving_ = true;
    }
}

QCoro::Task<> DataConnection::settleStopped() {
    FinishTransfer();
    if (s_.Reply.hasCode(ReplyCode::TransferDone) || s_.Reply.hasFailureReply() ||
        s_.ControlClosed) {
        co_return;
    }
    // Servers answer a data connection closed under them with 426; one that sent all of it
    // already, with 226.
    control_.ListenForReplies();
    (void)co_await control_.WaitForReply({ReplyCode::TransferDone});
}

bool DataConnection::prepareReceive() {
    openReceiveFile();
    if (receiveFailed_) {
        view_.ShowMessage(QStringLiteral("Cannot create the receive file ") + s_.DataFileName);
        return false;
    }
    s_.DataState = DataReceiving;
    net_.AsyncSelect(s_.DataSocket, &PortInData, NotifyKind::Coded, FD_READ | FD_CLOSE);
    return true;
}

void DataConnection::readAvailable() {
    if (!chunk_) {
        chunk_ = std::make_unique<char[]>(ChunkBytes);
    }
    char* const buffer = chunk_.get();
    const qint64 before = received_;
    while (true) {
        const qint64 n = net_.Recv(s_.DataSocket, buffer, ChunkBytes);
        if (n <= 0) {
            break;
        }
        if (keepFile_) {
            errno = 0;
            if (receiveFile_.write(buffer, n) != n) {
                noteWriteFailure(errno);
            }
        }
        received_ += n;
        if (onChunk_ && !onChunk_(QByteArrayView(buffer, n))) {
            keepFile_ = false;
        }
        progress_.UpdateTransferProgress(received_, expectedSize_);
    }
    // One note for the whole burst: the loop does not yield, so nothing can look in between.
    if (received_ != before) {
        s_.NoteActivity();
    }
}

void DataConnection::DataEventNotify(int event) {
    if (s_.DataState != DataReceiving) {
        return;
    }
    if (event == FD_READ) {
        readAvailable();
        return;
    }
    if (event != FD_CLOSE) {
        return;
    }
    // Everything the server sent before it closed can still be read.
    readAvailable();
    if (net_.HasFailed(s_.DataSocket)) {
        receiveFailed_ = true;
    }
    net_.Shutdown(s_.DataSocket, 1);
    errno = 0;
    if (!receiveFile_.flush() && writeFailure_.isEmpty()) {
        noteWriteFailure(errno);
    }
    receiveFile_.close();
    s_.DataState = DataIdle;
}

QCoro::Task<WaitResult> DataConnection::waitReceiveEnd(int code) {
    const ReplyBuffer& reply = s_.Reply;
    // Both the reply and the end of the data are needed, in either order.
    const WaitResult r = co_await Until(
        s_, [&] { return s_.DataState == DataIdle && reply.hasCode(code); },
        [&] {
            return reply.hasFailureReply() || reply.unending() ||
                   (s_.ControlClosed && !reply.hasCode(code)) || s_.CancelRequested ||
                   stopReceiving_;
        });
    if (r == WaitResult::Aborted) {
        co_return r;
    }
    // A refusal or a close on the control connection may overtake the last bytes on the data
    // connection; what the server sent before its word belongs in the receive file all the same.
    // Only a transfer that began (announced, or bytes came) can have any on their way: a server
    // that refuses the command outright keeps the idle data connection open (vsftpd and
    // pyftpdlib do). A reply that never ends comes from a server that is dropped: nothing more
    // is read then.
    const bool began = reply.hasAny({ReplyCode::Opening, ReplyCode::AlreadyOpen}) ||
                       received_ > 0 || net_.Unread(s_.DataSocket) > 0;
    if (r == WaitResult::Failed && began && !s_.CancelRequested && !reply.unending()) {
        const WaitResult drained = co_await drainData();
        if (drained == WaitResult::Aborted) {
            co_return WaitResult::Aborted;
        }
    }
    control_.SetIdle();
    if (r == WaitResult::Done && !receiveFailed_) {
        co_return WaitResult::Done;
    }
    co_return r == WaitResult::Done ? WaitResult::Failed : r;
}

QCoro::Task<WaitResult> DataConnection::drainData() {
    const SocketHandle socket = s_.DataSocket;
    const qint64 boundMs = std::min(s_.DataDrainMs, s_.WaitTimeoutMs);
    QElapsedTimer quiet;
    quiet.start();
    qint64 seen = received_;
    co_return co_await Until(
        s_, [this] { return s_.DataState == DataIdle; },
        [&] {
            if (s_.CancelRequested) {
                return true;
            }
            // Silence counts only while nothing that came waits to be read: on a busy machine
            // bytes may sit in the buffers a while before their turn, and they are no silence.
            if (received_ != seen || net_.Unread(socket) > 0) {
                seen = received_;
                quiet.restart();
                s_.NoteActivity();
            }
            const qint64 left = boundMs - quiet.elapsed();
            if (left <= 0) {
                return true;
            }
            // Looked at again once the bound has run out.
            WakeHub::Program().LookWithin(left);
            return false;
        });
}

void DataConnection::FinishTransfer() {
    receiveFile_.close();
    if (s_.DataSocket != NoSocket) {
        net_.AbortSocket(s_.DataSocket);
        s_.DataSocket = NoSocket;
    }
    s_.DataState = DataIdle;
}

}  // namespace kesto
