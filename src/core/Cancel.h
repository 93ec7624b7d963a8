#pragma once

// Cancel: the user stops the transfer, text read or listing that runs (and the rest of its
// batch) without ending the session. An operation that can be cancelled holds a CancelScope for
// its lifetime; the Cancel command raises the session's request, the operation's waits end at
// their next step, the transfer's ABOR is exchanged, and every later step of the operation stops
// too. Scopes nest (a folder holds files, a batch ends with a listing): the request lives until
// the outermost one ends.

#include "core/Operations.h"

namespace kesto {

class EngineView;
class Operations;

class CancelScope {
  public:
    CancelScope(OperationState& session, Operations& ops, EngineView& view);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    OperationState& s_;
    Operations& ops_;
    EngineView& view_;
    int generation_;
};

// The Cancel command: true when an operation that can be cancelled runs and has been asked to
// stop.
bool RequestCancel(OperationState& session);

}  // namespace kesto
