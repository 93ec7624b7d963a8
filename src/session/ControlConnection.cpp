#include "session/ControlConnection.h"

#include "session/Engine.h"

namespace kesto {

namespace {
bool CarriesLineBreak(const QString& text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
            return true;
        }
    }
    return false;
}
}  // namespace

ControlConnection::ControlConnection(Engine& engine) : e_(engine) {}

bool ControlConnection::SendCommand(const QString& text) {
    Session& s = e_.session;
    if (CarriesLineBreak(text)) {
        e_.ShowMessage(QStringLiteral("Command refused: a name holds a line break or NUL."));
        return false;
    }
    s.CommandText = text.toUtf8();
    s.ControlState = ControlSendPending;
    e_.net.AsyncSelect(s.ControlSocket, &e_.PortInComm, NotifyKind::Plain, FD_WRITE);
    return true;
}

WaitResult ControlConnection::WaitForReply(const QList<QByteArray>& codes) {
    Session& s = e_.session;
    auto found = [&s, &codes] {
        for (const QByteArray& code : codes) {
            if (s.Reply.hasCode(code)) {
                return true;
            }
        }
        return false;
    };
    const WaitResult r = WaitUntil(
        s, [&] { return found() || s.ControlState == ControlIdle; },
        [&s] { return s.Reply.hasFailureReply() || s.ControlClosed; });
    if (r == WaitResult::Aborted) {
        return r;
    }
    s.ControlState = ControlIdle;
    // A refusal, a close or the time running out may still have brought the code along.
    return found() ? WaitResult::Done : (r == WaitResult::Done ? WaitResult::Failed : r);
}

WaitResult ControlConnection::Exchange(const QString& command, const QList<QByteArray>& codes) {
    e_.session.Reply.clear();
    if (!SendCommand(command)) {
        return WaitResult::Failed;
    }
    return WaitForReply(codes);
}

void ControlConnection::StartReceiving() {
    Session& s = e_.session;
    recreateTrace();
    s.ControlState = ControlReceiving;
    e_.net.AsyncSelect(s.ControlSocket, &e_.PortInComm, NotifyKind::Plain, FD_READ);
}

void ControlConnection::ControlConnectNotify(int event, int error) {
    Session& s = e_.session;
    if (event != FD_CONNECT || s.ControlState != ControlConnecting) {
        return;
    }
    if (error != 0) {
        // A failed connect is never reported as connected; the login shows its message.
        s.ConnectFailed = true;
        s.ControlClosed = true;
    } else {
        s.ControlClosed = false;
        e_.SetStatus(QStringLiteral("Connected.."));
    }
    s.ControlState = ControlIdle;
}

void ControlConnection::ControlNotify() {
    Session& s = e_.session;
    switch (s.ControlState) {
        case ControlSendPending: {
            QByteArray line = s.CommandText;
            line.append(s.CrLf);
            e_.net.Send(s.ControlSocket, line.constData(), line.size());
            recreateTrace();
            s.ControlState = ControlReceiving;
            e_.net.AsyncSelect(s.ControlSocket, &e_.PortInComm, NotifyKind::Plain, FD_READ);
            break;
        }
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

void ControlConnection::receiveAll() {
    Session& s = e_.session;
    char buffer[1024];
    while (true) {
        const qint64 n = e_.net.Recv(s.ControlSocket, buffer, sizeof buffer);
        if (n == 0) {
            s.ControlClosed = true;
            break;
        }
        if (n < 0) {
            break;
        }
        const QByteArrayView block(buffer, n);
        s.Reply.append(block);
        e_.log.LogLine(block);
        if (trace_.isOpen()) {
            trace_.write(buffer, n);
            trace_.flush();
        }
        s.NoteActivity();
    }
}

void ControlConnection::recreateTrace() {
    trace_.close();
    trace_.setFileName(e_.session.TraceFileName);
    trace_.remove();
    if (!trace_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The trace is a diagnostic aid; the session goes on without it.
        return;
    }
}

void ControlConnection::CloseTrace() {
    trace_.close();
}

}  // namespace kesto
