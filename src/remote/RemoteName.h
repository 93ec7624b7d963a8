#pragma once

// Names the user types for the server (a new folder, a new name): a name in the current remote
// folder, sent as it stands. Like every name on the control connection it may hold no CR, LF or
// NUL (nor any other control character), so no second command can ride on it; and it names one
// entry of this folder, so no slash, and neither "." nor "..".

#include <QString>

namespace kesto {

// Why the name cannot be used ("it holds a slash."), or empty when it can.
[[nodiscard]] QString RemoteNameProblem(const QString& name);

}  // namespace kesto
