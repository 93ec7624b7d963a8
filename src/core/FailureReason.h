#pragma once

// What a message adds below its first line so that the user can act on it: the server's own
// reply, the host and port with the reason a connection failed, or how long the server stayed
// silent. The first line is always the message as the original program words it.

#include <QString>

namespace kesto {

// The message as shown: its first line, then the reason on the lines below (none when empty).
[[nodiscard]] QString WithReason(const QString& message, const QString& reason);

// A wait time in words: "30 seconds", "1 second", "1.5 seconds".
[[nodiscard]] QString WaitedFor(int milliseconds);

// The server's text made fit for a message: invalid bytes replaced, control characters dropped,
// at most a few lines of bounded length (a server may send anything).
[[nodiscard]] QString ServerText(const QByteArray& text);

// "127.0.0.1 port 2121": where a connection was meant to go.
[[nodiscard]] QString HostAndPort(const QString& host, quint16 port);

}  // namespace kesto
