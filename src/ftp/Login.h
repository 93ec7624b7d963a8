#pragma once

// Connect and login: resolve the host, open the control connection (to each of its addresses in
// turn), wait for the greeting, USER and (when asked) PASS, FEAT and OPTS UTF8 ON, then SYST for
// the system type that selects the listing layout.
//
// The host text's scheme decides the protection (HostText.h). With TLS, nothing of the login
// goes out before the handshake has succeeded and its certificate was accepted: AUTH TLS (or,
// for ftps://, TLS from the first byte), the handshake, PBSZ 0 and PROT P, then USER and the
// rest as over plain FTP. Once TLS was asked for, no step falls back to plain; only a bare host
// whose server refuses AUTH TLS goes on in plain FTP, and the log and the window say so.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include "core/Waits.h"
#include "rules/HostText.h"

namespace kesto {

class CertificateCheck;
class ControlConnection;
class EngineView;
class Operations;
class SocketLayer;
struct ConnectionState;

enum LoginStepValue { StepOpen = 100, StepUser = 600, StepPass = 610 };

class LoginSequence {
  public:
    LoginSequence(ConnectionState& session, SocketLayer& net, ControlConnection& control,
                  Operations& ops, CertificateCheck& certificates, EngineView& view);

    // Uses SiteHost, SiteUser, SitePassword. True when the server accepted the login and
    // answered SYST; on failure the message has been shown and the session ended.
    [[nodiscard]] QCoro::Task<bool> ConnectAndLogin();
    // Performs one step; returns once its command is placed (StepOpen: once receiving began, or
    // under implicit TLS once the connection is up: receiving begins after the handshake).
    // False when the step could not start (the connect failed, a command was refused).
    [[nodiscard]] QCoro::Task<bool> RunLoginStep(int step);
    // The addresses of the host text, in the order they are tried: a numeric IPv4 or IPv6
    // address itself, a name's addresses as the system's lookup orders them (IPv6 and IPv4
    // alike); none when the text is no host or the name has no address. A name is looked up
    // without blocking the window. Sets ControlPort.
    [[nodiscard]] QCoro::Task<> ResolveHost(QString hostText);
    [[nodiscard]] const QList<QHostAddress>& Addresses() const { return addresses_; }
    // DISCONNECT: QUIT, the "221 " wait, the remote panes emptied.
    [[nodiscard]] QCoro::Task<> Disconnect();

    // Names answered here before the system is asked, with their addresses in order (tests
    // give a name several addresses this way, without touching the system's host table).
    QHash<QString, QList<QHostAddress>> KnownHosts;

  private:
    // Why the last StepOpen did not reach the server ("nosuch.example port 21: no such host"),
    // or, once connected, where it is ("127.0.0.1 port 2121"), for the message of a greeting
    // that does not come.
    QString openFailure_;
    QString where_;
    enum class Protection { Encrypted, Plain, Ended };
    // AUTH TLS and what follows from the answer (explicit TLS, or a bare host).
    [[nodiscard]] QCoro::Task<Protection> negotiateAuth(HostText host);
    // The handshake on the control connection and the verdict on its certificate. False when the
    // session has ended (with its message, unless the user refused the certificate).
    [[nodiscard]] QCoro::Task<bool> secureControl(HostText host);
    // PBSZ 0 and PROT P: every data connection inside TLS too.
    [[nodiscard]] QCoro::Task<bool> protectData();
    void showPlain(const QString& why);
    // Ends the session with a message (none when it was ended meanwhile); always false.
    bool endWith(const QString& message, int generation);
    // Tries the addresses in order until one connects; false when none did (openFailure_ says
    // why the last one failed).
    [[nodiscard]] QCoro::Task<bool> openControlConnection();
    // FEAT once, then OPTS UTF8 ON; what the server offers is kept in the session. Neither a
    // refusal nor silence ends the session. False when the session ended meanwhile, or the
    // server never ended its answer (then with a message).
    [[nodiscard]] QCoro::Task<bool> readFeatures();
    // After FEAT or OPTS: an answer the server never ended (too long, or past its deadline) has
    // cost the connection; the login ends saying so. True then.
    [[nodiscard]] bool unendingAnswer(const QString& command);

    ConnectionState& s_;
    SocketLayer& net_;
    ControlConnection& control_;
    Operations& ops_;
    CertificateCheck& certificates_;
    EngineView& view_;
    HostSecurity security_ = HostSecurity::Auto;
    QList<QHostAddress> addresses_;
};

}  // namespace kesto
