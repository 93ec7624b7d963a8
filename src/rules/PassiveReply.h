#pragma once

// The port of the next data connection, taken from the server's answer to PASV or EPSV.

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

// The data port named by a "229 " reply: the number in "(|||6446|)". Any character from "!" to
// "~" but a digit may stand for "|", and the same one must stand in all four places; the two
// fields before the port are empty (EPSV names no protocol and no address: data goes to the
// address the control connection uses). The port is one to five digits and 1-65535, written
// right between its delimiters, no blank, no sign. Text after ")" is not read. As for PASV, the
// search starts at the "229 " line when there is one, and std::nullopt means the reply cannot be
// used.
[[nodiscard]] std::optional<quint16> ParseExtendedPassiveReply(QByteArrayView replyText);

}  // namespace kesto
