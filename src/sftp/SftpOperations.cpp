// The operations of a session, each a public coroutine that claims the connection and a work
// coroutine that does it (so that Cancel can end the first at once while the second finishes
// the request it is in).

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "remote/RemoteConnection.h"
#include "rules/RemoteName.h"
#include "sftp/SftpConnection.h"
#include "sftp/SftpRules.h"

namespace kesto {

namespace {

// Large blocks keep many requests in flight: libssh2 splits a read or a write into requests of
// its own size and pipelines them (the server's limit per request stays far above them).
constexpr qsizetype kBlock = 2 * 1024 * 1024;

// The type sits in the high bits of the mode, so the permission bits are masked off first: 0100644
// leaves 0100000, a file, and 040755 leaves 040000, a directory. Devices, sockets and a mode of 0
// come out as Other.
SftpEntryKind KindOfMode(unsigned long mode) {
    switch (mode & LIBSSH2_SFTP_S_IFMT) {
        case LIBSSH2_SFTP_S_IFDIR:
            return SftpEntryKind::Directory;
        case LIBSSH2_SFTP_S_IFREG:
            return SftpEntryKind::File;
        case LIBSSH2_SFTP_S_IFLNK:
            return SftpEntryKind::Link;
        default:
            return SftpEntryKind::Other;
    }
}

// Servers may leave times out. An invalid QDateTime then says "unknown", where reading mtime
// regardless would show 1970.
QDateTime TimeOf(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
    if (!(attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)) {
        return {};
    }
    return QDateTime::fromSecsSinceEpoch(qint64(attrs.mtime), Qt::UTC);
}

// Tells an answer in which the server refused one request from other errors, such as those of the
// socket. After a refusal the session can go on.
bool IsStatus(long rc) {
    return rc == LIBSSH2_ERROR_SFTP_PROTOCOL;
}

}  // namespace

// ---- remote files by their handles ----

QCoro::Task<LIBSSH2_SFTP_HANDLE*> SftpConnection::OpenRemote(const QByteArray& path,
                                                             unsigned long flags, long mode,
                                                             int type, QString& failure) {
    // `path` and `failure` are references used across suspensions, so the caller has to keep both
    // alive until this is awaited to its end.
    LIBSSH2_SFTP_HANDLE* handle = nullptr;
    const long rc = co_await Retry([&] {
        // The open gives null both for "try again" and for a real error. The session's last error
        // number separates them, which lets Retry see LIBSSH2_ERROR_EAGAIN.
        handle =
            libssh2_sftp_open_ex(sftp_, path.constData(), unsigned(path.size()), flags, mode, type);
        return handle ? 0L : long(libssh2_session_last_errno(session_));
    });
    if (rc != 0) {
        handle = nullptr;
        // A plain refusal is handed back as text for the caller to word. Other errors also go
        // through Failure, whose returned status is not needed here.
        failure = LastFailure(rc);
        if (!IsStatus(rc)) {
            (void)Failure(QStringLiteral("open"), rc);
        }
    }
    co_return handle;
}

// A refused close gives false without a call to Failure, so callers decide what it means: SendWork
// takes it as a file not kept, ListWork lets it pass while the session lives.
QCoro::Task<bool> SftpConnection::CloseRemote(LIBSSH2_SFTP_HANDLE* handle) {
    const long rc = co_await Retry([handle] { return long(libssh2_sftp_close_handle(handle)); });
    if (rc != 0 && !IsStatus(rc)) {
        (void)Failure(QStringLiteral("close"), rc);
    }
    co_return rc == 0;
}

// With followLinks a link is described by what it leads to; without it, by the link itself.
// `attrs` holds just the fields named in its flags, so callers test those before they use a value.
QCoro::Task<long> SftpConnection::StatRemote(const QByteArray& path, bool followLinks,
                                             LIBSSH2_SFTP_ATTRIBUTES& attrs) {
    co_return co_await Retry([&] {
        return long(libssh2_sftp_stat_ex(sftp_, path.constData(), unsigned(path.size()),
                                         followLinks ? LIBSSH2_SFTP_STAT : LIBSSH2_SFTP_LSTAT,
                                         &attrs));
    });
}

QCoro::Task<long> SftpConnection::StatHandle(LIBSSH2_SFTP_HANDLE* handle,
                                             LIBSSH2_SFTP_ATTRIBUTES& attrs) {
    co_return co_await Retry([&] { return long(libssh2_sftp_fstat_ex(handle, &attrs, 0)); });
}

// LIBSSH2_SFTP_RENAME_OVERWRITE is left out, so replacing an existing target is not asked for.
// SendWork handles the refusal that may follow.
QCoro::Task<long> SftpConnection::RenameRemote(const QByteArray& from, const QByteArray& to) {
    co_return co_await Retry([&] {
        return long(libssh2_sftp_rename_ex(
            sftp_, from.constData(), unsigned(from.size()), to.constData(), unsigned(to.size()),
            LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE));
    });
}

// Unlinks files and links; folders go through rmdir in SimpleWork.
QCoro::Task<long> SftpConnection::RemoveRemote(const QByteArray& path) {
    co_return co_await Retry([&] {
        return long(libssh2_sftp_unlink_ex(sftp_, path.constData(), unsigned(path.size())));
    });
}

// Gives true once no request of `file` is half sent or unanswered, and then the handle can be
// closed. On false the caller leaves the handle alone.
QCoro::Task<bool> SftpConnection::Settle(LIBSSH2_SFTP_HANDLE* file, const char* window) {
    // Asked for no new bytes, the write sends what it had cut into requests (a request half
    // sent goes on from the same bytes) and counts their answers. It says 0 both when nothing
    // is left and when a request waits for room on the socket; the session tells them apart.
    while (alive()) {
        const long rc = long(libssh2_sftp_write(file, window, 0));
        const bool halfSent =
            libssh2_session_block_directions(session_) & LIBSSH2_SESSION_BLOCK_OUTBOUND;
        // A positive count means answers came in and more may be waiting, so the loop asks again
        // at once. Zero with nothing outbound is the end. Zero with outbound data, or EAGAIN,
        // falls through to the wait.
        if (rc > 0 || (rc == 0 && !halfSent)) {
            if (rc == 0) {
                co_return true;
            }
            continue;
        }
        if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN) {
            (void)Failure(QStringLiteral("cancel"), rc);
            co_return false;
        }
        const Wait w = co_await SocketWait{this, 0};
        if (w != Wait::Ready) {
            (void)Failure(QStringLiteral("cancel"), w == Wait::TimedOut ? kTimedOut : kAborted);
            co_return false;
        }
    }
    co_return false;
}

// ---- listing ----

QCoro::Task<SftpListing> SftpConnection::List(QByteArray folder) {
    // A value from Begin is a refusal: the connection was not claimed, no work starts, and the
    // refusal becomes the listing's status.
    auto refused = co_await Begin();
    if (refused) {
        co_return SftpListing{*refused, {}, false};
    }
    // Shared with ListWork, which may still be running when this coroutine returns after a cancel.
    // A plain local would be gone under its writes.
    auto out = std::make_shared<SftpListing>();
    // On false the work's own status does not count, and the op's flag decides between Cancelled
    // and Aborted. Entries read so far stay in the returned copy.
    if (!co_await Finish(ListWork(op_, out, std::move(folder)))) {
        out->status = SftpStatus{op_->cancelled ? SftpStatus::Cancelled : SftpStatus::Aborted, {}};
    }
    co_return *out;
}

QCoro::Task<> SftpConnection::ListWork(OpPtr op, std::shared_ptr<SftpListing> out,
                                       QByteArray folder) {
    // Declared first, so it is destroyed after the other locals, whichever co_return ends the
    // work.
    WorkEnd end{this, op};
    QString failure;
    LIBSSH2_SFTP_HANDLE* dir = co_await OpenRemote(folder, 0, 0, LIBSSH2_SFTP_OPENDIR, failure);
    if (!dir) {
        // `open_` separates a server that refused the folder from a session that ended during the
        // request.
        out->status = SftpStatus{open_ ? SftpStatus::Failed : SftpStatus::Aborted,
                                 QStringLiteral("The folder cannot be listed: ") + failure};
        co_return;
    }
    // Receives one name at a time. libssh2 reports a name too long for it as an error, which ends
    // the listing.
    QByteArray name(64 * 1024, '\0');
    qsizetype nameChars = 0;
    while (!op->cancelled) {
        // New and zeroed for each entry, so that flags of the previous one cannot make missing
        // fields look present.
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const long rc = co_await Retry([&] {
            return long(
                libssh2_sftp_readdir_ex(dir, name.data(), size_t(name.size()), nullptr, 0, &attrs));
        });
        // Zero marks the end of the folder; a positive value is the length of the name in the
        // buffer.
        if (rc == 0) {
            break;
        }
        if (rc < 0) {
            out->status = Failure(QStringLiteral("The listing failed"), rc);
            // The handle belongs to the session, so it is closed just while the session is alive.
            if (alive()) {
                co_await CloseRemote(dir);
            }
            co_return;
        }
        const QByteArray bytes = name.left(qsizetype(rc));
        if (bytes == "." || bytes == "..") {
            continue;
        }
        // Tested when a further name has arrived, before it is stored. A folder with exactly
        // MaxEntries names is therefore complete, and one name more sets `cut`. nameChars counts
        // raw bytes, not decoded characters.
        if (out->entries.size() >= ListingBounds::MaxEntries ||
            nameChars + bytes.size() > ListingBounds::MaxNameChars) {
            out->cut = true;
            break;
        }
        nameChars += bytes.size();
        SftpEntry entry;
        // The raw bytes are kept for later requests, since decoded text need not turn back into
        // the same bytes. `text` and `encoding` serve display.
        entry.name = bytes;
        const DecodedName decoded = DecodeRemoteName(bytes);
        entry.text = decoded.text;
        entry.encoding = decoded.encoding;
        // Fields the server did not send keep the defaults of SftpEntry.
        if (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
            entry.mode = quint32(attrs.permissions);
            entry.kind = KindOfMode(attrs.permissions);
            entry.permissions = PermissionsText(entry.mode);
        }
        if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) {
            entry.size = qint64(attrs.filesize);
        }
        entry.modified = TimeOf(attrs);
        out->entries.append(std::move(entry));
    }
    // The names are already read, so a refused close costs nothing while the session lives. If the
    // session ended, the listing is reported as aborted.
    if (!co_await CloseRemote(dir) && !alive()) {
        out->status = SftpStatus{SftpStatus::Aborted, endedWhy_};
        co_return;
    }
    // Links: their targets, and whether they lead to a folder.
    QByteArray target(64 * 1024, '\0');
    // This pass runs after the folder's handle is closed and costs two requests for each link. A
    // cancel stops it between entries and leaves the remaining links without a target.
    for (SftpEntry& entry : out->entries) {
        if (op->cancelled || !alive()) {
            break;
        }
        if (entry.kind != SftpEntryKind::Link) {
            continue;
        }
        const QByteArray path = JoinRemotePath(folder, entry.name);
        const long length = co_await Retry([&] {
            return long(libssh2_sftp_symlink_ex(sftp_, path.constData(), unsigned(path.size()),
                                                target.data(), unsigned(target.size()),
                                                LIBSSH2_SFTP_READLINK));
        });
        // A link that cannot be read keeps an empty target and does not fail the listing.
        if (length > 0) {
            entry.linkTarget = target.left(qsizetype(length));
            entry.linkTargetText = DecodeRemoteName(entry.linkTarget).text;
        }
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        // The server follows the link itself, so a relative target needs no resolving here. For a
        // broken link the stat fails and linkToDirectory is left as it was.
        if (co_await StatRemote(path, true, attrs) == 0 &&
            (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) {
            entry.linkToDirectory = KindOfMode(attrs.permissions) == SftpEntryKind::Directory;
        }
    }
    if (!alive()) {
        out->status = SftpStatus{SftpStatus::Aborted, endedWhy_};
    }
}

// ---- downloads and text reads ----

QCoro::Task<SftpTransfer> SftpConnection::Download(QByteArray remote, QString local, qint64 offset,
                                                   SftpProgress progress) {
    // RunTransfer takes the remote path first for both directions; Upload, whose own order is
    // local first, swaps them.
    return RunTransfer(false, std::move(remote), std::move(local), offset, std::move(progress));
}

QCoro::Task<SftpTransfer> SftpConnection::RunTransfer(bool upload, QByteArray remote, QString local,
                                                      qint64 offset, SftpProgress progress) {
    auto refused = co_await Begin();
    if (refused) {
        // The -1 stands for a file size not known, as the `fileSize >= 0` test in ReceiveWork
        // expects.
        co_return SftpTransfer{*refused, offset, 0, -1, false, {}};
    }
    auto out = std::make_shared<SftpTransfer>();
    out->offset = offset;
    // Kept as a copy because `cancelled` and `moved` are read after Finish, and they must come
    // from this transfer whatever op_ holds by then.
    OpPtr op = op_;
    QCoro::Task<> work =
        upload ? SendWork(op, out, std::move(local), std::move(remote), offset, std::move(progress))
               : ReceiveWork(op, out, std::move(remote), std::move(local), offset,
                             std::move(progress));
    if (!co_await Finish(std::move(work))) {
        out->status = SftpStatus{op->cancelled ? SftpStatus::Cancelled : SftpStatus::Aborted, {}};
        // The count of bytes stored or acknowledged so far. A transfer from offset 1000 that moved
        // 500 can be resumed from 1500.
        out->transferred = op->moved;
    }
    co_return *out;
}

QCoro::Task<SftpTransfer> SftpConnection::ReadText(QByteArray remote, QString local,
                                                   SftpProgress progress) {
    // Offset 0 makes ReceiveWork empty an existing local file first.
    co_return co_await Download(std::move(remote), std::move(local), 0, std::move(progress));
}

QCoro::Task<> SftpConnection::ReceiveWork(OpPtr op, std::shared_ptr<SftpTransfer> out,
                                          QByteArray remote, QString local, qint64 offset,
                                          SftpProgress progress) {
    WorkEnd end{this, op};
    QString failure;
    LIBSSH2_SFTP_HANDLE* file =
        co_await OpenRemote(remote, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE, failure);
    // The remote file is opened before the local one, so a refusal here leaves an existing local
    // file as it was.
    if (!file) {
        out->status = SftpStatus{open_ ? SftpStatus::Failed : SftpStatus::Aborted,
                                 QStringLiteral("The file cannot be read: ") + failure};
        co_return;
    }
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // The size is optional: without it the download still runs, and the test for a short file at
    // the end is skipped.
    if (co_await StatHandle(file, attrs) == 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)) {
        out->fileSize = qint64(attrs.filesize);
    }
    QFile target(local);
    // A resume needs ReadWrite, because WriteOnly alone makes QFile empty the file and lose the
    // bytes to go on from. ReadWrite also creates a missing file, which the size test below then
    // turns down.
    const bool opened =
        offset > 0
            ? target.open(QIODevice::ReadWrite | QIODevice::Unbuffered)
            : target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    QString localFailure;
    if (!opened) {
        localFailure = QStringLiteral("%1 cannot be written: %2").arg(local, target.errorString());
    } else if (offset > 0 &&
               (target.size() < offset || !target.resize(offset) || !target.seek(offset))) {
        localFailure = QStringLiteral("%1 holds fewer than the %2 bytes to resume from.")
                           .arg(local)
                           .arg(offset);
    }
    if (!localFailure.isEmpty()) {
        out->status = SftpStatus{SftpStatus::Failed, localFailure};
        co_await CloseRemote(file);
        co_return;
    }
    // A fresh handle reads from byte 0, so the position is set before the first read.
    if (offset > 0) {
        libssh2_sftp_seek64(file, libssh2_uint64_t(offset));
    }
    QByteArray buffer(kBlock, Qt::Uninitialized);
    long rc = 0;
    // A callback may have ended the session: nothing of it may be touched then.
    while (!op->cancelled && alive()) {
        // Zero is the end of the file. A positive count may be smaller than the buffer, and just
        // that many bytes of it are valid.
        rc = long(libssh2_sftp_read(file, buffer.data(), size_t(buffer.size())));
        if (rc == LIBSSH2_ERROR_EAGAIN) {
            const Wait w = co_await SocketWait{this, 0};
            if (w == Wait::Ready) {
                continue;
            }
            // The wait's outcome becomes a negative code, so it leaves the loop and reaches
            // Failure like an error of the read itself.
            rc = w == Wait::TimedOut ? kTimedOut : kAborted;
        }
        if (rc <= 0) {
            break;
        }
        if (op->cancelled) {
            break;  // the caller has its result: nothing more goes into its file
        }
        if (target.write(buffer.constData(), rc) != rc) {
            localFailure =
                QStringLiteral("%1 cannot be written: %2").arg(local, target.errorString());
            break;
        }
        out->transferred += rc;
        // Stored before the callback runs, since the callback may cancel or end the session, and
        // RunTransfer then takes its count from here.
        op->moved = out->transferred;
        if (progress) {
            // Progress is given as a position in the whole file: 500 bytes received after offset
            // 1000 report 1500.
            progress(offset + out->transferred, out->fileSize);
        }
    }
    // The local file is finished before the remote close suspends this coroutine.
    target.close();
    // (A cancelled read leaves its requests to the close, which drops their answers: they are
    // a few bytes each, never left half sent in practice.)
    if (!localFailure.isEmpty()) {
        out->status = SftpStatus{SftpStatus::Failed, localFailure};
    } else if (rc < 0) {
        out->status = Failure(QStringLiteral("The download was cut"), rc);
    } else if (!op->cancelled && out->fileSize >= 0 && offset + out->transferred < out->fileSize) {
        // The stream ended early: offset 1000 plus 500 received is 1500, less than a size of 2000.
        // More bytes than the size, from a file that grew meanwhile, is not an error.
        out->status = SftpStatus{SftpStatus::Failed,
                                 QStringLiteral("The server sent %1 of the file's %2 bytes.")
                                     .arg(offset + out->transferred)
                                     .arg(out->fileSize)};
    }
    if (alive()) {
        co_await CloseRemote(file);
    }
}

// ---- uploads ----

QCoro::Task<SftpTransfer> SftpConnection::Upload(QString local, QByteArray remote, qint64 offset,
                                                 SftpProgress progress) {
    return RunTransfer(true, std::move(remote), std::move(local), offset, std::move(progress));
}

QCoro::Task<> SftpConnection::SendWork(OpPtr op, std::shared_ptr<SftpTransfer> out, QString local,
                                       QByteArray remote, qint64 offset, SftpProgress progress) {
    WorkEnd end{this, op};
    QFile source(local);
    // The local file is checked before any request goes out, so a failure here leaves the server
    // untouched.
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        out->status =
            SftpStatus{SftpStatus::Failed,
                       QStringLiteral("%1 cannot be read: %2").arg(local, source.errorString())};
        co_return;
    }
    // Taken once. The end of reading, the progress and the final comparison with the server all
    // use this value, so a source that shrinks meanwhile shows up as a size difference.
    const qint64 size = source.size();
    out->fileSize = size;
    // An offset equal to the size is allowed: with 5000 of 5000 bytes nothing is sent, and the
    // checks and the rename still run. That finishes an upload that was cut just before its
    // rename.
    if (offset < 0 || offset > size || !source.seek(offset)) {
        out->status = SftpStatus{SftpStatus::Failed,
                                 QStringLiteral("%1 holds fewer than the %2 bytes to resume from.")
                                     .arg(local)
                                     .arg(offset)};
        co_return;
    }
    const RemotePathParts parts = SplitRemotePath(remote);
    // The partial file lies in the same folder as the target, so the last step is a rename within
    // one folder.
    const QByteArray partial = JoinRemotePath(parts.folder, PartialUploadName(parts.name));
    // Mode 0644, asked for when the server creates the file.
    const long kNewFile =
        LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH;
    QString failure;
    LIBSSH2_SFTP_HANDLE* file = nullptr;
    if (offset == 0) {
        file =
            co_await OpenRemote(partial, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                kNewFile, LIBSSH2_SFTP_OPENFILE, failure);
        if (!file && alive()) {
            // The server refuses the hidden name (a drop folder, a name filter): the file goes
            // straight to its own name, and a cut leaves it short there.
            out->direct = true;
            // The note keeps the first refusal's text, because the second open may overwrite
            // `failure`.
            out->note = QStringLiteral(
                            "The server refused the hidden name (%1); the file is "
                            "written under its own name.")
                            .arg(failure);
            Log(QStringLiteral("*** ") + out->note);
            // TRUNC empties an existing file of that name at once, so on this path the old content
            // is gone before the new bytes arrive.
            file = co_await OpenRemote(remote,
                                       LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                       kNewFile, LIBSSH2_SFTP_OPENFILE, failure);
        }
    } else {
        // A resume goes on where the cut one left its bytes: the hidden file, or the file itself
        // where the server had refused the hidden name.
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        // Points at whichever path holds enough bytes. `attrs` ends up describing that same file,
        // and its size is used again below.
        const QByteArray* where = nullptr;
        if (co_await StatRemote(partial, false, attrs) == 0 &&
            (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) && qint64(attrs.filesize) >= offset) {
            where = &partial;
        } else if (alive() && co_await StatRemote(remote, false, attrs) == 0 &&
                   (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) && qint64(attrs.filesize) >= offset) {
            where = &remote;
            out->direct = true;
        }
        if (!where) {
            out->status = SftpStatus{
                alive() ? SftpStatus::Failed : SftpStatus::Aborted,
                alive() ? QStringLiteral("The server holds fewer than the %1 bytes to resume from.")
                              .arg(offset)
                        : endedWhy_};
            co_return;
        }
        // Neither CREAT nor TRUNC: the bytes already held have to survive, and a file that
        // vanished since the stat must not come back empty.
        file = co_await OpenRemote(*where, LIBSSH2_FXF_WRITE, kNewFile, LIBSSH2_SFTP_OPENFILE,
                                   failure);
        // The server may hold more than was acknowledged, as requests in flight can still be
        // written after a cut. With 1800 bytes held and offset 1500, the file is set back to 1500.
        // The result is not looked at: writing goes on from the offset either way, and the size is
        // compared at the end.
        if (file && qint64(attrs.filesize) > offset) {
            LIBSSH2_SFTP_ATTRIBUTES cut{};
            cut.flags = LIBSSH2_SFTP_ATTR_SIZE;
            cut.filesize = libssh2_uint64_t(offset);
            co_await Retry([&] { return long(libssh2_sftp_fsetstat(file, &cut)); });
        }
    }
    if (!file) {
        out->status = SftpStatus{open_ ? SftpStatus::Failed : SftpStatus::Aborted,
                                 QStringLiteral("The server refused the file: ") + failure};
        co_return;
    }
    if (offset > 0) {
        libssh2_sftp_seek64(file, libssh2_uint64_t(offset));
    }
    // A window over the file: libssh2 keeps requests in flight beyond what it has acknowledged,
    // so each call is handed the bytes from the first unacknowledged one on, the same bytes at
    // the same places, refilled before the window runs low.
    QByteArray buffer(kBlock, Qt::Uninitialized);
    // buffer[start, fill) holds the bytes read from the source but not yet acknowledged; `start`
    // corresponds to file position offset + transferred.
    qsizetype start = 0;
    qsizetype fill = 0;
    bool atEnd = false;
    long rc = 0;
    QString localFailure;
    while (!op->cancelled && alive()) {
        // Refills below half. The first pass reads up to 2 MiB; once 1.25 MiB are acknowledged,
        // the remaining 0.75 MiB move to the front and up to 1.25 MiB are read behind them. The
        // two ranges may overlap, hence memmove. The bytes keep their file positions, and libssh2
        // gets the new address with the next call.
        if (!atEnd && fill - start < buffer.size() / 2) {
            std::memmove(buffer.data(), buffer.constData() + start, size_t(fill - start));
            fill -= start;
            start = 0;
            // A short read does no harm: the window is just smaller, and the next pass reads on.
            const qint64 n = source.read(buffer.data() + fill, buffer.size() - fill);
            if (n < 0) {
                localFailure =
                    QStringLiteral("%1 cannot be read: %2").arg(local, source.errorString());
                break;
            }
            fill += qsizetype(n);
            // The sum is the file position of `fill`. With 1.25 MiB acknowledged and a 2 MiB
            // window it is 3.25 MiB, so a 3 MiB source would be at its end. A read of 0 also ends
            // it, should the file have become shorter.
            atEnd = n == 0 || offset + out->transferred + (fill - start) >= size;
        }
        // An empty window means all bytes are acknowledged, since the refill above would have
        // added any still left in the source.
        if (start == fill) {
            break;
        }
        rc = long(libssh2_sftp_write(file, buffer.constData() + start, size_t(fill - start)));
        // Nothing acknowledged yet: the requests wait for room on the socket or for answers.
        if (rc == LIBSSH2_ERROR_EAGAIN || rc == 0) {
            const Wait w = co_await SocketWait{this, 0};
            if (w == Wait::Ready) {
                continue;
            }
            rc = w == Wait::TimedOut ? kTimedOut : kAborted;
        }
        if (rc < 0) {
            break;
        }
        // `rc` counts bytes the server has acknowledged, not bytes handed over, so just these
        // leave the window.
        start += qsizetype(rc);
        out->transferred += rc;
        op->moved = out->transferred;
        if (progress && !op->cancelled) {
            progress(offset + out->transferred, size);
        }
    }
    if (!localFailure.isEmpty() || rc < 0) {
        out->status = !localFailure.isEmpty() ? SftpStatus{SftpStatus::Failed, localFailure}
                                              : Failure(QStringLiteral("The upload was cut"), rc);
        if (alive()) {
            co_await CloseRemote(file);
        }
        // The remote bytes are not removed, so a later upload with an offset can find them and go
        // on.
        co_return;
    }
    if (op->cancelled) {
        // The writes in flight are sent whole and answered before the handle closes.
        if (co_await Settle(file, buffer.constData() + start)) {
            co_await CloseRemote(file);
        }
        co_return;
    }
    // What the server holds, before the file takes its name.
    LIBSSH2_SFTP_ATTRIBUTES held{};
    // Asked through the handle, so it has to come before the close. A server that refuses the stat
    // does not fail the upload; the size comparison is then skipped.
    const long statRc = co_await StatHandle(file, held);
    const bool closed = alive() && co_await CloseRemote(file);
    if (!alive()) {
        out->status = SftpStatus{SftpStatus::Aborted, endedWhy_};
        co_return;
    }
    if (!closed) {
        // CloseRemote gives no more than a bool, so the text is fetched here under the status
        // code. A server may report a write that failed late, such as on a full disk, at the
        // close.
        out->status =
            SftpStatus{SftpStatus::Failed, QStringLiteral("The server did not keep the file: ") +
                                               LastFailure(LIBSSH2_ERROR_SFTP_PROTOCOL)};
        co_return;
    }
    if (statRc == 0 && (held.flags & LIBSSH2_SFTP_ATTR_SIZE) && qint64(held.filesize) != size) {
        // For a file under its hidden name this returns before the rename, so an incomplete file
        // does not replace the old one.
        out->status = SftpStatus{SftpStatus::Failed,
                                 QStringLiteral("The server holds %1 of the file's %2 bytes.")
                                     .arg(qint64(held.filesize))
                                     .arg(size)};
        co_return;
    }
    // The bytes were written under the final name already.
    if (out->direct) {
        co_return;
    }
    long renamed = co_await RenameRemote(partial, remote);
    if (renamed == LIBSSH2_ERROR_SFTP_PROTOCOL) {
        // SFTP version 3 cannot replace a file by renaming (OpenSSH answers "failure"): the old
        // file goes first, then the whole new one takes its name at once.
        LIBSSH2_SFTP_ATTRIBUTES old{};
        // When nothing has the target name this stat fails and the first refusal stands. Links are
        // not followed, so a link there is judged and removed as itself, not as what it leads to.
        if (co_await StatRemote(remote, false, old) == 0 &&
            KindOfMode(old.permissions) != SftpEntryKind::Directory) {
            // From here until the rename succeeds, no file has the target name. The old file goes
            // this late so that a failed transfer does not cost it.
            if (co_await RemoveRemote(remote) == 0) {
                renamed = co_await RenameRemote(partial, remote);
                out->note = QStringLiteral(
                    "The server cannot replace a file in one step: the old "
                    "file was removed just before the new one took its "
                    "name.");
            }
        }
    }
    // The partial file stays on the server, and the message gives its name so that the user can
    // find it.
    if (renamed != 0) {
        out->status = Failure(QStringLiteral("The file is whole on the server as \"%1\", but it "
                                             "could not take its name")
                                  .arg(DecodeRemoteName(partial).text),
                              renamed);
    }
}

// ---- files and folders ----

namespace {
// Unscoped, so the values convert to the plain int that RunSimple and SimpleWork take.
enum SimpleKind { MakeFolderKind, RenameKind, DeleteFileKind, DeleteFolderKind };
}

// Shared frame of the four requests below. `a` is the path to work on; `b` is used by a rename
// alone, as the new name.
QCoro::Task<SftpStatus> SftpConnection::RunSimple(int kind, QByteArray a, QByteArray b) {
    auto refused = co_await Begin();
    if (refused) {
        co_return *refused;
    }
    auto out = std::make_shared<SftpStatus>();
    // A cancel ends the wait, not a request already sent: the server may still carry it out after
    // the caller has Cancelled.
    if (!co_await Finish(SimpleWork(op_, out, kind, std::move(a), std::move(b)))) {
        *out = SftpStatus{SftpStatus::Cancelled, {}};
    }
    co_return *out;
}

QCoro::Task<SftpStatus> SftpConnection::MakeFolder(QByteArray path) {
    return RunSimple(MakeFolderKind, std::move(path), {});
}

QCoro::Task<SftpStatus> SftpConnection::Rename(QByteArray from, QByteArray to) {
    return RunSimple(RenameKind, std::move(from), std::move(to));
}

QCoro::Task<SftpStatus> SftpConnection::DeleteFile(QByteArray path) {
    return RunSimple(DeleteFileKind, std::move(path), {});
}

QCoro::Task<SftpStatus> SftpConnection::DeleteFolder(QByteArray path) {
    return RunSimple(DeleteFolderKind, std::move(path), {});
}

// The paths are taken by value and live in the coroutine's frame, so the lambdas given to Retry
// can refer to them across suspensions.
QCoro::Task<> SftpConnection::SimpleWork(OpPtr op, std::shared_ptr<SftpStatus> out, int kind,
                                         QByteArray a, QByteArray b) {
    WorkEnd end{this, op};
    long rc = 0;
    QString what;
    switch (kind) {
        case MakeFolderKind:
            what = QStringLiteral("The folder cannot be made");
            rc = co_await Retry([&] {
                // Mode 0755, before the server applies its own mask.
                return long(libssh2_sftp_mkdir_ex(sftp_, a.constData(), unsigned(a.size()),
                                                  LIBSSH2_SFTP_S_IRWXU | LIBSSH2_SFTP_S_IRGRP |
                                                      LIBSSH2_SFTP_S_IXGRP | LIBSSH2_SFTP_S_IROTH |
                                                      LIBSSH2_SFTP_S_IXOTH));
            });
            break;
        case RenameKind:
            what = QStringLiteral("It cannot be renamed");
            // Unlike SendWork, a refusal is passed on as it is: a file that already has the new
            // name is not removed.
            rc = co_await RenameRemote(a, b);
            break;
        case DeleteFileKind:
            what = QStringLiteral("The file cannot be deleted");
            rc = co_await RemoveRemote(a);
            break;
        case DeleteFolderKind:
            what = QStringLiteral("The folder cannot be deleted");
            // Servers refuse to remove a folder that still has entries, and nothing here empties
            // it first.
            rc = co_await Retry([&] {
                return long(libssh2_sftp_rmdir_ex(sftp_, a.constData(), unsigned(a.size())));
            });
            break;
        default:
            break;
    }
    if (rc != 0) {
        *out = Failure(what, rc);
    }
}

QCoro::Task<SftpStat> SftpConnection::Stat(QByteArray path) {
    auto refused = co_await Begin();
    if (refused) {
        // As in a listing, -1 is a size not known and Other a kind not known.
        co_return SftpStat{*refused, SftpEntryKind::Other, -1, {}, 0};
    }
    auto out = std::make_shared<SftpStat>();
    if (!co_await Finish(StatWork(op_, out, std::move(path)))) {
        out->status = SftpStatus{SftpStatus::Cancelled, {}};
    }
    co_return *out;
}

QCoro::Task<> SftpConnection::StatWork(OpPtr op, std::shared_ptr<SftpStat> out, QByteArray path) {
    WorkEnd end{this, op};
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // Links are followed, so the result describes the target, and a broken link gives an error.
    const long rc = co_await StatRemote(path, true, attrs);
    if (rc != 0) {
        out->status = Failure(QStringLiteral("No size or time"), rc);
        co_return;
    }
    // Size, mode and time are each optional in the answer; what is missing keeps its default.
    if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) {
        out->size = qint64(attrs.filesize);
    }
    if (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
        out->mode = quint32(attrs.permissions);
        out->kind = KindOfMode(attrs.permissions);
    }
    out->modified = TimeOf(attrs);
}

QCoro::Task<SftpPath> SftpConnection::RealPath(QByteArray path) {
    auto refused = co_await Begin();
    if (refused) {
        co_return SftpPath{*refused, {}, {}};
    }
    // Shared with RealPathWork for the same reason as in List: the work may outlast this
    // coroutine.
    auto out = std::make_shared<SftpPath>();
    if (!co_await Finish(RealPathWork(op_, out, std::move(path)))) {
        out->status = SftpStatus{SftpStatus::Cancelled, {}};
    }
    co_return *out;
}

QCoro::Task<> SftpConnection::RealPathWork(OpPtr op, std::shared_ptr<SftpPath> out,
                                           QByteArray path) {
    WorkEnd end{this, op};
    // libssh2 writes the resolved path here and returns its length, so the result is cut by length
    // and not by a zero byte.
    QByteArray target(64 * 1024, '\0');
    const long rc = co_await Retry([&] {
        return long(libssh2_sftp_symlink_ex(sftp_, path.constData(), unsigned(path.size()),
                                            target.data(), unsigned(target.size()),
                                            LIBSSH2_SFTP_REALPATH));
    });
    if (rc < 0) {
        // LIBSSH2_FX_LINK_LOOP is the highest status code libssh2 defines. A last error of 2, no
        // such file, is thus a real status, while a larger number was not read from the answer.
        const bool statusRead = rc == LIBSSH2_ERROR_SFTP_PROTOCOL &&
                                libssh2_sftp_last_error(sftp_) <= LIBSSH2_FX_LINK_LOOP;
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && !statusRead) {
            // libssh2 1.10 reads no status code from a refused realpath (it gives numbers no
            // server sends): the same path's stat says why.
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            const long statRc = co_await StatRemote(path, true, attrs);
            // When the stat succeeds it has no reason to offer, so the realpath's own error is
            // reported. Otherwise the stat's error explains the refusal.
            out->status =
                Failure(QStringLiteral("The path is not known"), statRc == 0 ? rc : statRc);
            co_return;
        }
        out->status = Failure(QStringLiteral("The path is not known"), rc);
        co_return;
    }
    // The raw bytes serve later requests, the decoded text serves display.
    out->path = target.left(qsizetype(rc));
    out->text = DecodeRemoteName(out->path).text;
}

}  // namespace kesto
