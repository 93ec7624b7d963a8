#pragma once

// TRANSFER: the selected files of the list that had the focus last, one after the other, as one
// operation (another remote command meanwhile is refused).

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVector>
#include <cstdint>

#include "remote/ListingLine.h"

namespace kesto {

// StatusBox while one file of a transfer moves: "Downloading a.txt", "Uploading a.txt".
[[nodiscard]] QString MovingStatus(bool download, const QString& name);

class EngineView;
class Progress;
class RemoteConnection;
struct Session;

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

  private:
    // An upload over a file the remote list shows asks first, as a download over a local file
    // does.
    [[nodiscard]] QCoro::Task<bool> mayReplaceRemote(QString name);

    Session& s_;
    RemoteConnection& remote_;
    Progress& progress_;
    EngineView& view_;
};

}  // namespace kesto
