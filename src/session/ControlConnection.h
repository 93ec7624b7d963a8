#pragma once

// The control connection: commands placed in CommandText go out when the socket can be written,
// everything received is appended to the reply buffer, the log and the byte trace FTPCOMM.TMP,
// and an operation waits for its reply code in the event loop.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include "session/Session.h"
#include "session/Waits.h"

namespace kesto {

class Engine;

class ControlConnection {
  public:
    explicit ControlConnection(Engine& engine);

    // Places a command (without line end). A command holding CR, LF or NUL is refused with a
    // message and nothing is sent (no second command can ride on outside input).
    [[nodiscard]] bool SendCommand(const QString& text);
    // Waits until one of the codes ("220 ") stands at a line start of the reply buffer, another
    // final reply of class 4 or 5 arrives, the server closes, or nothing arrives for the
    // session's wait time. The caller then tests the buffer for its code.
    WaitResult WaitForReply(const QList<QByteArray>& codes);
    // Empties the buffer, sends, waits, and tells whether one of the codes arrived.
    // Aborted waits return false too; callers check session.Quitting / generation via result.
    WaitResult Exchange(const QString& command, const QList<QByteArray>& codes);

    // After a connect: recreates the trace and reads whatever the server sends (the greeting).
    void StartReceiving();
    // PortInComm's handler.
    void ControlNotify();
    void ControlConnectNotify(int event, int error);
    void CloseTrace();

  private:
    void recreateTrace();
    void receiveAll();

    Engine& e_;
    QFile trace_;
};

}  // namespace kesto
