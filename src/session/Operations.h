#pragma once

// One remote operation at a time, and the end of a session. While an operation waits for the
// server, starting another one is refused with a short note in StatusBox; a protocol failure,
// DISCONNECT during a wait or a server that went away ends the session: the connections are
// dropped, the remote panes emptied, StatusBox back to "Idle", and any operation still waiting
// ends without further messages.

#include <QString>
#include <functional>

#include "session/ConnectionState.h"

namespace kesto {

class ControlConnection;
class EngineView;
class SocketLayer;

class Operations {
  public:
    Operations(ConnectionState& session, SocketLayer& net, ControlConnection& control,
               EngineView& view);

    void SetStatus(const QString& text);
    [[nodiscard]] const QString& Status() const { return status_; }

    // Returns false when another operation is running (the note is shown) and the caller must
    // not start.
    [[nodiscard]] bool BeginOperation();
    void EndOperation();

    void EndSession();
    // Drops the data and control connections at once.
    void DropConnections();
    // Empties both remote lists and the host label.
    void ClearRemotePanes();

    // Runs after every EndSession (the wiring object announces it).
    std::function<void()> SessionEnded;
    // Runs after every operation has ended: the session may sit idle from here.
    std::function<void()> OperationEnded;

  private:
    ConnectionState& s_;
    SocketLayer& net_;
    ControlConnection& control_;
    EngineView& view_;
    QString status_{QStringLiteral("Idle")};
    // What StatusBox showed before a refused operation's note; back when the running one ends.
    QString statusBeforeBusy_;
};

// Holds an operation for its lifetime: refused when another one is running.
class OperationScope {
  public:
    explicit OperationScope(Operations& ops) : ops_(ops), started_(ops.BeginOperation()) {}
    ~OperationScope() {
        if (started_) {
            ops_.EndOperation();
        }
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    [[nodiscard]] bool started() const { return started_; }

  private:
    Operations& ops_;
    bool started_;
};

}  // namespace kesto
