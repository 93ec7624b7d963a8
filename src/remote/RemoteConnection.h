#pragma once

// The operations a remote connection offers to the work above it, whatever its protocol: the
// folder the lists show and its listing, the steps of a walk through a tree, and the transfers of
// single files. FTP implements them (FtpConnection); another protocol can stand beside it. The
// work above (a batch of files, whole folders) uses nothing else of a connection, and says what
// it does in its own words: the commands, the reply codes and their messages are the protocol's.
//
// Names travel as values (RemoteName) that carry the bytes naming them on the server; a listed
// entry's name is taken from the bytes its listing held (NameOf), never from the text shown.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <functional>

#include "core/EngineView.h"
#include "core/Operations.h"
#include "core/Questions.h"
#include "core/Waits.h"
#include "rules/HotlistFormat.h"
#include "rules/ListingLine.h"
#include "rules/RemoteName.h"

namespace kesto {

// What one listing may hold: beyond either bound the reading stops and the lists show the
// entries read so far. A folder of a million entries is shown whole; whatever a server sends,
// the entries and their names stay within about 300 MiB. A walk through a tree keeps every
// entry it has read until the walk ends, so it reads less: no more than its own bounds.
struct ListingBounds {
    static constexpr qsizetype MaxEntries = 1'000'000;
    static constexpr qsizetype MaxNameChars = 32'000'000;
    static constexpr qsizetype WalkEntries = 200'000;
    static constexpr qsizetype WalkNameChars = 8'000'000;
};

// One listed entry, as a value: its name, kind, size, time and permissions (the listing rules
// make it from the server's lines).
using RemoteEntry = ListingEntry;

// A listed entry's name in the very bytes of its listing: how every command names it.
[[nodiscard]] inline RemoteName NameOf(const RemoteEntry& entry) {
    return RemoteName::FromServer(entry.nameBytes());
}

// How an upload goes, as decided once its local file is known to be sendable.
struct UploadStart {
    bool go = true;       // false: the file is skipped
    qint64 resumeAt = 0;  // > 0: the server holds this many bytes of it already, the rest follows
    QString remoteName;   // the name it gets on the server (empty: the local file's)
};
// Asked once an upload's local file is known to be sendable.
using BeforeUpload = std::function<QCoro::Task<UploadStart>()>;

class RemoteConnection {
  public:
    virtual ~RemoteConnection() = default;

    // What its operations share: the rules of its waits, whether its session is open, whether
    // an operation runs on it and whether it was asked to stop.
    virtual OperationState& State() = 0;
    // One operation at a time, and the status line.
    virtual Operations& Ops() = 0;
    // The server has not closed the connection.
    [[nodiscard]] virtual bool Connected() const = 0;

    // Connects to the site and logs in; false when it could not (what was said about it went
    // to the connection's view). A connection opened beside the session's is set up first by
    // whoever makes it (the engine), so that it is the same server the session reached.
    [[nodiscard]] virtual QCoro::Task<bool> Open(const SiteRecord& site) = 0;
    // The transfer, listing or read that runs stops at its next step; true when one ran.
    virtual bool Cancel() = 0;
    // Ends the connection at once; every wait on it ends.
    virtual void Drop() = 0;

    // The folder the lists show: its listing, its path as shown and in the server's bytes.
    [[nodiscard]] virtual const RemoteListing& Listing() const = 0;
    [[nodiscard]] virtual QString CurrentDirectory() const = 0;
    [[nodiscard]] virtual QByteArray CurrentPathBytes() const = 0;
    // Lists the folder shown again, into the lists.
    [[nodiscard]] virtual QCoro::Task<> ListAgain() = 0;
    // Goes to the path (in the server's bytes) and shows it.
    [[nodiscard]] virtual QCoro::Task<> ShowPath(QByteArray path) = 0;

    // A walk through a tree, leaving the lists as they are. The listing of the folder the
    // connection stands in (shown as `shownPath` in a message), within the bounds of one
    // listing (`cut` tells whether one was reached); false when it failed (a failure that is
    // no server's refusal has been reported), the session ended or a cancel came.
    [[nodiscard]] virtual QCoro::Task<bool> List(QString shownPath, RemoteListing& into,
                                                 bool& cut) = 0;
    // Into the folder, and where the connection then stands (`path`, in the server's bytes);
    // false, with the server's reason in `why`, when it could not.
    [[nodiscard]] virtual QCoro::Task<bool> Enter(RemoteName folder, QByteArray& path,
                                                  QString& why) = 0;
    // Into the folder (a name in the one it stands in, or a path).
    [[nodiscard]] virtual QCoro::Task<WaitResult> GoTo(RemoteName folder) = 0;
    // A new folder in the one it stands in.
    [[nodiscard]] virtual QCoro::Task<WaitResult> MakeFolder(RemoteName name) = 0;
    // Why the last step did not go, as the reason below a message.
    [[nodiscard]] virtual QString Refusal() const = 0;

    // The remote file (listed in `remoteFolder`, where the connection stands; empty: the folder
    // shown) into `localPath` under its own name. True when the file is in place; otherwise a
    // message has been shown (or the user skipped the file, or the session ended, or the user
    // cancelled). A local file there already (or a download of it that stopped) is decided on
    // through `existing`, which holds the answers of the batch or tree; none: asked on its own.
    [[nodiscard]] virtual QCoro::Task<bool> Download(RemoteEntry file, QString localPath,
                                                     QString remoteFolder,
                                                     ExistingFiles* existing) = 0;
    // Before an upload of a file the list shows shorter than the local one (listedRemoteSize; -1
    // when the list does not show it): how many bytes of it the server holds, where the upload
    // could go on (the server's own count, shorter than the local file); 0 when it cannot be
    // resumed.
    [[nodiscard]] virtual QCoro::Task<qint64> UploadResumePoint(QString name, QString localPath,
                                                                qint64 listedRemoteSize) = 0;
    // The local file `name` in `localPath` into the folder the connection stands in, under the
    // same name, from `resumeAt` on; `before`, when given, decides that (and the name) once the
    // file is known to be sendable. True when the server holds it whole; every failure has been
    // reported.
    [[nodiscard]] virtual QCoro::Task<bool> Upload(QString name, QString localPath, qint64 resumeAt,
                                                   BeforeUpload before) = 0;
};

}  // namespace kesto
