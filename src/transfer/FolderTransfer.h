#pragma once

// Whole folders: Download Folder fetches a remote folder with everything under it into the local
// folder, Upload Folder sends a local folder with everything under it into the current remote
// folder (MKD as needed). The tree is read first, so the progress display counts files over the
// whole of it. Links are not followed, so no loop can hold the transfer (the remote listing gives
// no entry for a link; a remote folder met twice is skipped too). The remote tree read is bounded
// as one listing is: past RemoteDirectory's bounds in entries and name characters the walk stops,
// what it read is transferred, and the summary says where it stopped. A file that would replace
// one that is there already (a local file, or one the remote folder lists) is asked about, and
// the answer may hold for the rest of the tree. A file that fails does not stop the rest: the
// messages of the files are gathered, and one summary says what was transferred and what failed.
// Cancel stops the file that moves and the rest of the tree.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include "rules/ListingLine.h"

namespace kesto {

class Progress;
class RemoteConnection;
class FilesBeside;
class TransferWatch;
class ViewRelay;
struct OperationState;
struct Session;

class FolderTransfer {
  public:
    // How deep a tree may reach; a deeper folder counts as failed.
    static constexpr int MaxDepth = 64;
    // How many failures the summary names one by one.
    static constexpr int FailuresNamed = 20;

    FolderTransfer(Session& session, RemoteConnection& remote, Progress& progress, ViewRelay& view);

    // The remote folder (an entry of the current remote folder) into localPath, under its own
    // name. With `beside`, the walk alone runs on this connection and hands each folder's files
    // over as it reads them; the connection is free again once the walk has ended, and the
    // summary comes when the last file has.
    [[nodiscard]] QCoro::Task<> DownloadFolder(ListingEntry folder, QString localPath,
                                               FilesBeside* beside = nullptr);
    // The local folder into the current remote folder, under its own name; the remote folder is
    // listed again afterwards. With `beside`, this connection makes and lists the remote folders
    // and hands each folder's files over as it goes, as for a download.
    [[nodiscard]] QCoro::Task<> UploadFolder(QString localFolder, FilesBeside* beside = nullptr);

    // Told of every file a folder transfer moves (the transfer queue), when set.
    TransferWatch* watch = nullptr;

  private:
    struct Tally {
        int files = 0;         // files found in the tree
        int transferred = 0;   // files that arrived whole
        int skipped = 0;       // links and entries that are no files, not transferred
        int loops = 0;         // remote folders met a second time
        QStringList failures;  // "path: why", one per failed file or folder
    };
    struct RemoteFolder;
    struct RemoteWalk;
    struct LocalFolder;

    [[nodiscard]] bool connected() const;
    // Back to the folder `parent` (the server's bytes) after a folder of the walk; false when the
    // walk must stop.
    [[nodiscard]] QCoro::Task<bool> back(QByteArray parent, int generation);
    // The walk must stop: a cancel, an ended session, a closed connection.
    [[nodiscard]] bool stopped(int generation) const;
    // Reads a remote folder (an entry of the folder `parent`, the server's path of the folder
    // the walk stands in) and those below it; false when the walk must stop (a cancel, an ended
    // session). A walk that reached its bound goes on only back up to where it began.
    [[nodiscard]] QCoro::Task<bool> walkRemote(ListingEntry folder, QByteArray parent,
                                               QString localDir, QString shownPath, int depth,
                                               RemoteWalk& walk, Tally& tally);
    void walkLocal(const QString& path, const QStringList& steps, int depth,
                   QVector<LocalFolder>& folders, Tally& tally);
    // The messages gathered for one file, as one line of the summary.
    [[nodiscard]] QString takeMessages();
    // "Download Folder tree: 3 of 3 files transferred": the summary's first line, and StatusBox
    // once the transfer has ended.
    [[nodiscard]] QString outcome(const QString& command, const QString& name, const Tally& tally,
                                  bool cancelled) const;
    void showSummary(const QString& command, const QString& name, const Tally& tally,
                     bool cancelled);

    Session& s_;
    RemoteConnection& remote_;
    OperationState& c_;
    Progress& progress_;
    ViewRelay& view_;
};

}  // namespace kesto
