#include "transfer/Batch.h"

#include "remote/RemoteDirectory.h"
#include "session/Cancel.h"
#include "session/EngineView.h"
#include "session/Operations.h"
#include "session/Session.h"
#include "transfer/Download.h"
#include "transfer/Progress.h"
#include "transfer/Upload.h"

namespace kesto {

Batch::Batch(Session& session, Operations& ops, Progress& progress, Download& download,
             Upload& upload, RemoteDirectory& remote, EngineView& view)
    : s_(session),
      ops_(ops),
      progress_(progress),
      download_(download),
      upload_(upload),
      remote_(remote),
      view_(view) {}

namespace {

// The size the remote list shows for a file of this name; 0 when it shows none.
qint64 ListedSize(const RemoteListing& listing, const QString& name) {
    for (const ListingEntry& e : listing.files) {
        if (e.name == name) {
            return e.size;
        }
    }
    return 0;
}

}  // namespace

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
    const CancelScope cancel(s_, ops_, view_);
    const int generation = s_.SessionGeneration;
    auto ended = [&] { return s_.Quitting || s_.SessionGeneration != generation; };

    const int n = direction == DirectionDownload ? remoteFiles.size() : localFiles.size();
    progress_.SetProgressVisible(1);
    for (int k = 1; k <= n && !ended() && !s_.CancelRequested; ++k) {
        s_.CurrentFile = k;
        s_.FileCount = n;
        if (direction == DirectionDownload) {
            (void)download_.DownloadFile(remoteFiles.at(k - 1), localPath);
        } else {
            const QString& name = localFiles.at(k - 1);
            const qint64 resumeAt =
                upload_.OfferResume(name, localPath, ListedSize(remote_.Listing(), name));
            if (!ended() && !s_.CancelRequested) {
                (void)upload_.UploadFile(name, localPath, resumeAt);
            }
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
