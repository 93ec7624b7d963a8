#include "core/Operations.h"

#include "core/EngineView.h"

namespace kesto {

namespace {
const QString kBusyNote = QStringLiteral("Busy: wait for the current operation to finish");
}  // namespace

Operations::Operations(OperationState& state, EngineView& view) : s_(state), view_(view) {}

void Operations::SetStatus(const QString& text) {
    status_ = text;
    view_.ShowStatus(text);
}

bool Operations::BeginOperation() {
    if (s_.OperationRunning) {
        if (status_ != kBusyNote) {
            statusBeforeBusy_ = status_;
        }
        SetStatus(kBusyNote);
        return false;
    }
    s_.OperationRunning = true;
    return true;
}

void Operations::EndOperation() {
    s_.OperationRunning = false;
    // The note spoke of the operation that has now ended.
    if (status_ == kBusyNote) {
        SetStatus(statusBeforeBusy_);
    }
    // A server that closed the control connection during the operation has ended the session:
    // the window stops showing it as connected.
    if (ClosedUnder && ClosedUnder() && !s_.Quitting) {
        EndSession();
    }
    if (OperationEnded) {
        OperationEnded();
    }
}

void Operations::DropConnections() {
    if (Drop) {
        Drop();
    }
}

void Operations::ClearRemotePanes() {
    view_.ShowListing({});
    view_.ShowHostName(QString());
    view_.ShowSecurity({});
}

void Operations::EndSession() {
    ++s_.SessionGeneration;
    // Every wait of the session ends at the hub's next look.
    WakeHub::Program().Wake();
    s_.SessionOpen = false;
    DropConnections();
    ClearRemotePanes();
    SetStatus(QStringLiteral("Idle"));
    if (SessionEnded) {
        SessionEnded();
    }
}

}  // namespace kesto
