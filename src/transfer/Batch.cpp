/*
 * Moves a list of files up or down, one at a time, as a single operation, and builds the queue
 * items and status texts that describe them. TransferSelectedFiles and DownloadFiles both end in
 * Transfer, which plans the whole batch with the watch, hands each file to remote_ in turn,
 * reports its end through Ended, then refreshes the list that changed and sets a closing status.
 * The session's counters and the operation's CancelRequested and SessionGeneration are shared with
 * the rest of the program and may change during a co_await, so they are read afresh before each
 * file and again after the loop.
 */
#include "transfer/Batch.h"

#include <QDir>
#include <QFileInfo>

#include "core/Cancel.h"
#include "core/EngineView.h"
#include "core/Progress.h"
#include "core/Questions.h"
#include "core/Session.h"
#include "remote/RemoteConnection.h"
#include "rules/LocalName.h"
#include "transfer/TransferWatch.h"
#include "transfer/UploadQuestion.h"

namespace kesto {

QString ReplaceRemoteQuestion(const QString& name, const QString& folder) {
    return QStringLiteral("%1 already exists on the server in %2. Replace it?")
        .arg(VisibleName(name), VisibleName(folder));
}

QString MovingStatus(bool download, const QString& name) {
    return (download ? QStringLiteral("Downloading %1") : QStringLiteral("Uploading %1"))
        .arg(VisibleName(name));
}

Batch::Batch(Session& session, RemoteConnection& remote, Progress& progress, EngineView& view)
    : s_(session), remote_(remote), progress_(progress), view_(view) {}

// A file that arrived whole counts as Done even when the cancel came while it moved: Ended(true,
// true) is Done, and only an unfinished file becomes Cancelled.
TransferItem::State Ended(bool moved, bool cancelled) {
    if (moved) {
        return TransferItem::Done;
    }
    return cancelled ? TransferItem::Cancelled : TransferItem::Failed;
}

TransferItem DownloadItem(RemoteConnection& remote, const ListingEntry& file,
                          const QString& localPath) {
    return DownloadItemIn(remote.CurrentPathBytes(), remote.CurrentDirectory(), file, localPath);
}

// Takes the folder twice: the bytes are kept as remoteFolder, while the shown text only goes into
// remotePath for display. A caller can name a folder other than the one the connection stands in.
TransferItem DownloadItemIn(const QByteArray& folder, const QString& shownFolder,
                            const ListingEntry& file, const QString& localPath) {
    TransferItem item;
    item.download = true;
    item.remoteName = NameOf(file);
    item.remoteFolder = folder;
    item.remotePath = RemotePathShown(shownFolder, file.name);
    item.localPath = QDir::toNativeSeparators(QDir(localPath).filePath(file.name));
    item.size = file.size;
    return item;
}

TransferItem UploadItem(RemoteConnection& remote, const QString& name, const QString& localPath) {
    return UploadItemIn(remote.CurrentPathBytes(), remote.CurrentDirectory(), name, localPath);
}

TransferItem UploadItemIn(const QByteArray& folder, const QString& shownFolder, const QString& name,
                          const QString& localPath) {
    TransferItem item;
    item.download = false;
    item.remoteName = RemoteName::FromText(name);
    item.remoteFolder = folder;
    item.remotePath = RemotePathShown(shownFolder, name);
    const QString local = QDir(localPath).filePath(name);
    item.localPath = QDir::toNativeSeparators(local);
    // Read from the disk when the item is made, so a later change of the file does not show here;
    // QFileInfo gives 0 for a file that is not there.
    item.size = QFileInfo(local).size();
    return item;
}

// An empty folder gives the bare name, and the root does not get a second slash: "/" and "a.txt"
// give "/a.txt", "/pub" and "a.txt" give "/pub/a.txt".
QString RemotePathShown(const QString& folder, const QString& name) {
    if (folder.isEmpty()) {
        return name;
    }
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QCoro::Task<> Batch::TransferSelectedFiles(QVector<ListingEntry> remoteFiles,
                                           QStringList localFiles, QString localPath) {
    co_await Transfer(s_.TransferDirection, std::move(remoteFiles), std::move(localFiles),
                      std::move(localPath));
}

QCoro::Task<> Batch::DownloadFiles(QVector<ListingEntry> remoteFiles, QString localPath) {
    co_await Transfer(DirectionDownload, std::move(remoteFiles), {}, std::move(localPath));
}

QCoro::Task<> Batch::Transfer(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                              QStringList localFiles, QString localPath) {
    if (direction != DirectionDownload && direction != DirectionUpload) {
        // No list has had the focus yet, so none holds a selection.
        remote_.Ops().SetStatus(QStringLiteral("Nothing to transfer: no file is selected"));
        co_return;
    }
    // This and the two scopes after it live in the coroutine's frame, so they hold across every
    // co_await below and are undone at whichever co_return ends the batch.
    OperationScope operation(remote_.Ops());
    if (!operation.started()) {
        co_return;
    }
    const TransferRunning running(s_);
    const CancelScope cancel(remote_.State(), remote_.Ops(), view_);
    OperationState& c = remote_.State();
    // Another session may have begun by the time a co_await returns; comparing numbers keeps this
    // batch from running on in it.
    const int generation = c.SessionGeneration;
    auto ended = [&] { return c.Quitting || c.SessionGeneration != generation; };

    // A server that closed the control connection has ended the session (the operation's end
    // says so): the files after it would each fail with a box of their own.
    const bool closedAtStart = !remote_.Connected();
    // Only a connection lost during the batch counts. Without one at the start this stays false,
    // and the files are still handed to remote_.
    auto gone = [&] { return !closedAtStart && !remote_.Connected(); };

    const bool downloads = direction == DirectionDownload;
    const int n = downloads ? remoteFiles.size() : localFiles.size();
    // The counter shows the batch about to start, not the one before.
    s_.CurrentFile = n > 0 ? 1 : 0;
    s_.FileCount = n;
    progress_.SetProgressVisible(1);
    bool stored = false;
    QStringList uploads;
    if (!downloads) {
        for (const QString& name : std::as_const(localFiles)) {
            uploads << QDir(localPath).filePath(name);
        }
    }
    UploadsAhead ahead(s_, uploads);
    // The answers on files that are there already, one "for all" holding for the rest.
    ExistingFiles existing(c, view_);
    WatchedFiles watched(watch);
    // ids.at(k - 1) belongs to file k. The whole batch is planned before the first file moves, so
    // a later file can be cancelled while it waits, and nothing suspends in this loop, so the
    // items share one remote folder.
    QVector<int> ids;
    for (int k = 0; k < n; ++k) {
        if (downloads) {
            ids << watched.Plan(DownloadItem(remote_, remoteFiles.at(k), localPath),
                                remoteFiles.at(k), localPath, QString());
        } else {
            ids << watched.Plan(UploadItem(remote_, localFiles.at(k), localPath), ListingEntry(),
                                localPath, localFiles.at(k));
        }
    }
    int transferred = 0;
    for (int k = 1; k <= n && !ended() && !gone() && !c.CancelRequested; ++k) {
        const int id = ids.at(k - 1);
        if (!watched.Begins(id)) {
            // Cancelled in the queue before its turn.
            if (!downloads) {
                // A file passed over must leave the waiting list too, or the list would name the
                // wrong files from here on.
                ahead.Next();
            }
            continue;
        }
        // The position in the whole batch, not the number of files moved: when file 2 was
        // cancelled in the queue, the counter goes from 1 to 3.
        s_.CurrentFile = k;
        s_.FileCount = n;
        progress_.ResetFigures();
        // What runs, while it runs: a slow file may take long.
        remote_.Ops().SetStatus(
            MovingStatus(downloads, downloads ? remoteFiles.at(k - 1).name : localFiles.at(k - 1)));
        existing.SetMoreFollow(k < n);
        if (downloads) {
            const bool fetched =
                co_await remote_.Download(remoteFiles.at(k - 1), localPath, QString(), &existing);
            transferred += fetched ? 1 : 0;
            watched.Ends(id, Ended(fetched, c.CancelRequested));
        } else {
            const QString name = localFiles.at(k - 1);
            // Taken off before the upload starts, so the waiting list holds the files after this
            // one and not the one that moves.
            ahead.Next();
            // A file the remote list shows gets the question on it first.
            const BeforeUpload before = [this, &existing, name, localPath] {
                // Runs while this coroutine is suspended in Upload; the listing and the folder are
                // read at that moment, not when the batch was planned.
                return DecideUpload(remote_, existing, name, localPath, remote_.Listing().files,
                                    true, remote_.CurrentDirectory());
            };
            const bool sent = co_await remote_.Upload(name, localPath, 0, before);
            // Stays true once one upload has succeeded, so a later failure does not stop the
            // remote list from being refreshed.
            stored = sent || stored;
            transferred += sent ? 1 : 0;
            watched.Ends(id, Ended(sent, c.CancelRequested));
        }
    }
    // When the program is quitting, the view and the progress display are left untouched.
    if (c.Quitting) {
        co_return;
    }
    if (downloads) {
        // Done after a cancel or a lost session as well, since files fetched before it are already
        // in the folder.
        view_.RefreshLocalFiles();
    } else if (stored && !ended() && !gone() && !c.CancelRequested) {
        // The new files show in the remote list without leaving the folder. After a cancel the
        // list stays as it was until Refresh: the request stands until the batch has ended.
        progress_.ShowThroughputOnly();
        // The session may end or a cancel may come during this listing too, which is why both are
        // asked again before the closing status.
        co_await remote_.ListAgain();
    }
    progress_.SetProgressVisible(2);
    // What ended, once it has: a cancel says so itself, an ended session shows "Idle".
    if (n == 0) {
        remote_.Ops().SetStatus(
            downloads ? QStringLiteral("Nothing to transfer: no file is selected in the "
                                       "remote file list")
                      : QStringLiteral("Nothing to transfer: no file is selected in the "
                                       "local file list"));
    } else if (!ended() && !c.CancelRequested) {
        // Files that failed or were cancelled in the queue still count in the total: three files
        // with one cancelled before its turn give "2 of 3 files transferred".
        remote_.Ops().SetStatus(
            QStringLiteral("%1: %2 of %3 files transferred")
                .arg(downloads ? QStringLiteral("Download") : QStringLiteral("Upload"))
                .arg(transferred)
                .arg(n));
    }
}

}  // namespace kesto
