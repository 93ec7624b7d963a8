#include "transfer/DataConnection.h"

#include "remote/PassiveReply.h"
#include "session/Engine.h"

namespace kesto {

namespace {
const QByteArray kPassive("227 ");
}  // namespace

DataConnection::DataConnection(Engine& engine) : e_(engine) {}

bool DataConnection::OpenPassive() {
    Session& s = e_.session;
    const WaitResult r = e_.control.Exchange(QStringLiteral("PASV"), {kPassive});
    if (r == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(kPassive)) {
        e_.ShowMessage(QStringLiteral("Error-Cannot use PASV port connection!"));
        return false;
    }
    const std::optional<quint16> port = ParsePassiveReply(s.Reply.text());
    if (!port) {
        e_.ShowMessage(QStringLiteral("Error Parseing PASV return..."));
        e_.EndSession();
        return false;
    }
    s.DataPort = *port;
    s.Reply.clear();
    // The reply's address is never used: data goes to the host the control connection reached.
    OpenDataConnection(s.RemoteAddress, s.DataPort);
    const WaitResult c = WaitUntil(
        s, [&s] { return s.DataState == DataIdle; },
        [&s] { return s.Reply.hasFailureReply() || s.ControlClosed; });
    if (c == WaitResult::Aborted) {
        return false;
    }
    if (c != WaitResult::Done || connectFailed_) {
        FinishTransfer();
        e_.ShowMessage(QStringLiteral("Error-Cannot use PASV port connection!"));
        return false;
    }
    return true;
}

void DataConnection::OpenDataConnection(quint32 address, quint16 port) {
    Session& s = e_.session;
    if (s.DataSocket != NoSocket) {
        e_.net.AbortSocket(s.DataSocket);
    }
    connectFailed_ = false;
    receiveFailed_ = false;
    received_ = 0;
    s.DataSocket = e_.net.CreateSocket();
    s.DataState = DataConnecting;
    e_.net.AsyncSelect(s.DataSocket, &e_.PortInData, NotifyKind::Plain, FD_CONNECT);
    e_.net.Connect(s.DataSocket, address, port);
}

void DataConnection::CloseDataSocket(SocketHandle socket) {
    e_.net.CloseSocket(socket);
    if (e_.session.DataSocket == socket) {
        e_.session.DataSocket = NoSocket;
    }
}

void DataConnection::DataConnectNotify() {
    Session& s = e_.session;
    if (s.DataState != DataConnecting) {
        return;
    }
    connectFailed_ = e_.net.HasFailed(s.DataSocket);
    s.DataState = DataIdle;
    if (!connectFailed_) {
        openReceiveFile();
    }
}

void DataConnection::openReceiveFile() {
    receiveFile_.close();
    receiveFile_.setFileName(e_.session.DataFileName);
    receiveFile_.remove();
    receiveFailed_ = !receiveFile_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    received_ = 0;
}

bool DataConnection::PrepareReceive() {
    Session& s = e_.session;
    openReceiveFile();
    if (receiveFailed_) {
        e_.ShowMessage(QStringLiteral("Cannot create the receive file ") + s.DataFileName);
        return false;
    }
    s.DataState = DataReceiving;
    e_.net.AsyncSelect(s.DataSocket, &e_.PortInData, NotifyKind::Coded, FD_READ | FD_CLOSE);
    return true;
}

void DataConnection::readAvailable() {
    Session& s = e_.session;
    char buffer[ChunkBytes];
    const qint64 before = received_;
    while (true) {
        const qint64 n = e_.net.Recv(s.DataSocket, buffer, ChunkBytes);
        if (n <= 0) {
            break;
        }
        if (receiveFile_.write(buffer, n) != n) {
            receiveFailed_ = true;
        }
        received_ += n;
        e_.progress.UpdateTransferProgress(received_, s.ExpectedSize);
    }
    // One note for the whole burst: the loop does not yield, so nothing can look in between.
    if (received_ != before) {
        s.NoteActivity();
    }
}

void DataConnection::DataEventNotify(int event) {
    Session& s = e_.session;
    if (s.DataState != DataReceiving) {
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
    if (e_.net.HasFailed(s.DataSocket)) {
        receiveFailed_ = true;
    }
    e_.net.Shutdown(s.DataSocket, 1);
    if (!receiveFile_.flush()) {
        receiveFailed_ = true;
    }
    receiveFile_.close();
    s.DataState = DataIdle;
}

WaitResult DataConnection::WaitReceiveEnd(const QByteArray& code) {
    Session& s = e_.session;
    // Both the code and the end of the data are needed, in either order.
    const WaitResult r = WaitUntil(
        s, [&s, &code] { return s.DataState == DataIdle && s.Reply.hasCode(code); },
        [&s, &code] {
            return s.Reply.hasFailureReply() || (s.ControlClosed && !s.Reply.hasCode(code));
        });
    if (r == WaitResult::Aborted) {
        return r;
    }
    s.ControlState = ControlIdle;
    if (r == WaitResult::Done && !receiveFailed_) {
        return WaitResult::Done;
    }
    return r == WaitResult::Done ? WaitResult::Failed : r;
}

void DataConnection::FinishTransfer() {
    Session& s = e_.session;
    receiveFile_.close();
    if (s.DataSocket != NoSocket) {
        e_.net.AbortSocket(s.DataSocket);
        s.DataSocket = NoSocket;
    }
    s.DataState = DataIdle;
}

}  // namespace kesto
