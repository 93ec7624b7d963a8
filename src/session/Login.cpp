#include "session/Login.h"

#include <QHostInfo>

#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/HostText.h"
#include "session/Operations.h"
#include "session/ReplyCodes.h"
#include "session/SocketLayer.h"

namespace kesto {

namespace {
using namespace ReplyCode;
}  // namespace

LoginSequence::LoginSequence(Session& session, SocketLayer& net, ControlConnection& control,
                             Operations& ops, EngineView& view)
    : s_(session), net_(net), control_(control), ops_(ops), view_(view) {}

void LoginSequence::ResolveHost(const QString& hostText) {
    Session& s = s_;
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
    }
}

bool LoginSequence::RunLoginStep(int step) {
    Session& s = s_;
    switch (step) {
        case StepOpen: {
            view_.ShowHostName(s.SiteHost);
            const int generation = s.SessionGeneration;
            ResolveHost(s.SiteHost);
            if (s.SessionGeneration != generation || s.Quitting) {
                return false;
            }
            ops_.SetStatus(QStringLiteral("Opening Connection with Remote Host System"));
            if (s.RemoteAddress == 0) {
                s.ConnectFailed = true;
                return false;
            }
            control_.Open(s.RemoteAddress, s.ControlPort);
            const WaitResult r = WaitUntil(s, [this] { return control_.State() == ControlIdle; });
            if (r != WaitResult::Done || s.ConnectFailed) {
                s.ConnectFailed = true;
                return false;
            }
            ops_.SetStatus(QStringLiteral("Connected.."));
            control_.StartReceiving();
            return true;
        }
        case StepUser:
            ops_.SetStatus(QStringLiteral("Logging into Remote Host System"));
            return control_.SendCommand(QStringLiteral("USER ") + s.SiteUser);
        case StepPass:
            return control_.SendCommand(QStringLiteral("PASS ") + s.SitePassword);
        default:
            return false;
    }
}

bool LoginSequence::ConnectAndLogin() {
    Session& s = s_;
    const int generation = s.SessionGeneration;
    auto aborted = [&] { return s.Quitting || s.SessionGeneration != generation; };
    auto fail = [&](const QString& message) {
        if (!aborted()) {
            view_.ShowMessage(message);
            ops_.EndSession();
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
    if (control_.WaitForReply({Greeting}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(Greeting)) {
        return fail(QStringLiteral("Can't Open Connection!"));
    }

    s.Reply.clear();
    if (!RunLoginStep(StepUser)) {
        return fail(QStringLiteral("User Name Invalid!"));
    }
    if (control_.WaitForReply({NeedPassword, LoggedIn}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(LoggedIn)) {
        if (!s.Reply.hasCode(NeedPassword)) {
            return fail(QStringLiteral("User Name Invalid!"));
        }
        s.Reply.clear();
        if (!RunLoginStep(StepPass)) {
            return fail(QStringLiteral("Error during login..."));
        }
        if (control_.WaitForReply({LoggedIn}) == WaitResult::Aborted) {
            return false;
        }
        if (!s.Reply.hasCode(LoggedIn)) {
            return fail(QStringLiteral("Error during login..."));
        }
    }

    if (control_.Exchange(QStringLiteral("SYST"), {System}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(System)) {
        ops_.SetStatus(QString::fromUtf8(s.Reply.text()));
        return fail(QStringLiteral("Error getting System Type!"));
    }
    // The four characters after the code, taken from the "215 " line itself.
    s.SystemType = QString::fromUtf8(s.Reply.lineWithCode(System).mid(4, 4));
    return true;
}

void LoginSequence::Disconnect() {
    Session& s = s_;
    if (s.OperationRunning) {
        // Another operation waits for the server: the session ends at once.
        ops_.EndSession();
        return;
    }
    if (s.ControlSocket == NoSocket || s.ControlClosed || !net_.IsConnected(s.ControlSocket)) {
        ops_.ClearRemotePanes();
        return;
    }
    OperationScope op(ops_);
    if (!control_.SendCommand(QStringLiteral("QUIT"))) {
        return;
    }
    // Only the reply text ends this wait, not ControlState: "221 ", and as everywhere a refusal
    // of class 4 or 5, a close or the time running out.
    const WaitResult r = WaitUntil(
        s, [&s] { return s.Reply.hasCode(Goodbye); },
        [&s] { return s.Reply.hasFailureReply() || s.Reply.unending() || s.ControlClosed; });
    if (r == WaitResult::Aborted) {
        return;
    }
    ops_.ClearRemotePanes();
}

}  // namespace kesto
