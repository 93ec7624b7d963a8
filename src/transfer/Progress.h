#pragma once

// The progress figures of the running transfer: updated at every received chunk and sent block
// and handed to the window as values, which turns them into captions at its own pace. Updating
// them must stay cheap: no text is made here.

#include <QDateTime>
#include <QtGlobal>

#include "session/EngineView.h"

namespace kesto {

struct Session;

class Progress {
  public:
    Progress(Session& session, EngineView& view);

    // bytesDone of bytesTotal moved since session.TransferStart (0 total: a listing or an empty
    // file, no fraction). Reads CurrentFile and FileCount of the session.
    void UpdateTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    // 1 shows the whole progress group, 2 hides it; other modes do nothing.
    void SetProgressVisible(int mode);
    // Label11, Throughput and Label13 alone, while a listing arrives.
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
