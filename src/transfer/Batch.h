#pragma once

// TRANSFER: the selected files of the list that had the focus last, one after the other, as one
// operation (another remote command meanwhile is refused).

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cstdint>

#include "core/Session.h"
#include "core/TransferItem.h"
#include "rules/ListingLine.h"

namespace kesto {

// StatusBox while one file of a transfer moves: "Downloading a.txt", "Uploading a.txt".
[[nodiscard]] QString MovingStatus(bool download, const QString& name);

// The question before an upload replaces a remote file of that name in the remote folder.
[[nodiscard]] QString ReplaceRemoteQuestion(const QString& name, const QString& folder);

// The files a batch or a folder still has to upload, named in the session (UploadsWaiting) for
// the note the log gets when a signal ends the program under them. Each leaves the list as its
// turn comes; the rest are forgotten when this goes.
class UploadsAhead {
  public:
    UploadsAhead(Session& session, QStringList paths) : s_(session) {
        s_.UploadsWaiting = std::move(paths);
    }
    ~UploadsAhead() { s_.UploadsWaiting.clear(); }
    UploadsAhead(const UploadsAhead&) = delete;
    UploadsAhead& operator=(const UploadsAhead&) = delete;
    // The next `count` files have their turn (to move, or to be passed over).
    void Next(qsizetype count = 1) {
        s_.UploadsWaiting.remove(0, std::min(count, s_.UploadsWaiting.size()));
    }

  private:
    Session& s_;
};

class EngineView;
class Progress;
class RemoteConnection;
class TransferWatch;

// A batch's or a folder's file as the transfer queue lists it: named as the server knows it, in
// the folder it is listed in (the one the connection stands in), with the local file it comes
// from or goes to.
[[nodiscard]] TransferItem DownloadItem(RemoteConnection& remote, const ListingEntry& file,
                                        const QString& localPath);
[[nodiscard]] TransferItem DownloadItemIn(const QByteArray& folder, const QString& shownFolder,
                                          const ListingEntry& file, const QString& localPath);
[[nodiscard]] TransferItem UploadItem(RemoteConnection& remote, const QString& name,
                                      const QString& localPath);
[[nodiscard]] TransferItem UploadItemIn(const QByteArray& folder, const QString& shownFolder,
                                        const QString& name, const QString& localPath);
// "/pub/a.txt": a remote file's path as shown.
[[nodiscard]] QString RemotePathShown(const QString& folder, const QString& name);
// How one file's transfer ended.
[[nodiscard]] TransferItem::State Ended(bool moved, bool cancelled);

class Batch {
  public:
    Batch(Session& session, RemoteConnection& remote, Progress& progress, EngineView& view);

    // The TRANSFER command. The window hands over what was selected when the command was
    // given: the remote files (downloads) or the local file names (uploads), and the local
    // folder, so a later change of selection or folder does not change the batch. Taken as
    // copies: the batch runs on after the call returns, where the caller's values may change.
    // Cancel stops the file that moves and the rest of the batch.
    [[nodiscard]] QCoro::Task<> TransferSelectedFiles(QVector<ListingEntry> remoteFiles,
                                                      QStringList localFiles, QString localPath);
    // The same download of remote files, whichever list had the focus (a link the server would
    // not open as a folder, fetched as a file).
    [[nodiscard]] QCoro::Task<> DownloadFiles(QVector<ListingEntry> remoteFiles, QString localPath);
    // The same in the given direction (DirectionDownload or DirectionUpload; any other says there
    // is nothing to transfer).
    [[nodiscard]] QCoro::Task<> Transfer(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                                         QStringList localFiles, QString localPath);

    // Told of every file the batch moves (the transfer queue), when set.
    TransferWatch* watch = nullptr;

  private:
    Session& s_;
    RemoteConnection& remote_;
    Progress& progress_;
    EngineView& view_;
};

}  // namespace kesto
