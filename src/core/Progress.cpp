/*
 * Keeps one set of transfer figures, refreshed from the shared session and handed whole to the
 * view at each change. StartTransfer stamps the session's start time and zeroes the figures;
 * UpdateTransferProgress then fills in the byte counts as data moves. Both ways of showing the
 * progress zero the figures first, while hiding leaves them as they are.
 */
#include "core/Progress.h"

#include "core/Session.h"

namespace kesto {

Progress::Progress(Session& session, EngineView& view) : s_(session), view_(view) {}

void Progress::UpdateTransferProgress(qint64 bytesDone, qint64 bytesTotal) {
    const QDateTime& start = s_.TransferStart;
    if (start != startSeen_) {
        startSeen_ = start;
        // An unset start gives 0 here, and `started` is then false, so the 0 is not taken for a
        // time.
        figures_.startSeconds = start.isValid() ? start.toSecsSinceEpoch() : 0;
    }
    figures_.bytesDone = bytesDone;
    figures_.bytesTotal = bytesTotal;
    figures_.currentFile = s_.CurrentFile;
    figures_.fileCount = s_.FileCount;
    figures_.started = start.isValid();
    figures_.fresh = false;
    view_.ShowProgress(figures_);
}

void Progress::ResetFigures(qint64 bytesTotal) {
    figures_ = TransferFigures();
    figures_.bytesTotal = bytesTotal;
    figures_.currentFile = s_.CurrentFile;
    figures_.fileCount = s_.FileCount;
    figures_.fresh = true;
    view_.ShowProgress(figures_);
}

void Progress::StartTransfer(qint64 bytesTotal) {
    s_.TransferStart = QDateTime::currentDateTimeUtc();
    ResetFigures(bytesTotal);
}

void Progress::SetProgressVisible(int mode) {
    if (mode == 1) {
        // The window shows the newest figures as the group appears.
        ResetFigures(0);
        view_.SetProgressVisible(ProgressShow::Whole);
    } else if (mode == 2) {
        view_.SetProgressVisible(ProgressShow::Hidden);
    }
}

void Progress::ShowThroughputOnly() {
    ResetFigures(0);
    view_.SetProgressVisible(ProgressShow::ThroughputOnly);
}

}  // namespace kesto
