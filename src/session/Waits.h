#pragma once

// Waits block in the event loop until something happens, so the window stays live without
// burning a core, and they always end.

#include <functional>

namespace kesto {

struct Session;

enum class WaitResult {
    Done,      // the awaited condition holds
    Failed,    // the failure condition holds (a refusal, a closed connection)
    TimedOut,  // nothing arrived for the session's wait time
    Aborted,   // the session was ended (DISCONNECT, EXIT) while waiting
};

// Runs the event loop until done() or failed() holds, the session has been quiet for its wait
// time, or the session is ended. Silence is measured from the session's last activity.
WaitResult WaitUntil(Session& session, const std::function<bool()>& done,
                     const std::function<bool()>& failed = {});

// Lets pending events run once without blocking.
void PumpOnce();

}  // namespace kesto
