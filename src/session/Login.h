#pragma once

// Connect and login: resolve the host, open the control connection, wait for the greeting, USER
// and (when asked) PASS, then SYST for the system type that selects the listing layout.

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
    // Sets RemoteAddress from the host text; a name is looked up without blocking the window.
    void ResolveHost(const QString& hostText);
    // DISCONNECT: QUIT, the "221 " wait, the remote panes emptied.
    void Disconnect();

  private:
    // Why the last StepOpen did not reach the server ("nosuch.example port 21: no such host"),
    // or, once connected, where it is ("127.0.0.1 port 2121"), for the message of a greeting
    // that does not come.
    QString openFailure_;
    QString where_;

    Session& s_;
    SocketLayer& net_;
    ControlConnection& control_;
    Operations& ops_;
    EngineView& view_;
};

}  // namespace kesto
