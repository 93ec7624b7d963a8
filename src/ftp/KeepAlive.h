#pragma once

// Long idle sessions. While no operation runs, a NOOP goes out once the session has been idle
// for its keep-alive interval, so a server's own idle timeout does not drop it; nothing is sent
// while an operation (a transfer above all) uses the connection. The NOOP is no operation: its
// reply is read as it comes, and a command the user gives meanwhile goes out right after that
// reply instead of being refused as busy. A server that ends the session while it sits idle (a
// 421, the connection closed, no answer to the NOOP) ends it on our side too, at once, with a
// note in StatusBox and in the log, instead of leaving a dead connection on show.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace kesto {

class ConnectionLog;
class ControlConnection;
class Operations;
struct ConnectionState;

class KeepAlive {
  public:
    KeepAlive(ConnectionState& session, ControlConnection& control, Operations& ops,
              ConnectionLog& log);
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

    // The idle time counts from now (an operation has ended); off when the session is not
    // open or the setting is off.
    void Rearm();
    // Something arrived on the control connection, or it closed: looked at once the socket's
    // notification is over.
    void Received();

    // Runs after the server has ended an idle session (the wiring object offers to connect
    // again at the next command).
    std::function<void()> EndedByServer;

  private:
    void sendNoop();
    // Ends the session when the server ended it while nothing ran; takes the NOOP's answer.
    void checkIdleEnd();
    void noopUnanswered();
    [[nodiscard]] bool idle() const;
    void endByServer(const QString& why);

    ConnectionState& s_;
    ControlConnection& control_;
    Operations& ops_;
    ConnectionLog& log_;
    QTimer timer_;
    QTimer answerTimer_;  // how long the NOOP's answer may take
    QObject context_;     // queued looks die with this object
    bool lookQueued_ = false;
    bool noopPending_ = false;
};

}  // namespace kesto
