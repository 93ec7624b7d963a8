#include "session/Login.h"

#include <QHostInfo>

#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/FailureReason.h"
#include "session/HostText.h"
#include "session/Operations.h"
#include "session/ReplyCodes.h"
#include "session/SocketLayer.h"
#include "transfer/LocalName.h"

namespace kesto {

namespace {
using namespace ReplyCode;

// A sentence continued after "host port n: ".
QString LowerFirst(const QString& sentence) {
    return sentence.isEmpty() ? sentence : sentence.left(1).toLower() + sentence.mid(1);
}
}  // namespace

LoginSequence::LoginSequence(Session& session, SocketLayer& net, ControlConnection& control,
                             Operations& ops, EngineView& view)
    : s_(session), net_(net), control_(control), ops_(ops), view_(view) {}

void LoginSequence::ResolveHost(const QString& hostText) {
    Session& s = s_;
    s.RemoteAddress = 0;
    openFailure_.clear();
    const HostText host = ParseHostText(hostText);
    if (!host.valid) {
        openFailure_ = host.host.isEmpty()
                           ? QStringLiteral("The site has no host address.")
                           : QStringLiteral(
                                 "\"%1\" is no host address: the port after \":\" must be a number "
                                 "from 1 to 65535.")
                                 .arg(VisibleName(hostText.trimmed()));
        return;
    }
    s.ControlPort = host.port;
    where_ = HostAndPort(host.host, host.port);
    if (!host.isName) {
        s.RemoteAddress = ParseDottedAddress(host.host);
        if (s.RemoteAddress == 0) {
            openFailure_ = where_ + QStringLiteral(
                                        ": not an IPv4 address (four numbers from 0 "
                                        "to 255 with periods between them).");
        }
        return;
    }
    ops_.SetStatus(QStringLiteral("Looking up %1").arg(VisibleName(host.host)));
    // The lookup runs in the background; the window stays live while it does.
    bool answered = false;
    quint32 address = 0;
    QString failure;
    QObject context;
    const int lookup = QHostInfo::lookupHost(host.host, &context, [&](const QHostInfo& info) {
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a.toIPv4Address();
                break;
            }
        }
        if (address != 0) {
            failure.clear();
        } else if (info.error() == QHostInfo::HostNotFound) {
            failure = QStringLiteral("no such host");
        } else if (info.error() == QHostInfo::NoError) {
            failure = QStringLiteral("the host has no IPv4 address");
        } else {
            failure =
                QStringLiteral("the host name could not be looked up (%1)").arg(info.errorString());
        }
        answered = true;
    });
    const WaitResult r = WaitUntil(s, [&answered] { return answered; });
    if (!answered) {
        QHostInfo::abortHostLookup(lookup);
        failure =
            QStringLiteral("the name lookup gave no answer in %1").arg(WaitedFor(s.WaitTimeoutMs));
    }
    if (r != WaitResult::Aborted) {
        s.RemoteAddress = address;
        if (address == 0) {
            openFailure_ = where_ + QStringLiteral(": ") + failure + QLatin1Char('.');
        }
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
                const QString why =
                    r == WaitResult::TimedOut
                        ? QStringLiteral("no connection in %1").arg(WaitedFor(s.WaitTimeoutMs))
                        : net_.ConnectFailure(s.ControlSocket);
                openFailure_ = where_ + QStringLiteral(": ") +
                               (why.isEmpty() ? QStringLiteral("no connection") : why) +
                               QLatin1Char('.');
                return false;
            }
            // What the program does now, not only what it did: the greeting may take a while.
            ops_.SetStatus(QStringLiteral("Connected.. waiting for the server's greeting"));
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
    auto fail = [&](const QString& message, const QString& reason) {
        if (!aborted()) {
            view_.ShowMessage(WithReason(message, reason));
            ops_.EndSession();
        }
        return false;
    };
    const QString cantOpen = QStringLiteral("Can't Open Connection!");

    // The new connection's replies start afresh: text of an earlier session must not pass for
    // this server's greeting.
    s.Reply.clear();
    where_ = VisibleName(s.SiteHost.trimmed());
    const bool opened = RunLoginStep(StepOpen);
    if (aborted()) {
        return false;
    }
    if (!opened) {
        return fail(cantOpen, openFailure_);
    }
    const WaitResult greeting = control_.WaitForReply({Greeting});
    if (greeting == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(Greeting)) {
        QString why = ReplyFailureReason(s, greeting);
        // A greeting that never ended closed the connection too, but the reason says it.
        if (why.isEmpty() ||
            (s.ControlClosed && s.Reply.replies().isEmpty() && !s.Reply.unending())) {
            why = s.ControlClosed
                      ? QStringLiteral("The server closed the connection before its greeting.")
                      : QStringLiteral("The server sent no greeting.");
        } else if (greeting == WaitResult::TimedOut && s.Reply.isEmpty()) {
            why = QStringLiteral("Connected, but the server sent no greeting in %1.")
                      .arg(WaitedFor(s.WaitTimeoutMs));
        }
        return fail(cantOpen, where_ + QStringLiteral(": ") + LowerFirst(why));
    }

    s.Reply.clear();
    if (!RunLoginStep(StepUser)) {
        return fail(QStringLiteral("User Name Invalid!"), QString());
    }
    const WaitResult user = control_.WaitForReply({NeedPassword, LoggedIn});
    if (user == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(LoggedIn)) {
        if (!s.Reply.hasCode(NeedPassword)) {
            return fail(QStringLiteral("User Name Invalid!"), ReplyFailureReason(s, user));
        }
        s.Reply.clear();
        if (!RunLoginStep(StepPass)) {
            return fail(QStringLiteral("Error during login..."), QString());
        }
        const WaitResult pass = control_.WaitForReply({LoggedIn});
        if (pass == WaitResult::Aborted) {
            return false;
        }
        if (!s.Reply.hasCode(LoggedIn)) {
            return fail(QStringLiteral("Error during login..."), ReplyFailureReason(s, pass));
        }
    }

    const WaitResult system = control_.Exchange(QStringLiteral("SYST"), {System});
    if (system == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(System)) {
        ops_.SetStatus(QString::fromUtf8(s.Reply.text()));
        return fail(QStringLiteral("Error getting System Type!"), ReplyFailureReason(s, system));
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
