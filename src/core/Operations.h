#pragma once

// One remote operation at a time on a connection, and the end of its session. While an operation
// waits for the server, starting another one on the same connection is refused with a short note
// in StatusBox; a protocol failure, DISCONNECT during a wait or a server that went away ends the
// session: the connections are dropped, the remote panes emptied, StatusBox back to "Idle", and
// any operation still waiting ends without further messages. Nothing here knows the protocol:
// the connection says how its sockets are dropped and whether its server closed under an
// operation.

#include <QString>
#include <functional>

#include "core/Waits.h"

namespace kesto {

class EngineView;

// What any connection's operations share, whatever its protocol: the rules of its waits, whether
// its session is open, whether an operation runs, and whether it was asked to stop.
struct OperationState : WaitRules {
    using WaitRules::WaitRules;

    // From a successful login until the session ends (DISCONNECT, a failure, the server).
    bool SessionOpen = false;
    // Set while an operation uses the connection: other operations on it are refused.
    bool OperationRunning = false;
    // Cancel: open while a transfer, a text read or a listing runs (they nest: a folder holds
    // files, a batch ends with a listing); the Cancel command then asks the operation to stop at
    // its next step, and every later step of it stops too, until the outermost one has ended.
    int CancelScopes = 0;
    bool CancelRequested = false;
};

class Operations {
  public:
    Operations(OperationState& state, EngineView& view);

    void SetStatus(const QString& text);
    [[nodiscard]] const QString& Status() const { return status_; }

    // Returns false when another operation is running (the note is shown) and the caller must
    // not start.
    [[nodiscard]] bool BeginOperation();
    void EndOperation();

    void EndSession();
    // Drops the connection's sockets at once.
    void DropConnections();
    // Empties both remote lists and the host label.
    void ClearRemotePanes();

    // The connection's part: drops its sockets at once; tells whether its server closed the
    // connection during the operation that ends.
    std::function<void()> Drop;
    std::function<bool()> ClosedUnder;
    // Runs after every EndSession (the wiring object announces it).
    std::function<void()> SessionEnded;
    // Runs after every operation has ended: the session may sit idle from here.
    std::function<void()> OperationEnded;

  private:
    OperationState& s_;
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
