#include "core/Cancel.h"

#include "core/EngineView.h"
#include "core/Operations.h"
#include "core/Waits.h"

namespace kesto {

CancelScope::CancelScope(OperationState& session, Operations& ops, EngineView& view)
    : s_(session), ops_(ops), view_(view), generation_(session.SessionGeneration) {
    if (s_.CancelScopes++ == 0) {
        s_.CancelRequested = false;
        view_.SetCancelEnabled(true);
    }
}

CancelScope::~CancelScope() {
    if (--s_.CancelScopes > 0) {
        return;
    }
    const bool cancelled = s_.CancelRequested;
    s_.CancelRequested = false;
    if (s_.Quitting) {
        return;
    }
    view_.SetCancelEnabled(false);
    // A session that ended meanwhile has said so already; StatusBox shows "Idle" then.
    if (cancelled && s_.SessionGeneration == generation_) {
        ops_.SetStatus(QStringLiteral("Cancelled"));
    }
}

bool RequestCancel(OperationState& session) {
    if (session.CancelScopes == 0 || session.Quitting) {
        return false;
    }
    session.CancelRequested = true;
    // The waits of the operation see it at the hub's next look.
    WakeHub::Program().Wake();
    return true;
}

}  // namespace kesto
