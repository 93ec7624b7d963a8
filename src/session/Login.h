#pragma once

// Connect and login: resolve the host, open the control connection, wait for the greeting, USER
// and (when asked) PASS, then SYST for the system type that selects the listing layout.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include "session/Waits.h"

namespace kesto {

class ControlConnection;
class EngineView;
class Operations;
class SocketLayer;
struct Session;

enum LoginStepValue { StepOpen = 100, StepUser = 600, StepPass = 610 };

class LoginSequence {
  public:
    LoginSequence(Session& session, SocketLayer& net, ControlConnection& control,
                  Operations& ops, EngineView& view);

    // Uses SiteHost, SiteUser, SitePassword. True when the server accepted the login and
    // answered SYST; on failure the message has been shown and the session ended.
    [[nodiscard]] bool ConnectAndLogin();
    // Performs one step; returns once its command is placed (StepOpen: once receiving began).
    // False when the step could not start (the connect failed, a command was refused).
    [[nodiscard]] bool RunLoginStep(int step);
    // The addresses of the host text, in the order they are tried: a numeric IPv4 or IPv6
    // address itself, a name's addresses as the system's lookup orders them (IPv6 and IPv4
    // alike); none when the text is no host or the name has no address. A name is looked up
    // without blocking the window. Sets ControlPort.
    void ResolveHost(const QString& hostText);
    [[nodiscard]] const QList<QHostAddress>& Addresses() const { return addresses_; }
    // DISCONNECT: QUIT, the "221 " wait, the remote panes emptied.
    void Disconnect();

    // Names answered here before the system is asked, with their addresses in order (tests
    // give a name several addresses this way, without touching the system's host table).
    QHash<QString, QList<QHostAddress>> KnownHosts;

  private:
    // Tries the addresses in order until one connects; false when none did.
    [[nodiscard]] bool openControlConnection();
    // FEAT once, then OPTS UTF8 ON; what the server offers is kept in the session. Neither a
    // refusal nor silence ends the session. False only when the session ended meanwhile.
    [[nodiscard]] bool readFeatures();

    Session& s_;
    SocketLayer& net_;
    ControlConnection& control_;
    Operations& ops_;
    EngineView& view_;
    QList<QHostAddress> addresses_;
};

}  // namespace kesto
