#pragma once

// The progress figures of the running transfer: updated at every received chunk and sent block
// and handed to the window as values, which turns them into captions at its own pace. Updating
// them must stay cheap: no text is made here.

#include <QDateTime>
#include <QtGlobal>

#include "core/EngineView.h"

namespace kesto {

struct Session;

class Progress {
  public:
    Progress(Session& session, EngineView& view);

    // bytesDone of bytesTotal moved since session.TransferStart (0 total: a listing or an empty
    // file, no fraction). Reads CurrentFile and FileCount of the session.
    void UpdateTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    // A transfer of bytesTotal begins now: TransferStart is set and the window shows figures
    // from zero until its first block.
    void StartTransfer(qint64 bytesTotal);
    // The next file of a batch is under way (its commands go out): its counter, and zero for
    // the rest, until its data moves.
    void ResetFigures(qint64 bytesTotal = 0);
    // 1 shows the whole progress group, 2 hides it; other modes do nothing. Shown, the group
    // starts from zero (the counter as the session has it), not from the last transfer's end.
    void SetProgressVisible(int mode);
    // Label11, Throughput and Label13 alone, while a listing arrives; from zero as above.
    void ShowThroughputOnly();

    [[nodiscard]] const TransferFigures& Figures() const { return figures_; }

  private:
    Session& s_;
    EngineView& view_;
    TransferFigures figures_;
    // TransferStart in seconds since the epoch, worked out once per transfer: converting a local
    // time costs more than the rest of an update.
    QDateTime startSeen_;
};

}  // namespace kesto
