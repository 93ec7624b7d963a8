#include "transfer/Batch.h"

#include "remote/RemoteDirectory.h"
#include "session/Cancel.h"
#include "session/EngineView.h"
#include "session/Operations.h"
#include "session/Session.h"
#include "transfer/Download.h"
#include "transfer/LocalName.h"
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

// The remote list's file of this name, or none.
const ListingEntry* ListedEntry(const RemoteListing& listing, const QString& name) {
    for (const ListingEntry& e : listing.files) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// The size the remote list shows for a file of this name; 0 when it shows none.
qint64 ListedSize(const RemoteListing& listing, const QString& name) {
    const ListingEntry* e = ListedEntry(listing, name);
    return e ? e->size : 0;
}

}  // namespace

void Batch::TransferSelectedFiles(QVector<ListingEntry> remoteFiles, QStringList localFiles,
                                  QString localPath) {
    transfer(s_.TransferDirection, std::move(remoteFiles), std::move(localFiles),
             std::move(localPath));
}

void Batch::DownloadFiles(QVector<ListingEntry> remoteFiles, QString localPath) {
    transfer(DirectionDownload, std::move(remoteFiles), {}, std::move(localPath));
}

void Batch::transfer(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                     QStringList localFiles, QString localPath) {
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

    // A server that closed the control connection has ended the session (the operation's end
    // says so): the files after it would each fail with a box of their own.
    const bool closedAtStart = s_.ControlClosed;
    auto gone = [&] { return !closedAtStart && s_.ControlClosed; };

    const int n = direction == DirectionDownload ? remoteFiles.size() : localFiles.size();
    // The counter shows the batch about to start, not the one before.
    s_.CurrentFile = n > 0 ? 1 : 0;
    s_.FileCount = n;
    progress_.SetProgressVisible(1);
    bool stored = false;
    for (int k = 1; k <= n && !ended() && !gone() && !s_.CancelRequested; ++k) {
        s_.CurrentFile = k;
        s_.FileCount = n;
        progress_.ResetFigures();
        if (direction == DirectionDownload) {
            (void)download_.DownloadFile(remoteFiles.at(k - 1), localPath);
        } else {
            const QString& name = localFiles.at(k - 1);
            // A remote file shorter than the local one is offered to be resumed. Resuming
            // destroys nothing; a file sent whole over a remote one asks first.
            const qint64 resumeAt =
                upload_.OfferResume(name, localPath, ListedSize(remote_.Listing(), name));
            if (ended() || s_.CancelRequested) {
                break;
            }
            stored = (resumeAt > 0 ? upload_.UploadFile(name, localPath, resumeAt)
                                   : upload_.UploadFile(name, localPath, 0,
                                                        [&] { return mayReplaceRemote(name); })) ||
                     stored;
        }
    }
    if (s_.Quitting) {
        return;
    }
    if (direction == DirectionDownload) {
        view_.RefreshLocalFiles();
    } else if (stored && !ended() && !gone() && !s_.CancelRequested) {
        // The new files show in the remote list without leaving the folder. After a cancel the
        // list stays as it was until Refresh: the request stands until the batch has ended.
        progress_.ShowThroughputOnly();
        remote_.ChangeRemoteDirectory(QString());
    }
    progress_.SetProgressVisible(2);
}

bool Batch::mayReplaceRemote(const QString& name) {
    if (!ListedEntry(remote_.Listing(), name)) {
        return true;
    }
    return view_.AskYesNo(QStringLiteral("%1 already exists on the server in %2. Replace it?")
                              .arg(VisibleName(name), VisibleName(remote_.CurrentDirectory())));
}

}  // namespace kesto
