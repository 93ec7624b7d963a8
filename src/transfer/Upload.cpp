#include "transfer/Upload.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/ReplyCodes.h"
#include "transfer/DataConnection.h"
#include "transfer/LocalName.h"
#include "transfer/Progress.h"

namespace kesto {

using namespace ReplyCode;

Upload::Upload(Session& session, SocketLayer& net, ControlConnection& control, DataConnection& data,
               Progress& progress, EngineView& view)
    : PortOutData(QStringLiteral("PortOutData")),
      s_(session),
      net_(net),
      control_(control),
      data_(data),
      progress_(progress),
      view_(view) {
    PortOutData.plain = [this](SocketHandle) { UploadNotify(); };
}

bool Upload::UploadFile(const QString& name, const QString& localPath,
                        const std::function<bool()>& mayReplace) {
    Session& s = s_;
    const int generation = s.SessionGeneration;
    auto aborted = [&] { return s.Quitting || s.SessionGeneration != generation; };

    // A work file would be sent while KESTO itself writes it (the receive file empties at the
    // data connection, the trace fills with the upload's own replies): refused before anything
    // is sent.
    if (IsWorkFile(localPath, name)) {
        view_.ShowMessage(WorkFileRefusal(name));
        return false;
    }
    // A file that cannot be read is reported before anything is sent, so the server never
    // receives a cut or empty file in its place.
    const QString path = QDir(localPath).filePath(name);
    {
        QFile probe(path);
        if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly)) {
            view_.ShowMessage(QStringLiteral("Cannot read the local file ") + VisibleName(path));
            return false;
        }
    }
    // Asked only about a file that could be sent.
    if (mayReplace && !mayReplace()) {
        return false;
    }

    if (!data_.SetType(QStringLiteral("TYPE I"),
                       QStringLiteral("Error changing Type to BINARY?"))) {
        return false;
    }
    if (!data_.OpenPassive()) {
        return false;
    }

    sourcePath_ = path;
    progress_.StartTransfer(QFileInfo(path).size());
    s.Reply.clear();
    if (!control_.SendCommand(QStringLiteral("STOR ") + name)) {
        data_.FinishTransfer();
        return false;
    }
    // A server whose data connection is already open answers 125 instead of 150.
    if (control_.WaitForReply({Opening, AlreadyOpen}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasAny({Opening, AlreadyOpen})) {
        data_.FinishTransfer();
        reportFailure(name, SilentServer(s));
        return false;
    }
    // Not a byte goes out before the data connection is encrypted with the right certificate.
    data_.StartProtection();
    if (!data_.AwaitProtection()) {
        if (aborted()) {
            return false;
        }
        data_.FinishTransfer();
        (void)awaitFinalReply();
        if (aborted()) {
            return false;
        }
        reportFailure(name, QStringLiteral("the data connection was never encrypted."));
        return false;
    }

    // Replies that come while the data moves (a refusal, a closed connection) end the wait.
    control_.ListenForReplies();

    source_.close();
    sourceLength_ = 0;
    readSoFar_ = 0;
    blockLength_ = 0;
    blockSent_ = 0;
    sendFailed_ = false;
    sendFailure_.clear();
    s.DataState = UploadOpening;
    armWrite();

    const SocketHandle socket = s.DataSocket;
    const WaitResult sent = WaitUntil(
        s, [&s] { return s.DataState == DataIdle; },
        [&] {
            return sendFailed_ || net_.PeerClosed(socket) || net_.HasFailed(socket) || failureNow();
        });
    source_.close();
    if (sent == WaitResult::Aborted) {
        return false;
    }
    if (sent != WaitResult::Done) {
        // Dropping the connection (rather than closing it) keeps the server from taking what
        // arrived so far for the whole file.
        data_.FinishTransfer();
        (void)awaitFinalReply();
        if (aborted()) {
            return false;
        }
        if (sendFailed_) {
            view_.ShowMessage(sendFailure_);
        } else if (sent == WaitResult::TimedOut) {
            // The server stopped taking data: nothing broke, nothing moved.
            reportFailure(name, SilentServer(s));
        } else {
            reportFailure(name, QStringLiteral("the data connection broke off."));
        }
        return false;
    }

    // Everything queued reaches the server before the close tells it the file is complete. On a
    // slow link that drain can take long after the last block was read: each step of it counts
    // as activity, so only a server that stops taking data runs out the wait.
    if (!drainToServer(socket)) {
        if (aborted()) {
            return false;
        }
        data_.FinishTransfer();
        (void)awaitFinalReply();
        if (aborted()) {
            return false;
        }
        reportFailure(name, SilentServer(s));
        return false;
    }
    data_.CloseDataSocket(s.DataSocket);

    const bool stored = awaitFinalReply();
    if (aborted()) {
        return false;
    }
    if (!stored) {
        reportFailure(name, SilentServer(s));
        return false;
    }
    return checkStoredSize(name);
}

bool Upload::checkStoredSize(const QString& name) {
    Session& s = s_;
    if (s.SizeUnknown) {
        return true;
    }
    const int generation = s.SessionGeneration;
    const WaitResult r = control_.Exchange(QStringLiteral("SIZE ") + name, {FileStatus});
    if (r == WaitResult::Aborted || s.Quitting || s.SessionGeneration != generation) {
        return false;
    }
    if (s.Reply.hasCode(FileStatus)) {
        bool number = false;
        const qint64 held = s.Reply.lineWithCode(FileStatus).mid(4).trimmed().toLongLong(&number);
        if (number && held != readSoFar_) {
            view_.ShowMessage(
                QStringLiteral("Transfer of %1 failed: the server holds %2 bytes of its %3.")
                    .arg(VisibleName(name))
                    .arg(held)
                    .arg(readSoFar_));
            return false;
        }
        return true;
    }
    const QByteArray refusal = s.Reply.failureLine();
    if (refusal.isEmpty()) {
        // No answer at all: whether the server holds the file whole cannot be told.
        reportFailure(name, QStringLiteral("the server stopped answering."));
        return false;
    }
    const int code = refusal.left(3).toInt();
    if (code == Unrecognized || code == NotImplemented) {
        // A server that does not know SIZE is not asked again in this session.
        s.SizeUnknown = true;
    }
    // Any other refusal (a file the server will not size) leaves the upload as the 226 said.
    return true;
}

bool Upload::drainToServer(SocketHandle socket) {
    Session& s = s_;
    qint64 left = net_.Unacknowledged(socket);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = net_.Unacknowledged(socket);
        if (now < left) {
            s.NoteActivity();
        }
        left = now;
    });
    watch.start(100);
    const WaitResult r = WaitUntil(
        s, [&] { return net_.Unacknowledged(socket) == 0; },
        [&] { return net_.PeerClosed(socket) || net_.HasFailed(socket) || failureNow(); });
    return r == WaitResult::Done;
}

bool Upload::awaitFinalReply() {
    control_.ListenForReplies();
    const WaitResult r = control_.WaitForReply({TransferDone, FileActionDone});
    return r == WaitResult::Done;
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
    Session& s = s_;
    while (blockSent_ < blockLength_) {
        const qint64 n = net_.Send(s.DataSocket, block_ + blockSent_, blockLength_ - blockSent_);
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
    Session& s = s_;
    if (sendFailed_) {
        return;
    }
    switch (s.DataState) {
        case UploadOpening:
            source_.setFileName(sourcePath_);
            if (!source_.open(QIODevice::ReadOnly)) {
                failSending(QStringLiteral("Cannot read the local file ") +
                            VisibleName(sourcePath_));
                return;
            }
            sourceLength_ = source_.size();
            readSoFar_ = 0;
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
            const qint64 n = want > 0 ? source_.read(block_, want) : 0;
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
            progress_.UpdateTransferProgress(readSoFar_, sourceLength_);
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
