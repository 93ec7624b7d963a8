/*
 * Receives one file over an FTP passive data connection into the local file named by
 * s_.DataFileName. Receive sets the type, opens the connection, prepares the file, sends the
 * command, waits for both the reply and the end of the data, and closes everything through
 * FinishTransfer. The socket's notifications do the actual work while WaitUntil runs, moving
 * s_.DataState from DataConnecting to DataIdle, then to DataReceiving and back to DataIdle. Since
 * DataIdle stands for success and failure alike, the waiting code must also look at connectFailed_
 * or receiveFailed_.
 */
#include "transfer/DataConnection.h"

#include <QHostAddress>

#include "remote/PassiveReply.h"
#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/Operations.h"
#include "session/ReplyCodes.h"
#include "transfer/Progress.h"

namespace kesto {

// The server's own failure line comes first, then a closed control connection, then a timeout; the
// caller's text is used only when none of these explains the failure.
QString TransferFailureText(const QString& name, const Session& s, WaitResult wait,
                            const QString& otherwise) {
    QString why = QString::fromUtf8(s.Reply.failureLine());
    if (why.isEmpty()) {
        why = s.ControlClosed                ? QStringLiteral("the server closed the connection.")
              : wait == WaitResult::TimedOut ? QStringLiteral("the server stopped answering.")
                                             : otherwise;
    }
    return QStringLiteral("Transfer of %1 failed: %2").arg(name, why);
}

DataConnection::DataConnection(Session& session, SocketLayer& net, ControlConnection& control,
                               Operations& ops, EngineView& view, Progress& progress)
    : PortInData(QStringLiteral("PortInData")),
      s_(session),
      net_(net),
      control_(control),
      ops_(ops),
      view_(view),
      progress_(progress) {
    // The kind given to AsyncSelect picks the handler: FD_CONNECT is asked for as Plain, FD_READ
    // and FD_CLOSE as Coded. Both handlers hold `this`, so the object must stay where it is while
    // a socket can still notify it.
    PortInData.plain = [this](SocketHandle) { DataConnectNotify(); };
    PortInData.coded = [this](SocketHandle, int event, int) { DataEventNotify(event); };
}

bool DataConnection::SetType(const QString& typeCommand, const QString& refusedMessage) {
    // Only Aborted leaves silently. A timeout or a refusal goes on to the check below, finds no
    // 200 and shows refusedMessage.
    if (control_.Exchange(typeCommand, {ReplyCode::Okay}) == WaitResult::Aborted) {
        return false;
    }
    // A late reply to an earlier command may stand ahead of the 200; a 550 there is a refusal.
    if (s_.Reply.firstCode() == ReplyCode::NoRights || !s_.Reply.hasCode(ReplyCode::Okay)) {
        view_.ShowMessage(refusedMessage);
        return false;
    }
    return true;
}

ReceiveResult DataConnection::Receive(const ReceiveRequest& request) {
    const int generation = s_.SessionGeneration;
    auto ended = [&] { return s_.Quitting || s_.SessionGeneration != generation; };
    ReceiveResult result;
    // The steps before the command report failure as a plain false; this tells a session that
    // ended (Aborted) from a step that failed in a living one (NotStarted).
    auto notStarted = [&] {
        result.outcome = ended() ? ReceiveResult::Aborted : ReceiveResult::NotStarted;
        return result;
    };
    if (!request.type.isEmpty() && !SetType(request.type, request.typeRefused)) {
        return notStarted();
    }
    if (!OpenPassive()) {
        return notStarted();
    }
    expectedSize_ = request.expectedSize;
    if (!prepareReceive()) {
        FinishTransfer();
        return notStarted();
    }
    // Lets waiting events run before the command goes out; one of them may end the session, hence
    // the test right after.
    PumpOnce();
    if (ended()) {
        return notStarted();
    }

    s_.TransferStart = QDateTime::currentDateTime();
    // Must come right before the command: waitReceiveEnd takes any matching or failing reply in
    // the buffer as this transfer's, and AbortTransfer counts the final replies since the command.
    s_.Reply.clear();
    if (!control_.SendCommandBytes(request.command)) {
        FinishTransfer();
        return notStarted();
    }
    result.wait = waitReceiveEnd(ReplyCode::TransferDone);
    // Every data socket is closed after its transfer, whatever became of it.
    FinishTransfer();
    // FinishTransfer leaves received_ alone, so the count can still be read here.
    result.received = received_;
    if (result.wait == WaitResult::Aborted || ended()) {
        result.outcome = ReceiveResult::Aborted;
        return result;
    }
    // In image type the listed size is the file's byte count. A confirmed transfer that brought
    // fewer bytes was cut (a reset data connection reads like its orderly end); more bytes only
    // mean the file grew since it was listed.
    const bool whole = !request.needWhole || received_ >= request.expectedSize;
    // With needWhole and a listed size of 1000, 900 bytes give Failed despite the server's
    // confirmation, while 1100 give Done.
    result.outcome =
        result.wait == WaitResult::Done && whole ? ReceiveResult::Done : ReceiveResult::Failed;
    return result;
}

// Returns true with a connected data socket and DataState at DataIdle. An unreadable port in the
// reply ends the session; a refusal or a failed connect only shows a message and leaves the
// session standing.
bool DataConnection::OpenPassive() {
    const QString noPassive = QStringLiteral("Error-Cannot use PASV port connection!");
    const QString unreadable = QStringLiteral("Error Parseing PASV return...");
    std::optional<quint16> port;
    // EPSV first, as RFC 2428 has it: it names only a port, so it works on IPv6, where PASV
    // cannot. A server that does not know it is asked PASV from then on; on IPv6 there is no
    // other way.
    if (!s_.ExtendedPassiveRefused || s_.RemoteIsIPv6) {
        const WaitResult r =
            control_.Exchange(QStringLiteral("EPSV"), {ReplyCode::ExtendedPassive});
        if (r == WaitResult::Aborted) {
            return false;
        }
        if (s_.Reply.hasCode(ReplyCode::ExtendedPassive)) {
            port = ParseExtendedPassiveReply(s_.Reply.lineWithCode(ReplyCode::ExtendedPassive));
            if (!port) {
                view_.ShowMessage(unreadable);
                ops_.EndSession();
                return false;
            }
        } else if (!s_.RemoteIsIPv6 &&
                   s_.Reply.hasAny({ReplyCode::Unrecognized, ReplyCode::BadArguments,
                                    ReplyCode::NotImplemented})) {
            // The port is still empty here, so control falls through to PASV below, and later
            // transfers of this session skip EPSV.
            s_.ExtendedPassiveRefused = true;
        } else {
            view_.ShowMessage(noPassive);
            return false;
        }
    }
    if (!port) {
        const WaitResult r = control_.Exchange(QStringLiteral("PASV"), {ReplyCode::Passive});
        if (r == WaitResult::Aborted) {
            return false;
        }
        if (!s_.Reply.hasCode(ReplyCode::Passive)) {
            view_.ShowMessage(noPassive);
            return false;
        }
        port = ParsePassiveReply(s_.Reply.lineWithCode(ReplyCode::Passive));
        if (!port) {
            view_.ShowMessage(unreadable);
            ops_.EndSession();
            return false;
        }
    }
    s_.DataPort = *port;
    // The wait below gives up on a failure reply, so nothing left from the EPSV or PASV exchange
    // may stand in the buffer.
    s_.Reply.clear();
    // The reply's address is never used: data goes to the host the control connection reached.
    OpenDataConnection(s_.RemoteAddress, s_.DataPort);
    const WaitResult c = WaitUntil(
        s_, [this] { return s_.DataState == DataIdle; },
        [this] { return s_.Reply.hasFailureReply() || s_.ControlClosed; });
    if (c == WaitResult::Aborted) {
        return false;
    }
    // A refused connect also brings DataState to DataIdle and so ends the wait as Done;
    // connectFailed_ tells the two apart.
    if (c != WaitResult::Done || connectFailed_) {
        FinishTransfer();
        view_.ShowMessage(noPassive);
        return false;
    }
    return true;
}

void DataConnection::OpenDataConnection(const QString& address, quint16 port) {
    // A socket left from an earlier transfer is dropped first, so its handle is not lost when the
    // new one takes its place.
    if (s_.DataSocket != NoSocket) {
        net_.AbortSocket(s_.DataSocket);
    }
    connectFailed_ = false;
    receiveFailed_ = false;
    received_ = 0;
    s_.DataSocket = net_.CreateSocket();
    s_.DataState = DataConnecting;
    net_.AsyncSelect(s_.DataSocket, &PortInData, NotifyKind::Plain, FD_CONNECT);
    net_.Connect(s_.DataSocket, QHostAddress(address), port);
}

void DataConnection::CloseDataSocket(SocketHandle socket) {
    net_.CloseSocket(socket);
    // The handle is cleared only when it is the current one; closing an older socket must not make
    // the session forget the new one.
    if (s_.DataSocket == socket) {
        s_.DataSocket = NoSocket;
    }
}

void DataConnection::DataConnectNotify() {
    // A notification that comes after FinishTransfer finds DataIdle and is ignored.
    if (s_.DataState != DataConnecting) {
        return;
    }
    connectFailed_ = net_.HasFailed(s_.DataSocket);
    s_.DataState = DataIdle;
    if (!connectFailed_) {
        openReceiveFile();
    }
}

// Starts the file empty and the count at zero. It runs once on connect and again in
// prepareReceive, so it must not be called after data has been read: what was written would be
// gone.
void DataConnection::openReceiveFile() {
    receiveFile_.close();
    receiveFile_.setFileName(s_.DataFileName);
    receiveFile_.remove();
    receiveFailed_ = !receiveFile_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    received_ = 0;
}

bool DataConnection::prepareReceive() {
    openReceiveFile();
    if (receiveFailed_) {
        view_.ShowMessage(QStringLiteral("Cannot create the receive file ") + s_.DataFileName);
        return false;
    }
    s_.DataState = DataReceiving;
    // Replaces the wait for FD_CONNECT. Reading is asked for only now, when the file is open and
    // DataState lets DataEventNotify act.
    net_.AsyncSelect(s_.DataSocket, &PortInData, NotifyKind::Coded, FD_READ | FD_CLOSE);
    return true;
}

void DataConnection::readAvailable() {
    char buffer[ChunkBytes];
    const qint64 before = received_;
    while (true) {
        const qint64 n = net_.Recv(s_.DataSocket, buffer, ChunkBytes);
        // Zero or less means nothing more can be read now, be it a pause, the end or an error;
        // DataEventNotify sorts that out when FD_CLOSE comes.
        if (n <= 0) {
            break;
        }
        if (receiveFile_.write(buffer, n) != n) {
            // A failed write, such as on a full disk, does not stop the reading: the socket is
            // still emptied, and received_ counts bytes from the network, not bytes on the disk.
            // The flag makes waitReceiveEnd report Failed in the end.
            receiveFailed_ = true;
        }
        received_ += n;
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
    // Buffered bytes may reach the disk only here, so a write error can first show at this point,
    // before the file is closed.
    if (!receiveFile_.flush()) {
        receiveFailed_ = true;
    }
    receiveFile_.close();
    // Set last, because waitReceiveEnd takes DataIdle as the end of the data; by then the file is
    // closed and receiveFailed_ is final.
    s_.DataState = DataIdle;
}

WaitResult DataConnection::waitReceiveEnd(int code) {
    const ReplyBuffer& reply = s_.Reply;
    // Both the reply and the end of the data are needed, in either order.
    const WaitResult r = WaitUntil(
        s_, [&] { return s_.DataState == DataIdle && reply.hasCode(code); },
        [&] { return reply.hasFailureReply() || (s_.ControlClosed && !reply.hasCode(code)); });
    if (r == WaitResult::Aborted) {
        return r;
    }
    control_.SetIdle();
    if (r == WaitResult::Done && !receiveFailed_) {
        return WaitResult::Done;
    }
    // The server confirmed the transfer, but the data was not received or stored properly on this
    // side, so Done becomes Failed.
    return r == WaitResult::Done ? WaitResult::Failed : r;
}

// May be called at any stage and more than once: a missing socket is skipped. Setting DataIdle
// makes both notification handlers ignore whatever still arrives for the dropped socket.
void DataConnection::FinishTransfer() {
    receiveFile_.close();
    if (s_.DataSocket != NoSocket) {
        net_.AbortSocket(s_.DataSocket);
        s_.DataSocket = NoSocket;
    }
    s_.DataState = DataIdle;
}

}  // namespace kesto
