/*
 * Takes a session from the site's host text to a logged-in server, and says goodbye at its end.
 * ConnectAndLogin resets what the last server left in the shared ConnectionState, then resolves
 * the host, connects, sets up encryption as the address asks, sends USER and PASS, and reads the
 * server's features and system type. Each stage is a coroutine that may be overtaken by a drop or
 * a new session while it waits, so the session generation taken at the start is compared before a
 * failure is shown. Failures to resolve or connect are kept in openFailure_ for ConnectAndLogin to
 * show; the encryption stages show their own and end the session themselves.
 */
#include "ftp/Login.h"

#include <QHostInfo>
#include <QStringList>

#include "core/EngineView.h"
#include "core/FailureReason.h"
#include "core/Operations.h"
#include "ftp/ControlConnection.h"
#include "ftp/ReplyFailure.h"
#include "net/Certificates.h"
#include "net/SocketLayer.h"
#include "rules/FeatReply.h"
#include "rules/HostText.h"
#include "rules/LocalName.h"
#include "rules/ReplyCodes.h"
#include "rules/TrustFormat.h"

namespace kesto {

namespace {
using namespace ReplyCode;

// A sentence continued after "host port n: ".
QString LowerFirst(const QString& sentence) {
    // An empty sentence stays empty; otherwise the first character alone changes, so "The server
    // sent no greeting." becomes "the server sent no greeting." and later capitals are kept.
    return sentence.isEmpty() ? sentence : sentence.left(1).toLower() + sentence.mid(1);
}
const QString kCantOpen = QStringLiteral("Can't Open Connection!");
// What StatusBox says while the login waits for the server's greeting, and once it logs in.
const QString kAwaitingGreeting = QStringLiteral("Connected.. waiting for the server's greeting");
const QString kLoggingIn = QStringLiteral("Logging into Remote Host System");
}  // namespace

LoginSequence::LoginSequence(ConnectionState& session, SocketLayer& net, ControlConnection& control,
                             Operations& ops, CertificateCheck& certificates, EngineView& view)
    : s_(session),
      net_(net),
      control_(control),
      ops_(ops),
      certificates_(certificates),
      view_(view) {}

// The result is false in every case, so a caller can return it as its own failure. When the
// program is quitting or the generation has moved on, nothing is shown or ended: the session now
// in place is not the one that failed.
bool LoginSequence::endWith(const QString& message, int generation) {
    if (!s_.Quitting && s_.SessionGeneration == generation) {
        view_.ShowMessage(message);
        ops_.EndSession();
    }
    return false;
}

// Runs the TLS handshake on the open control socket, then has the certificate accepted. On false
// the session has been ended here or overtaken, so the caller returns without a message of its
// own.
QCoro::Task<bool> LoginSequence::secureControl(HostText host) {
    ConnectionState& s = s_;
    const int generation = s.SessionGeneration;
    // Kept for the whole handshake, so that the wait and the error text ask about the socket this
    // call began with, even if the state's handle changes meanwhile.
    const SocketHandle socket = s.ControlSocket;
    const QString server = JoinHostPort(host.host, host.port);
    net_.StartEncryption(socket, {host.host, s.TlsResumeFrom, s.TlsPinnedSha256});
    // Three outcomes matter here: encrypted gives Done, a failed or closed socket ends the wait
    // early, and otherwise the time runs out. Without the second condition a refused handshake
    // would hold the login until the timeout.
    const WaitResult r = co_await Until(
        s, [&] { return net_.TlsOf(socket).encrypted; },
        [&] { return net_.HasFailed(socket) || net_.PeerClosed(socket); });
    if (r == WaitResult::Aborted) {
        co_return false;
    }
    if (r != WaitResult::Done) {
        // The socket layer's own error says the most, so it comes first; the wait's result
        // supplies the words when there is none.
        QString why = net_.ErrorText(socket);
        if (why.isEmpty()) {
            why = r == WaitResult::TimedOut ? QStringLiteral("the server stopped answering")
                                            : QStringLiteral("the server closed the connection");
        }
        co_return endWith(kCantOpen + QStringLiteral("\nThe encrypted connection with %1 could not "
                                                     "be set up: %2.")
                                          .arg(server, why),
                          generation);
    }
    const TlsState tls = net_.TlsOf(socket);
    if (tls.certificate.isNull()) {
        co_return endWith(kCantOpen + QStringLiteral("\n%1 showed no certificate.").arg(server),
                          generation);
    }
    // The question may wait for the user as long as it takes; nothing is sent meanwhile, and
    // StatusBox says what the session waits for.
    bool asked = false;
    auto asking = [&] {
        asked = true;
        ops_.SetStatus(QStringLiteral("Waiting for your answer about the server's certificate"));
    };
    // A connection beside the session's has shown the session's own certificate (the socket
    // layer refused any other): nothing to ask.
    bool accepted = !s.TlsPinnedSha256.isEmpty();
    if (!accepted) {
        accepted = co_await certificates_.Accept(host.host, host.port, tls, asking);
    }
    // The user may have taken minutes to answer, and the session can be gone by then. This is
    // tested before the answer is looked at, so that a late refusal does not end a newer session.
    if (s.Quitting || s.SessionGeneration != generation) {
        co_return false;
    }
    // The status line is put back only if the question replaced it; a certificate accepted without
    // asking leaves it alone.
    if (asked && accepted) {
        // Implicit TLS: the greeting comes inside the encrypted connection, after the answer.
        ops_.SetStatus(security_ == HostSecurity::ImplicitTls ? kAwaitingGreeting : kLoggingIn);
    }
    if (!accepted) {
        // The user's own choice: the session ends without another word, and nothing was sent.
        ops_.EndSession();
        co_return false;
    }
    // Set once the certificate is accepted, not when the handshake ends: ConnectAndLogin goes by
    // this flag to decide whether the data connections must be protected too. The digest is stored
    // before the log note and protectData format it.
    s.ControlEncrypted = true;
    s.TlsPeerSha256 = CertificateDigest(tls.certificate);
    control_.LogNote(
        QStringLiteral("*** Encrypted connection with %1: %2, cipher %3, server "
                       "certificate SHA-256 %4")
            .arg(server, tls.protocol, tls.cipher, FormatFingerprint(s.TlsPeerSha256)));
    co_return true;
}

// Asks for explicit TLS with AUTH TLS. Encrypted and Plain both let the login go on; Ended means
// the session is already over or overtaken and any message has been given.
QCoro::Task<LoginSequence::Protection> LoginSequence::negotiateAuth(HostText host) {
    ConnectionState& s = s_;
    const int generation = s.SessionGeneration;
    const WaitResult r = co_await control_.Exchange(QString("AUTH TLS"), {AuthAccepted});
    if (r == WaitResult::Aborted) {
        co_return Protection::Ended;
    }
    if (!s.Reply.hasCode(AuthAccepted)) {
        const QString reply = QString::fromUtf8(s.Reply.failureLine());
        // A refusal needs both a failure line and a live connection. A server that closes or stays
        // silent has refused nothing, so it never leads to the offer of plain FTP, even under
        // Auto.
        const bool refused = !reply.isEmpty() && !s.ControlClosed;
        if (refused && host.security == HostSecurity::Auto) {
            // Asked before anything of the login goes out; nothing is sent unless it may be.
            const CertificateCheck::Plain verdict = co_await certificates_.AcceptPlain(
                host.host, host.port, ServerText(s.Reply.failureLine()));
            if (s.Quitting || s.SessionGeneration != generation) {
                co_return Protection::Ended;
            }
            if (verdict == CertificateCheck::Plain::Go) {
                showPlain(QStringLiteral("the server refused AUTH TLS (%1): this session runs in "
                                         "plain FTP, and the password and the files cross the "
                                         "network readable.")
                              .arg(reply));
                co_return Protection::Plain;
            }
            if (verdict == CertificateCheck::Plain::Declined) {
                // The user's own choice: the session ends without another word.
                ops_.EndSession();
                co_return Protection::Ended;
            }
        }
        // What reaches this point is a failure to report. Under Auto a refusal comes here when the
        // verdict was neither Go nor Declined, which the first message explains; under ExplicitTls
        // a refusal comes here directly, without a question.
        QString why;
        if (refused && host.security == HostSecurity::Auto) {
            why = QStringLiteral(
                      "%1 no longer offers an encrypted connection, though it showed a "
                      "certificate you trusted before: nothing more was sent, and the session "
                      "does not go on in plain FTP.\n%2")
                      .arg(JoinHostPort(host.host, host.port), reply);
        } else if (refused) {
            why = QStringLiteral(
                      "The server offers no encrypted connection, and %1 asks for "
                      "one: nothing more was sent.\n%2")
                      .arg(s.SiteHost.trimmed(), reply);
        } else if (s.ControlClosed) {
            why = QStringLiteral(
                "The server closed the connection when asked for an "
                "encrypted one (AUTH TLS).");
        } else {
            why = QStringLiteral(
                "The server did not answer when asked for an encrypted "
                "connection (AUTH TLS).");
        }
        endWith(kCantOpen + QLatin1Char('\n') + why, generation);
        co_return Protection::Ended;
    }
    // Whatever stands after the 234 came in plain text, where anybody on the way could have put
    // it; read after the handshake it would pass for the server's encrypted word.
    const QList<Reply>& replies = s.Reply.replies();
    // Three places are looked at: a later reply already parsed ("234 ok" followed by a "220 hi"
    // line makes the last code 220), a begun line without its line end, and bytes still unread in
    // the socket. One of them is enough to stop the login.
    const bool alone = !replies.isEmpty() && replies.last().code == AuthAccepted &&
                       s.Reply.text().endsWith('\n') && net_.Available(s.ControlSocket) == 0;
    if (!alone) {
        endWith(kCantOpen + QStringLiteral("\nThe server sent plain text after agreeing to "
                                           "encrypt the connection."),
                generation);
        co_return Protection::Ended;
    }
    const bool secured = co_await secureControl(host);
    co_return secured ? Protection::Encrypted : Protection::Ended;
}

// PBSZ has to come before PROT, as FTP over TLS demands, so the list is sent in order and the
// first refusal ends the session. There is no falling back to open data connections on an
// encrypted control connection.
QCoro::Task<bool> LoginSequence::protectData() {
    ConnectionState& s = s_;
    const int generation = s.SessionGeneration;
    const QStringList commands{QStringLiteral("PBSZ 0"), QStringLiteral("PROT P")};
    for (const QString& command : commands) {
        const WaitResult r = co_await control_.Exchange(command, {Okay});
        if (r == WaitResult::Aborted) {
            co_return false;
        }
        if (!s.Reply.hasCode(Okay)) {
            QString reply = QString::fromUtf8(s.Reply.failureLine());
            if (reply.isEmpty()) {
                reply = s.ControlClosed ? QStringLiteral("the server closed the connection")
                                        : QStringLiteral("the server did not answer");
            }
            co_return endWith(kCantOpen + QStringLiteral("\nThe server would not encrypt the "
                                                         "data connections (%1): %2")
                                              .arg(command, reply),
                              generation);
        }
    }
    // Set after both commands were accepted; a refusal of PROT leaves it false. The view shows the
    // session as encrypted from here on, not already after the handshake.
    s.DataProtected = true;
    const TlsState tls = net_.TlsOf(s.ControlSocket);
    ConnectionSecurity shown;
    shown.state = ConnectionSecurity::Encrypted;
    shown.protocol = tls.protocol;
    shown.cipher = tls.cipher;
    shown.fingerprint = FormatFingerprint(s.TlsPeerSha256);
    view_.ShowSecurity(shown);
    co_return true;
}

void LoginSequence::showPlain(const QString& why) {
    control_.LogNote(QStringLiteral("*** Not encrypted: ") + why);
    ConnectionSecurity shown;
    shown.state = ConnectionSecurity::Plain;
    shown.note = why;
    view_.ShowSecurity(shown);
}

// Leaves its result in two members: addresses_ to try, or openFailure_ with the reason there are
// none. Both stay empty when the wait was aborted, so the caller must check the generation before
// it uses them.
QCoro::Task<> LoginSequence::ResolveHost(QString hostText) {
    ConnectionState& s = s_;
    addresses_.clear();
    openFailure_.clear();
    const HostText host = ParseHostText(hostText);
    if (!host.valid) {
        // A line break or NUL is looked for in the raw text and takes precedence over the other
        // reasons, since the parsed host can be empty for such a text and "no host address" would
        // mislead.
        const bool lineBreak = hostText.contains(QLatin1Char('\r')) ||
                               hostText.contains(QLatin1Char('\n')) || hostText.contains(QChar(0));
        openFailure_ =
            host.host.isEmpty() && !lineBreak
                ? QStringLiteral("The site has no host address.")
                : QStringLiteral("\"%1\" is no host address: %2")
                      .arg(VisibleName(hostText.trimmed()),
                           lineBreak ? QStringLiteral("it holds a line break or NUL.")
                                     : QStringLiteral("the port after \":\" must be a number "
                                                      "from 1 to 65535."));
        co_return;
    }
    s.ControlPort = host.port;
    where_ = HostAndPort(host.host, host.port);
    if (host.isIPv6) {
        // The text was read as an IPv6 address already; Qt takes its zone ("%eth0") too.
        QHostAddress address;
        if (address.setAddress(host.host)) {
            addresses_.append(address);
        } else {
            openFailure_ = where_ + QStringLiteral(": not an IPv6 address this system can use.");
        }
        co_return;
    }
    if (!host.isName) {
        // Zero is how the parser's failure is read here, so it is turned into a message instead of
        // an address to connect to.
        const quint32 address = ParseDottedAddress(host.host);
        if (address != 0) {
            addresses_.append(QHostAddress(address));
        } else {
            openFailure_ = where_ + QStringLiteral(
                                        ": not an IPv4 address (four numbers from 0 "
                                        "to 255 with periods between them).");
        }
        co_return;
    }
    // A host found in this table skips the lookup altogether. An entry with an empty list is an
    // answer too: it fails at once with "the host has no address".
    if (const auto known = KnownHosts.constFind(host.host); known != KnownHosts.cend()) {
        addresses_ = *known;
        if (addresses_.isEmpty()) {
            openFailure_ = where_ + QStringLiteral(": the host has no address.");
        }
        co_return;
    }
    ops_.SetStatus(QStringLiteral("Looking up %1").arg(VisibleName(host.host)));
    // The lookup runs in the background; the window stays live while it does.
    bool answered = false;
    QList<QHostAddress> found;
    QString failure;
    // Ties the callback to this coroutine's life. The callback writes to locals by reference; once
    // this object is destroyed with them, Qt no longer calls it, so a late answer cannot touch
    // them.
    QObject context;
    const int lookup = QHostInfo::lookupHost(host.host, &context, [&](const QHostInfo& info) {
        for (const QHostAddress& a : info.addresses()) {
            const auto protocol = a.protocol();
            // Keeps IPv4 and IPv6 addresses in the order given and drops repeats, so an address
            // listed twice is not waited for twice.
            if ((protocol == QAbstractSocket::IPv4Protocol ||
                 protocol == QAbstractSocket::IPv6Protocol) &&
                !found.contains(a)) {
                found.append(a);
            }
        }
        if (!found.isEmpty()) {
            failure.clear();
        } else if (info.error() == QHostInfo::HostNotFound) {
            failure = QStringLiteral("no such host");
        } else if (info.error() == QHostInfo::NoError) {
            failure = QStringLiteral("the host has no address");
        } else {
            failure =
                QStringLiteral("the host name could not be looked up (%1)").arg(info.errorString());
        }
        answered = true;
        // The flag alone resumes nothing: the wake makes the wait below look at its condition
        // again.
        WakeHub::Program().Wake();
    });
    const WaitResult r = co_await Until(s, [&answered] { return answered; });
    // Tests the flag, not the wait's result, so that both a timeout and an abort cancel the
    // lookup. The text set here is used after a timeout; an abort skips the block below.
    if (!answered) {
        QHostInfo::abortHostLookup(lookup);
        failure =
            QStringLiteral("the name lookup gave no answer in %1").arg(WaitedFor(s.WaitTimeoutMs));
    }
    if (r != WaitResult::Aborted) {
        addresses_ = found;
        if (found.isEmpty()) {
            openFailure_ = where_ + QStringLiteral(": ") + failure + QLatin1Char('.');
        }
    }
}

QCoro::Task<bool> LoginSequence::openControlConnection() {
    ConnectionState& s = s_;
    // Each address in turn, the way the system ordered them: a name whose first address nobody
    // answers on (an IPv6 address without a route, a server listening on IPv4 only) still
    // connects on the next. The message says why each address failed.
    const QList<QHostAddress> addresses = addresses_;
    QStringList failures;
    for (const QHostAddress& address : addresses) {
        control_.Open(address, s.ControlPort, security_ != HostSecurity::Plain);
        const WaitResult r = co_await Until(s, [this] { return control_.State() == ControlIdle; });
        if (r == WaitResult::Aborted) {
            co_return false;
        }
        // Done says only that the attempt is over, as ControlIdle is also reached after a failed
        // connect; ConnectFailed tells the two apart.
        if (r == WaitResult::Done && !s.ConnectFailed) {
            s.RemoteAddress = address.toString();
            // An IPv4 address written in IPv6 form still reaches an IPv4 server.
            bool mapped = false;
            (void)address.toIPv4Address(&mapped);
            s.RemoteIsIPv6 = address.protocol() == QAbstractSocket::IPv6Protocol && !mapped;
            co_return true;
        }
        const QString why =
            r == WaitResult::TimedOut
                ? QStringLiteral("no connection in %1").arg(WaitedFor(s.WaitTimeoutMs))
                : net_.ConnectFailure(s.ControlSocket);
        failures << (why.isEmpty() ? QStringLiteral("no connection") : why);
    }
    if (failures.size() == 1) {
        openFailure_ = where_ + QStringLiteral(": ") + failures.first() + QLatin1Char('.');
    } else if (!failures.isEmpty()) {
        QStringList each;
        // The two lists match by index: an address that does not connect adds exactly one failure
        // before the next is tried, and success or an abort returns before this point.
        for (qsizetype i = 0; i < failures.size(); ++i) {
            each << addresses.at(i).toString() + QStringLiteral(": ") + failures.at(i);
        }
        openFailure_ = where_ + QStringLiteral(": none of its addresses answered (") +
                       each.join(QStringLiteral("; ")) + QStringLiteral(").");
    }
    co_return false;
}

// Sends or opens, but does not wait for the server's reply; ConnectAndLogin does that. For USER
// and PASS, false therefore means that the command could not be sent, not that the server refused
// it.
QCoro::Task<bool> LoginSequence::RunLoginStep(int step) {
    ConnectionState& s = s_;
    switch (step) {
        case StepOpen: {
            view_.ShowHostName(s.SiteHost);
            const int generation = s.SessionGeneration;
            co_await ResolveHost(s.SiteHost);
            // ResolveHost returns nothing, so an abort shows only here. Without this test a login
            // that was overtaken would go on to open a connection in the newer session.
            if (s.SessionGeneration != generation || s.Quitting) {
                co_return false;
            }
            ops_.SetStatus(QStringLiteral("Opening Connection with Remote Host System"));
            const bool opened = co_await openControlConnection();
            if (!opened) {
                // Also covers a host that gave no address: the connect loop then never ran and
                // could not have set the flag.
                s.ConnectFailed = true;
                co_return false;
            }
            // What the program does now, not only what it did: the greeting may take a while.
            ops_.SetStatus(kAwaitingGreeting);
            // With implicit TLS the first bytes belong to the handshake, so reading replies waits
            // until ConnectAndLogin has encrypted the connection.
            if (security_ != HostSecurity::ImplicitTls) {
                control_.StartReceiving();
            }
            co_return true;
        }
        case StepUser:
            ops_.SetStatus(kLoggingIn);
            co_return co_await control_.SendCommand(QString("USER ") + s.SiteUser);
        case StepPass:
            co_return co_await control_.SendCommand(QString("PASS ") + s.SitePassword);
        default:
            co_return false;
    }
}

// Runs the whole login in order; SessionOpen turns true at the very end, so a failure on the way
// leaves it false. A stage that was aborted returns false in silence, while one that failed shows
// a message and ends the session once.
QCoro::Task<bool> LoginSequence::ConnectAndLogin() {
    ConnectionState& s = s_;
    const int generation = s.SessionGeneration;
    auto aborted = [&] { return s.Quitting || s.SessionGeneration != generation; };
    // Serves the failures of this function itself. Results of secureControl, negotiateAuth,
    // protectData and readFeatures do not pass through it, since those have spoken already and a
    // second message would follow.
    auto fail = [&](const QString& message, const QString& reason) {
        if (!aborted()) {
            view_.ShowMessage(WithReason(message, reason));
            ops_.EndSession();
        }
        return false;
    };

    // The new connection's replies start afresh: text of an earlier session must not pass for
    // this server's greeting. What the last server offered does not hold for this one.
    s.Reply.clear();
    where_ = VisibleName(s.SiteHost.trimmed());
    const HostText host = ParseHostText(s.SiteHost);
    security_ = host.security;
    s.ControlEncrypted = false;
    s.DataProtected = false;
    s.TlsPeerName = host.host;
    s.TlsPeerSha256.clear();
    s.SizeUnknown = false;
    s.RemoteAddress.clear();
    s.RemoteIsIPv6 = false;
    s.Features = ServerFeatures();
    s.Utf8Names = false;
    s.ExtendedPassiveRefused = false;
    s.ImageTypeInForce = false;
    s.MachineListingRefused = false;
    s.SessionOpen = false;
    const bool opened = co_await RunLoginStep(StepOpen);
    if (aborted()) {
        co_return false;
    }
    if (!opened) {
        co_return fail(kCantOpen, openFailure_);
    }
    if (security_ == HostSecurity::ImplicitTls) {
        const bool secured = co_await secureControl(host);
        if (!secured) {
            co_return false;
        }
        control_.StartReceiving();
    }
    const WaitResult greeting = co_await control_.WaitForReply({Greeting});
    if (greeting == WaitResult::Aborted) {
        co_return false;
    }
    if (!s.Reply.hasCode(Greeting)) {
        // The general reason is replaced in two cases: when it is empty or the connection closed
        // before any reply, and when the time ran out with nothing received, where the seconds
        // waited say more.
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
        co_return fail(kCantOpen, where_ + QStringLiteral(": ") + LowerFirst(why));
    }

    switch (security_) {
        case HostSecurity::Plain:
            showPlain(
                QStringLiteral("plain FTP, as the site's address (ftp://) asks: the password "
                               "and the files cross the network readable."));
            break;
        case HostSecurity::ImplicitTls:
            break;
        case HostSecurity::Auto:
        case HostSecurity::ExplicitTls: {
            const Protection protection = co_await negotiateAuth(host);
            if (protection == Protection::Ended) {
                co_return false;
            }
            break;
        }
    }
    // True after either kind of TLS, so implicit and explicit sessions share this step. A session
    // the user let go on in plain FTP skips it.
    if (s.ControlEncrypted) {
        const bool protectedData = co_await protectData();
        if (!protectedData) {
            co_return false;
        }
    }

    // USER is sent and awaited in two steps, and the tests below search the whole reply text. A
    // code left from an earlier exchange could otherwise pass for the answer to USER.
    s.Reply.clear();
    const bool userSent = co_await RunLoginStep(StepUser);
    if (!userSent) {
        co_return fail(QStringLiteral("User Name Invalid!"), QString());
    }
    const WaitResult user = co_await control_.WaitForReply({NeedPassword, LoggedIn});
    if (user == WaitResult::Aborted) {
        co_return false;
    }
    // A server may log the user in on the name alone; PASS is then not sent. Any answer other than
    // that or the request for a password is a refusal of the user name.
    if (!s.Reply.hasCode(LoggedIn)) {
        if (!s.Reply.hasCode(NeedPassword)) {
            co_return fail(QStringLiteral("User Name Invalid!"), ReplyFailureReason(s, user));
        }
        s.Reply.clear();
        const bool passSent = co_await RunLoginStep(StepPass);
        if (!passSent) {
            co_return fail(QStringLiteral("Error during login..."), QString());
        }
        const WaitResult pass = co_await control_.WaitForReply({LoggedIn});
        if (pass == WaitResult::Aborted) {
            co_return false;
        }
        if (!s.Reply.hasCode(LoggedIn)) {
            co_return fail(QStringLiteral("Error during login..."), ReplyFailureReason(s, pass));
        }
    }

    // What the server offers is asked once logged in, before SYST: the SYST reply stays the
    // last text of the login, as a command after it (QUIT) expects.
    const bool featuresRead = co_await readFeatures();
    if (!featuresRead) {
        co_return false;
    }
    const WaitResult system = co_await control_.Exchange(QString("SYST"), {System});
    if (system == WaitResult::Aborted) {
        co_return false;
    }
    if (!s.Reply.hasCode(System)) {
        ops_.SetStatus(QString::fromUtf8(s.Reply.text()));
        co_return fail(QStringLiteral("Error getting System Type!"), ReplyFailureReason(s, system));
    }
    // The four characters after the code, taken from the "215 " line itself.
    s.SystemType = QString::fromUtf8(s.Reply.lineWithCode(System).mid(4, 4));
    s.SessionOpen = true;
    co_return true;
}

// True means that the failure has been shown and the session ended, so the caller just returns
// false. Callers test for Aborted first, which is why the current generation can be passed on
// below.
bool LoginSequence::unendingAnswer(const QString& command) {
    ConnectionState& s = s_;
    if (!s.Reply.unending()) {
        return false;
    }
    // The connection is gone with it; what comes next would only say that.
    const QString why =
        s.Reply.overdue() ? QStringLiteral(
                                "The server's answer to %1 never ended (it was still coming after "
                                "%2), so the connection was dropped.")
                                .arg(command, WaitedFor(s.ReplyDeadlineMs()))
                          : QStringLiteral(
                                "The server's answer to %1 was too long (over %2 KiB), so the "
                                "connection was dropped.")
                                .arg(command)
                                .arg((s.Reply.overflowed() ? ReplyParser::MaxReplyBytes
                                                           : ReplyBuffer::MaxAnswerBytes) /
                                     1024);
    endWith(WithReason(QStringLiteral("Error during login..."), why), s.SessionGeneration);
    return true;
}

// Only an abort or an answer without end gives false. A refused FEAT leaves the empty features set
// at the start of the login, and OPTS is still sent.
QCoro::Task<bool> LoginSequence::readFeatures() {
    ConnectionState& s = s_;
    const WaitResult feat = co_await control_.Exchange(QString("FEAT"), {FeatureList});
    if (feat == WaitResult::Aborted || unendingAnswer(QStringLiteral("FEAT"))) {
        co_return false;
    }
    // A refusal (500, 502) or a server that lists nothing offers nothing; the session goes on.
    if (s.Reply.hasCode(FeatureList)) {
        s.Features = ParseFeatReply(s.Reply.text());
    }
    if (s.ControlClosed) {
        // SYST will find the connection gone and say so.
        co_return true;
    }
    // Some servers speak UTF-8 only when asked, whatever FEAT said; others refuse the question
    // (pyftpdlib answers 501) and list UTF8 all the same.
    const WaitResult opts = co_await control_.Exchange(QString("OPTS UTF8 ON"), {Okay});
    if (opts == WaitResult::Aborted || unendingAnswer(QStringLiteral("OPTS UTF8 ON"))) {
        co_return false;
    }
    // Either sign is enough: UTF8 in the feature list with OPTS refused, or OPTS accepted by a
    // server whose FEAT was refused. With neither, the names are not taken as UTF-8.
    s.Utf8Names = s.Features.utf8 || s.Reply.hasCode(Okay);
    co_return true;
}

// Says goodbye with QUIT if the connection is free and alive. A busy one is ended at once, because
// a QUIT would mix its reply with the one the running operation waits for; a dead one just has its
// panes cleared.
QCoro::Task<> LoginSequence::Disconnect() {
    ConnectionState& s = s_;
    // From here on a close by the server is the end that was asked for.
    s.SessionOpen = false;
    if (s.OperationRunning) {
        // Another operation waits for the server: the session ends at once.
        ops_.EndSession();
        co_return;
    }
    if (s.ControlSocket == NoSocket || s.ControlClosed || !net_.IsConnected(s.ControlSocket)) {
        ops_.ClearRemotePanes();
        co_return;
    }
    // Taken after the test above, which asks about another operation, and held until the wait for
    // the goodbye is over.
    OperationScope op(ops_);
    const bool sent = co_await control_.SendCommand(QString("QUIT"));
    if (!sent) {
        co_return;
    }
    // Only the reply text ends this wait, not ControlState: "221 ", and as everywhere a refusal
    // of class 4 or 5, a close or the time running out.
    const WaitResult r = co_await Until(
        s, [&s] { return s.Reply.hasCode(Goodbye); },
        [&s] { return s.Reply.hasFailureReply() || s.Reply.unending() || s.ControlClosed; });
    if (r == WaitResult::Aborted) {
        co_return;
    }
    // Reached after the goodbye, a refusal, a close or a timeout alike: the user asked to leave,
    // so the panes are cleared whatever the server said.
    ops_.ClearRemotePanes();
}

}  // namespace kesto
