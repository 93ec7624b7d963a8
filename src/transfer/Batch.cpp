#include "transfer/Batch.h"

#include "session/EngineView.h"
#include "session/Operations.h"
#include "session/Session.h"
#include "transfer/Download.h"
#include "transfer/Progress.h"
#include "transfer/Upload.h"

namespace kesto {

Batch::Batch(Session& session, Operations& ops, Progress& progress, Download& download,
             Upload& upload, EngineView& view)
    : s_(session),
      ops_(ops),
      progress_(progress),
      download_(download),
      upload_(upload),
      view_(view) {}

void Batch::TransferSelectedFiles(QVector<ListingEntry> remoteFiles, QStringList localFiles,
                                  QString localPath) {
    const std::uint16_t direction = s_.TransferDirection;
    if (direction != DirectionDownload && direction != DirectionUpload) {
        return;
    }
    OperationScope operation(ops_);
    if (!operation.started()) {
        return;
    }
    const int generation = s_.SessionGeneration;
    auto ended = [&] { return s_.Quitting || s_.SessionGeneration != generation; };

    const int n = direction == DirectionDownload ? remoteFiles.size() : localFiles.size();
    // The counter shows the batch about to start, not the one before.
    s_.CurrentFile = n > 0 ? 1 : 0;
    s_.FileCount = n;
    progress_.SetProgressVisible(1);
    for (int k = 1; k <= n && !ended(); ++k) {
        s_.CurrentFile = k;
        s_.FileCount = n;
        progress_.ResetFigures();
        if (direction == DirectionDownload) {
            (void)download_.DownloadFile(remoteFiles.at(k - 1), localPath);
        } else {
            (void)upload_.UploadFile(localFiles.at(k - 1), localPath);
        }
    }
    if (s_.Quitting) {
        return;
    }
    if (direction == DirectionDownload) {
        view_.RefreshLocalFiles();
    }
    progress_.SetProgressVisible(2);
}

}  // namespace kesto
