#pragma once

// How a command sent on the control connection reads in the connection log: the line as sent,
// except that a command carrying a secret (PASS, ACCT) shows its verb and asterisks instead of the
// secret, so the log can be read, copied and sent along with a problem report.

#include <QByteArray>
#include <QByteArrayView>

namespace kesto {

// The command line (without its CR LF) as the log shows it.
[[nodiscard]] QByteArray LoggedCommand(QByteArrayView line);

}  // namespace kesto
