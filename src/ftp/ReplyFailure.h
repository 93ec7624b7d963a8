#pragma once

// Why a wait for an FTP reply ended without the awaited code, as the reason below a message.

#include <QString>

#include "core/Waits.h"

namespace kesto {

struct ConnectionState;

// Why a wait for a reply ended without its code: the server's refusal as it stands, a reply it
// gave instead of the awaited one, a reply that never ended, the server closing the connection,
// or the time it stayed silent. Empty when nothing explains it (the user ended the wait).
[[nodiscard]] QString ReplyFailureReason(const ConnectionState& session, WaitResult wait);

}  // namespace kesto
