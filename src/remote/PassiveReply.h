#pragma once

// The port of the next data connection, taken from the server's answer to PASV.

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace kesto {

// The data port named by a "227 " reply: p1 * 256 + p2 from "(h1,h2,h3,h4,p1,p2)". Text after ")"
// is not read, and the four address numbers are only checked, never used: data always goes to the
// host the control connection reached. Gives std::nullopt when the reply cannot be used: no "(",
// not exactly six numbers (blanks around each allowed) before the first ")", no ")", a number
// outside 0-255, or a port of 0. When the text holds a "227 " line, the search starts at that line,
// so a stale text received ahead of it lends it nothing.
[[nodiscard]] std::optional<quint16> ParsePassiveReply(QByteArrayView replyText);

}  // namespace kesto
