#include "session/Login.h"

#include <QHostInfo>

#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/FeatReply.h"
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
    addresses_.clear();
    const HostText host = ParseHostText(hostText);
    if (!host.valid) {
        return;
    }
    s.ControlPort = host.port;
    if (host.isIPv6) {
        // The text was read as an IPv6 address already; Qt takes its zone ("%eth0") too.
        QHostAddress address;
        if (address.setAddress(host.host)) {
            addresses_.append(address);
        }
        return;
    }
    if (!host.isName) {
        const quint32 address = ParseDottedAddress(host.host);
        if (address != 0) {
            addresses_.append(QHostAddress(address));
        }
        return;
    }
    if (const auto known = KnownHosts.constFind(host.host); known != KnownHosts.cend()) {
        addresses_ = *known;
        return;
    }
    // The lookup runs in the background; the window stays live while it does.
    bool answered = false;
    QList<QHostAddress> found;
    QObject context;
    const int lookup = QHostInfo::lookupHost(host.host, &context, [&](const QHostInfo& info) {
        for (const QHostAddress& a : info.addresses()) {
            const auto protocol = a.protocol();
            if ((protocol == QAbstractSocket::IPv4Protocol ||
                 protocol == QAbstractSocket::IPv6Protocol) &&
                !found.contains(a)) {
                found.append(a);
            }
        }
        answered = true;
    });
    const WaitResult r = WaitUntil(s, [&answered] { return answered; });
    if (!answered) {
        QHostInfo::abortHostLookup(lookup);
    }
    if (r != WaitResult::Aborted) {
        addresses_ = found;
    }
}

bool LoginSequence::openControlConnection() {
    Session& s = s_;
    // Each address in turn, the way the system ordered them: a name whose first address nobody
    // answers on (an IPv6 address without a route, a server listening on IPv4 only) still
    // connects on the next.
    const QList<QHostAddress> addresses = addresses_;
    for (const QHostAddress& address : addresses) {
        control_.Open(address, s.ControlPort);
        const WaitResult r = WaitUntil(s, [this] { return control_.State() == ControlIdle; });
        if (r == WaitResult::Aborted) {
            return false;
        }
        if (r == WaitResult::Done && !s.ConnectFailed) {
            s.RemoteAddress = address.toString();
            // An IPv4 address written in IPv6 form still reaches an IPv4 server.
            bool mapped = false;
            (void)address.toIPv4Address(&mapped);
            s.RemoteIsIPv6 = address.protocol() == QAbstractSocket::IPv6Protocol && !mapped;
            return true;
        }
    }
    return false;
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
            if (!openControlConnection()) {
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
    // this server's greeting. What the last server offered does not hold for this one.
    s.Reply.clear();
    s.RemoteAddress.clear();
    s.RemoteIsIPv6 = false;
    s.Features = ServerFeatures();
    s.Utf8Names = false;
    s.ExtendedPassiveRefused = false;
    s.SessionOpen = false;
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

    // What the server offers is asked once logged in, before SYST: the SYST reply stays the
    // last text of the login, as a command after it (QUIT) expects.
    if (!readFeatures()) {
        return false;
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
    s.SessionOpen = true;
    return true;
}

// Features was reset at the start of ConnectAndLogin, so a refused FEAT leaves the defaults in
// place.
bool LoginSequence::readFeatures() {
    Session& s = s_;
    if (control_.Exchange(QStringLiteral("FEAT"), {FeatureList}) == WaitResult::Aborted) {
        return false;
    }
    // A refusal (500, 502) or a server that lists nothing offers nothing; the session goes on.
    if (s.Reply.hasCode(FeatureList)) {
        s.Features = ParseFeatReply(s.Reply.text());
    }
    if (s.ControlClosed) {
        // SYST will find the connection gone and say so.
        return true;
    }
    // Some servers speak UTF-8 only when asked, whatever FEAT said; others refuse the question
    // (pyftpdlib answers 501) and list UTF8 all the same.
    if (control_.Exchange(QStringLiteral("OPTS UTF8 ON"), {Okay}) == WaitResult::Aborted) {
        return false;
    }
    // Either sign is enough: UTF8 listed with a 501 to OPTS gives true, and so does a 200 without
    // UTF8 in the list; with neither, it is false.
    s.Utf8Names = s.Features.utf8 || s.Reply.hasCode(Okay);
    return true;
}

void LoginSequence::Disconnect() {
    Session& s = s_;
    // From here on a close by the server is the end that was asked for.
    s.SessionOpen = false;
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
        [&s] { return s.Reply.hasFailureReply() || s.ControlClosed; });
    if (r == WaitResult::Aborted) {
        return;
    }
    ops_.ClearRemotePanes();
}

}  // namespace kesto
