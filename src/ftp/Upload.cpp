#include "ftp/Upload.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "core/EngineView.h"
#include "core/Progress.h"
#include "core/Waits.h"
#include "ftp/ControlConnection.h"
#include "ftp/DataConnection.h"
#include "remote/LocalTarget.h"
#include "rules/LocalName.h"
#include "rules/ReplyCodes.h"

namespace kesto {

using namespace ReplyCode;

Upload::Upload(ConnectionState& connection, Session& session, SocketLayer& net,
               ControlConnection& control, DataConnection& data, Progress& progress,
               EngineView& view)
    : PortOutData(QStringLiteral("PortOutData")),
      s_(connection),
      session_(session),
      net_(net),
      control_(control),
      data_(data),
      progress_(progress),
      view_(view) {
    PortOutData.plain = [this](SocketHandle) { UploadNotify(); };
}

QCoro::Task<bool> Upload::UploadFile(QString name, QString localPath, qint64 resumeAt,
                                     BeforeUpload before) {
    ConnectionState& s = s_;
    const int generation = s.SessionGeneration;
    auto aborted = [&] { return s.Quitting || s.SessionGeneration != generation; };

    // Refused before anything is sent: a work file KESTO itself writes meanwhile (the receive
    // file empties at the data connection, the trace fills with the upload's own replies), a
    // file that cannot be read.
    if (!UploadSourceUsable(view_, name, localPath)) {
        co_return false;
    }
    const QString path = QDir(localPath).filePath(name);
    // Nothing of this file has moved yet, also for a cancel or an end before its first block.
    sourcePath_ = path;
    source_.close();
    sourceLength_ = 0;
    readSoFar_ = 0;
    startAt_ = 0;
    blockLength_ = 0;
    blockSent_ = 0;
    sendFailed_ = false;
    sendFailure_.clear();
    struct Moving {
        QString& file;
        ~Moving() { file.clear(); }
    } moving{session_.UploadingFile};
    session_.UploadingFile = path;
    // Asked only about a file that could be sent.
    if (before) {
        const UploadStart start = co_await before();
        if (!start.go || aborted()) {
            co_return false;
        }
        resumeAt = start.resumeAt;
        if (!start.remoteName.isEmpty()) {
            // From here on the file is named as it is on the server; the local one is open.
            name = start.remoteName;
        }
    }

    const bool typeSet = co_await data_.SetImageType();
    if (!typeSet || s.CancelRequested) {
        co_return false;
    }
    const bool opened = co_await data_.OpenPassive();
    if (!opened) {
        co_return false;
    }
    if (s.CancelRequested) {
        data_.FinishTransfer();
        co_return false;
    }

    // The remote file takes the local file's name, or the one the user gave it.
    const RemoteName target = RemoteName::FromText(name);
    QByteArray command = "STOR " + target.bytes();
    if (resumeAt > 0) {
        // REST stands right before the transfer command; a server that refuses it appends to
        // what it holds, which is resumeAt bytes (SIZE said so).
        const QString rest = QStringLiteral("REST %1").arg(resumeAt);
        const WaitResult restAnswer = co_await control_.Exchange(rest, {PendingMore});
        if (restAnswer == WaitResult::Aborted) {
            co_return false;
        }
        if (!s.Reply.hasCode(PendingMore)) {
            command = "APPE " + target.bytes();
        }
        startAt_ = resumeAt;
    }

    // A resumed upload counts the rest it moves.
    progress_.StartTransfer(QFileInfo(path).size() - startAt_);
    s.Reply.clear();
    const bool sent = co_await control_.SendCommandBytes(command);
    if (!sent) {
        data_.FinishTransfer();
        co_return false;
    }
    // A server whose data connection is already open answers 125 instead of 150.
    const WaitResult opening = co_await control_.WaitForReply({Opening, AlreadyOpen});
    if (opening == WaitResult::Aborted) {
        co_return false;
    }
    if (s.CancelRequested) {
        co_await reportCancelled(name, s.DataSocket);
        co_return false;
    }
    if (!s.Reply.hasAny({Opening, AlreadyOpen})) {
        data_.FinishTransfer();
        reportFailure(name, SilentServer(s));
        co_return false;
    }
    // Not a byte goes out before the data connection is encrypted with the right certificate.
    data_.StartProtection();
    const bool secured = co_await data_.AwaitProtection();
    if (!secured) {
        if (aborted()) {
            co_return false;
        }
        if (s.CancelRequested) {
            co_await reportCancelled(name, s.DataSocket);
            co_return false;
        }
        const bool settled = co_await dropAndSettle(generation);
        if (!settled) {
            co_return false;
        }
        reportFailure(name, QStringLiteral("the data connection was never encrypted."));
        co_return false;
    }

    // Replies that come while the data moves (a refusal, a closed connection) end the wait.
    control_.ListenForReplies();

    s.DataState = UploadOpening;
    armWrite();

    const SocketHandle socket = s.DataSocket;
    const WaitResult moved = co_await Until(
        s, [&s] { return s.DataState == DataIdle; },
        [&] {
            return sendFailed_ || net_.PeerClosed(socket) || net_.HasFailed(socket) ||
                   failureNow() || s.CancelRequested;
        });
    source_.close();
    if (moved == WaitResult::Aborted) {
        co_return false;
    }
    if (moved != WaitResult::Done && s.CancelRequested) {
        co_await reportCancelled(name, socket);
        co_return false;
    }
    if (moved != WaitResult::Done) {
        // Dropping the connection (rather than closing it) keeps the server from taking what
        // arrived so far for the whole file.
        const bool settled = co_await dropAndSettle(generation);
        if (!settled) {
            co_return false;
        }
        if (sendFailed_) {
            view_.ShowMessage(sendFailure_);
        } else if (moved == WaitResult::TimedOut) {
            // The server stopped taking data: nothing broke, nothing moved.
            reportFailure(name, SilentServer(s));
        } else {
            reportFailure(name, QStringLiteral("the data connection broke off."));
        }
        co_return false;
    }

    // Everything queued reaches the server before the close tells it the file is complete. On a
    // slow link that drain can take long after the last block was read: each step of it counts
    // as activity, so only a server that stops taking data runs out the wait.
    const bool drained = co_await drainToServer(socket);
    if (!drained) {
        if (aborted()) {
            co_return false;
        }
        if (s.CancelRequested) {
            co_await reportCancelled(name, socket);
            co_return false;
        }
        const bool settled = co_await dropAndSettle(generation);
        if (!settled) {
            co_return false;
        }
        reportFailure(name, SilentServer(s));
        co_return false;
    }
    data_.CloseDataSocket(s.DataSocket);

    const bool stored = co_await awaitFinalReply();
    if (aborted()) {
        co_return false;
    }
    if (!stored) {
        reportFailure(name, SilentServer(s));
        co_return false;
    }
    co_return co_await checkStoredSize(name, resumeAt > 0);
}

QCoro::Task<bool> Upload::checkStoredSize(QString name, bool resumed) {
    ConnectionState& s = s_;
    if (s.SizeUnknown && !resumed) {
        co_return true;
    }
    const int generation = s.SessionGeneration;
    const qint64 held = co_await remoteSize(name);
    if (s.Quitting || s.SessionGeneration != generation) {
        co_return false;
    }
    if (held >= 0) {
        if (held != readSoFar_) {
            view_.ShowMessage(
                QStringLiteral("Transfer of %1 failed: the server holds %2 bytes of its %3.")
                    .arg(VisibleName(name))
                    .arg(held)
                    .arg(readSoFar_));
            co_return false;
        }
        co_return true;
    }
    const QByteArray refusal = s.Reply.failureLine();
    if (!s.Reply.hasCode(FileStatus) && refusal.isEmpty()) {
        // No answer at all: whether the server holds the file whole cannot be told.
        reportFailure(name, QStringLiteral("the server stopped answering."));
        co_return false;
    }
    const int code = refusal.left(3).toInt();
    if (code == Unrecognized || code == NotImplemented) {
        // A server that does not know SIZE is not asked again in this session.
        s.SizeUnknown = true;
    }
    if (resumed) {
        // A resumed file is whole only when the server says it holds every byte.
        reportFailure(name, QStringLiteral("the server does not say its size."));
        co_return false;
    }
    // Any other refusal (a file the server will not size) leaves the upload as the 226 said.
    co_return true;
}

QCoro::Task<qint64> Upload::remoteSize(QString name) {
    const WaitResult r =
        co_await control_.ExchangeBytes("SIZE " + RemoteName::FromText(name).bytes(), {FileStatus});
    if (r == WaitResult::Aborted || !s_.Reply.hasCode(FileStatus)) {
        co_return -1;
    }
    bool ok = false;
    const qint64 n = s_.Reply.lineWithCode(FileStatus).mid(4).trimmed().toLongLong(&ok);
    co_return ok ? n : -1;
}

qint64 Upload::BytesReached(SocketHandle socket) const {
    // What reached the server's side of the connection: handed to the socket and acknowledged.
    const qint64 handed = readSoFar_ - (blockLength_ - blockSent_);
    return socket == NoSocket ? startAt_ : std::max(startAt_, handed - net_.Unacknowledged(socket));
}

QCoro::Task<> Upload::reportCancelled(QString name, SocketHandle socket) {
    const qint64 reached = BytesReached(socket);
    const qint64 total = QFileInfo(sourcePath_).size();
    source_.close();
    const bool inStep = co_await data_.AbortTransfer();
    if (!inStep) {
        co_return;
    }
    qint64 held = -1;
    if (!s_.SizeUnknown) {
        held = co_await remoteSize(name);
    }
    if (s_.Quitting || s_.ControlClosed) {
        co_return;
    }
    const QLocale locale;
    view_.ShowMessage(
        held >= 0 ? QStringLiteral("Upload of %1 cancelled: the server holds %2 of its %3 bytes.")
                        .arg(VisibleName(name), locale.toString(held), locale.toString(total))
                  : QStringLiteral("Upload of %1 cancelled: about %2 of its %3 bytes reached "
                                   "the server.")
                        .arg(VisibleName(name), locale.toString(reached), locale.toString(total)));
}

QCoro::Task<bool> Upload::drainToServer(SocketHandle socket) {
    ConnectionState& s = s_;
    // What the system still holds for the connection shrinks without an event to tell: it is
    // looked at every tenth of a second, and every step counts as activity.
    qint64 left = net_.Unacknowledged(socket);
    const WaitResult r = co_await Until(
        s,
        [&] {
            const qint64 now = net_.Unacknowledged(socket);
            if (now < left) {
                s.NoteActivity();
            }
            left = now;
            if (now > 0) {
                WakeHub::Program().LookWithin(100);
            }
            return now == 0;
        },
        [&] { return net_.PeerClosed(socket) || net_.HasFailed(socket) || failureNow(); });
    co_return r == WaitResult::Done;
}

QCoro::Task<bool> Upload::awaitFinalReply() {
    control_.ListenForReplies();
    const WaitResult r = co_await control_.WaitForReply({TransferDone, FileActionDone});
    co_return r == WaitResult::Done;
}

QCoro::Task<bool> Upload::dropAndSettle(int generation) {
    data_.FinishTransfer();
    (void)co_await awaitFinalReply();
    co_return !s_.Quitting && s_.SessionGeneration == generation;
}

bool Upload::failureNow() const {
    return s_.Reply.hasFailureReply() || s_.Reply.unending() || s_.ControlClosed;
}

void Upload::reportFailure(const QString& name, const QString& otherwise) {
    // The wait's own outcome is told by the reason the caller gives.
    view_.ShowMessage(data_.FailureText(name, WaitResult::Failed, otherwise));
}

void Upload::armWrite() {
    net_.AsyncSelect(s_.DataSocket, &PortOutData, NotifyKind::Plain, FD_WRITE);
}

void Upload::failSending(const QString& message) {
    sendFailed_ = true;
    sendFailure_ = message;
}

bool Upload::sendRestOfBlock() {
    ConnectionState& s = s_;
    while (blockSent_ < blockLength_) {
        const qint64 n =
            net_.Send(s.DataSocket, block_.get() + blockSent_, blockLength_ - blockSent_);
        if (n <= 0) {
            return false;
        }
        blockSent_ += n;
        // Sending is progress too: a long upload is not a silent server.
        s.NoteActivity();
    }
    return true;
}

void Upload::UploadNotify() {
    ConnectionState& s = s_;
    if (sendFailed_) {
        return;
    }
    switch (s.DataState) {
        case UploadOpening:
            source_.setFileName(sourcePath_);
            if (!source_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                failSending(QStringLiteral("Cannot read the local file ") +
                            VisibleName(sourcePath_));
                return;
            }
            sourceLength_ = source_.size();
            readSoFar_ = 0;
            if (startAt_ > 0) {
                if (startAt_ > sourceLength_ || !source_.seek(startAt_)) {
                    failSending(QStringLiteral("Cannot read the local file ") +
                                VisibleName(sourcePath_));
                    return;
                }
                readSoFar_ = startAt_;
            }
            if (!block_) {
                block_ = std::make_unique<char[]>(UploadBlockSize);
            }
            s.DataState = UploadSending;
            [[fallthrough]];
        case UploadSending: {
            // A block that the socket took only in part goes out whole before the next is read.
            if (!sendRestOfBlock()) {
                armWrite();
                return;
            }
            const qint64 remaining = sourceLength_ - readSoFar_;
            const qint64 want = remaining >= UploadBlockSize ? UploadBlockSize : remaining;
            const qint64 n = want > 0 ? source_.read(block_.get(), want) : 0;
            if (n != want) {
                failSending(QStringLiteral("Cannot read the local file ") +
                            VisibleName(sourcePath_));
                return;
            }
            readSoFar_ += n;
            blockLength_ = n;
            blockSent_ = 0;
            if (want < UploadBlockSize) {
                s.DataState = UploadLastBlock;
            }
            if (BlockRead) {
                BlockRead(readSoFar_, sourceLength_, n);
            }
            // A resumed upload shows the rest it moves.
            progress_.UpdateTransferProgress(readSoFar_ - startAt_, sourceLength_ - startAt_);
            (void)sendRestOfBlock();
            armWrite();
            break;
        }
        case UploadLastBlock:
            if (!sendRestOfBlock()) {
                armWrite();
                return;
            }
            source_.close();
            s.DataState = DataIdle;
            break;
        default:
            break;
    }
}

}  // namespace kesto
