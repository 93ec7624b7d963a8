#include "session/Login.h"

#include <QHostInfo>
#include <QLabel>

#include "session/Engine.h"
#include "session/HostText.h"

namespace kesto {

namespace {
const QByteArray kGreeting("220 ");
const QByteArray kNeedPassword("331 ");
const QByteArray kLoggedIn("230 ");
const QByteArray kSystem("215 ");
const QByteArray kGoodbye("221 ");
}  // namespace

LoginSequence::LoginSequence(Engine& engine) : e_(engine) {}

void LoginSequence::ResolveHost(const QString& hostText) {
    Session& s = e_.session;
    s.RemoteAddress = 0;
    const HostText host = ParseHostText(hostText);
    if (!host.valid) {
        return;
    }
    s.ControlPort = host.port;
    if (!host.isName) {
        s.RemoteAddress = ParseDottedAddress(host.host);
        return;
    }
    // The lookup runs in the background; the window stays live while it does.
    s.ControlState = ControlResolving;
    bool answered = false;
    quint32 address = 0;
    QObject context;
    const int lookup = QHostInfo::lookupHost(host.host, &context, [&](const QHostInfo& info) {
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a.toIPv4Address();
                break;
            }
        }
        answered = true;
    });
    const WaitResult r = WaitUntil(s, [&answered] { return answered; });
    if (!answered) {
        QHostInfo::abortHostLookup(lookup);
    }
    if (r != WaitResult::Aborted) {
        s.RemoteAddress = address;
        s.ControlState = ControlIdle;
    }
}

bool LoginSequence::RunLoginStep(int step) {
    Session& s = e_.session;
    switch (step) {
        case StepOpen: {
            e_.ui.RemoteHostName->setText(s.SiteHost);
            const int generation = s.SessionGeneration;
            ResolveHost(s.SiteHost);
            if (s.SessionGeneration != generation || s.Quitting) {
                return false;
            }
            e_.SetStatus(QStringLiteral("Opening Connection with Remote Host System"));
            if (s.RemoteAddress == 0) {
                s.ConnectFailed = true;
                return false;
            }
            // A new connect replaces the old control socket; the old one is released.
            if (s.ControlSocket != NoSocket) {
                e_.net.AbortSocket(s.ControlSocket);
            }
            s.ConnectFailed = false;
            s.ControlClosed = true;
            s.ControlSocket = e_.net.CreateSocket();
            s.ControlState = ControlConnecting;
            e_.net.AsyncSelect(s.ControlSocket, &e_.PortInComm, NotifyKind::Coded, FD_CONNECT);
            e_.net.Connect(s.ControlSocket, s.RemoteAddress, s.ControlPort);
            const WaitResult r = WaitUntil(s, [&s] { return s.ControlState == ControlIdle; });
            if (r != WaitResult::Done || s.ConnectFailed) {
                s.ConnectFailed = true;
                return false;
            }
            e_.control.StartReceiving();
            return true;
        }
        case StepUser:
            e_.SetStatus(QStringLiteral("Logging into Remote Host System"));
            return e_.control.SendCommand(QStringLiteral("USER ") + s.SiteUser);
        case StepPass:
            return e_.control.SendCommand(QStringLiteral("PASS ") + s.SitePassword);
        default:
            return false;
    }
}

bool LoginSequence::ConnectAndLogin() {
    Session& s = e_.session;
    const int generation = s.SessionGeneration;
    auto aborted = [&] { return s.Quitting || s.SessionGeneration != generation; };
    auto fail = [&](const QString& message) {
        if (!aborted()) {
            e_.ShowMessage(message);
            e_.EndSession();
        }
        return false;
    };

    // The new connection's replies start afresh: text of an earlier session must not pass for
    // this server's greeting.
    s.Reply.clear();
    const bool opened = RunLoginStep(StepOpen);
    if (aborted()) {
        return false;
    }
    if (!opened) {
        return fail(QStringLiteral("Can't Open Connection!"));
    }
    if (e_.control.WaitForReply({kGreeting}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(kGreeting)) {
        return fail(QStringLiteral("Can't Open Connection!"));
    }

    s.Reply.clear();
    if (!RunLoginStep(StepUser)) {
        return fail(QStringLiteral("User Name Invalid!"));
    }
    if (e_.control.WaitForReply({kNeedPassword, kLoggedIn}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(kLoggedIn)) {
        if (!s.Reply.hasCode(kNeedPassword)) {
            return fail(QStringLiteral("User Name Invalid!"));
        }
        s.Reply.clear();
        if (!RunLoginStep(StepPass)) {
            return fail(QStringLiteral("Error during login..."));
        }
        if (e_.control.WaitForReply({kLoggedIn}) == WaitResult::Aborted) {
            return false;
        }
        if (!s.Reply.hasCode(kLoggedIn)) {
            return fail(QStringLiteral("Error during login..."));
        }
    }

    if (e_.control.Exchange(QStringLiteral("SYST"), {kSystem}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(kSystem)) {
        e_.SetStatus(QString::fromUtf8(s.Reply.text()));
        return fail(QStringLiteral("Error getting System Type!"));
    }
    // The four characters after the code, taken from the "215 " line itself.
    s.SystemType = QString::fromUtf8(s.Reply.lineWithCode(kSystem).mid(4, 4));
    return true;
}

void LoginSequence::Disconnect() {
    Session& s = e_.session;
    if (s.OperationRunning) {
        // Another operation waits for the server: the session ends at once.
        e_.EndSession();
        return;
    }
    if (s.ControlSocket == NoSocket || s.ControlClosed || !e_.net.IsConnected(s.ControlSocket)) {
        e_.ClearRemotePanes();
        return;
    }
    OperationScope op(e_);
    if (!e_.control.SendCommand(QStringLiteral("QUIT"))) {
        return;
    }
    // Only the reply text ends this wait, not ControlState: "221 ", and as everywhere a refusal
    // of class 4 or 5, a close or the time running out.
    const WaitResult r = WaitUntil(
        s, [&s] { return s.Reply.hasCode(kGoodbye); },
        [&s] { return s.Reply.hasFailureReply() || s.ControlClosed; });
    if (r == WaitResult::Aborted) {
        return;
    }
    e_.ClearRemotePanes();
}

}  // namespace kesto
