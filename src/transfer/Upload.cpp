#include "transfer/Upload.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "session/Engine.h"

namespace kesto {

namespace {
const QByteArray kTypeSet("200 ");
const QByteArray kOpening("150 ");
const QByteArray kAlreadyOpen("125 ");
const QByteArray kTransferDone("226 ");
const QByteArray kFileActionDone("250 ");
}  // namespace

Upload::Upload(Engine& engine) : e_(engine) {}

bool Upload::UploadFile(const QString& name) {
    Session& s = e_.session;
    const int generation = s.SessionGeneration;
    auto aborted = [&] { return s.Quitting || s.SessionGeneration != generation; };

    // A file that cannot be read is reported before anything is sent, so the server never
    // receives a cut or empty file in its place.
    const QString path = QDir(e_.ui.LocalPath).filePath(name);
    {
        QFile probe(path);
        if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly)) {
            e_.ShowMessage(QStringLiteral("Cannot read the local file ") + path);
            return false;
        }
    }

    if (e_.control.Exchange(QStringLiteral("TYPE I"), {kTypeSet}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(kTypeSet)) {
        e_.ShowMessage(QStringLiteral("Error changing Type to BINARY?"));
        return false;
    }
    if (!e_.data.OpenPassive()) {
        return false;
    }

    sourcePath_ = path;
    s.TransferStart = QDateTime::currentDateTime();
    s.Reply.clear();
    if (!e_.control.SendCommand(QStringLiteral("STOR ") + name)) {
        e_.data.FinishTransfer();
        return false;
    }
    // A server whose data connection is already open answers 125 instead of 150.
    if (e_.control.WaitForReply({kOpening, kAlreadyOpen}) == WaitResult::Aborted) {
        return false;
    }
    if (!s.Reply.hasCode(kOpening) && !s.Reply.hasCode(kAlreadyOpen)) {
        e_.data.FinishTransfer();
        reportFailure(name, QStringLiteral("the server stopped answering."));
        return false;
    }

    // Replies that come while the data moves (a refusal, a closed connection) end the wait.
    s.ControlState = ControlReceiving;
    e_.net.AsyncSelect(s.ControlSocket, &e_.PortInComm, NotifyKind::Plain, FD_READ);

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
            return sendFailed_ || e_.net.PeerClosed(socket) || e_.net.HasFailed(socket) ||
                   s.Reply.hasFailureReply() || s.ControlClosed;
        });
    source_.close();
    if (sent == WaitResult::Aborted) {
        return false;
    }
    if (sent != WaitResult::Done) {
        // Dropping the connection (rather than closing it) keeps the server from taking what
        // arrived so far for the whole file.
        e_.data.FinishTransfer();
        (void)awaitFinalReply();
        if (aborted()) {
            return false;
        }
        if (sendFailed_) {
            e_.ShowMessage(sendFailure_);
        } else if (sent == WaitResult::TimedOut) {
            // The server stopped taking data: nothing broke, nothing moved.
            reportFailure(name, QStringLiteral("the server stopped answering."));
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
        e_.data.FinishTransfer();
        (void)awaitFinalReply();
        if (aborted()) {
            return false;
        }
        reportFailure(name, QStringLiteral("the server stopped answering."));
        return false;
    }
    e_.data.CloseDataSocket(s.DataSocket);

    const bool stored = awaitFinalReply();
    if (aborted()) {
        return false;
    }
    if (!stored) {
        reportFailure(name, QStringLiteral("the server stopped answering."));
        return false;
    }
    return true;
}

bool Upload::drainToServer(SocketHandle socket) {
    Session& s = e_.session;
    qint64 left = e_.net.Unacknowledged(socket);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = e_.net.Unacknowledged(socket);
        if (now < left) {
            s.NoteActivity();
        }
        left = now;
    });
    watch.start(100);
    const WaitResult r = WaitUntil(
        s, [&] { return e_.net.Unacknowledged(socket) == 0; },
        [&] {
            return e_.net.PeerClosed(socket) || e_.net.HasFailed(socket) ||
                   s.Reply.hasFailureReply() || s.ControlClosed;
        });
    return r == WaitResult::Done;
}

bool Upload::awaitFinalReply() {
    Session& s = e_.session;
    s.ControlState = ControlReceiving;
    e_.net.AsyncSelect(s.ControlSocket, &e_.PortInComm, NotifyKind::Plain, FD_READ);
    const WaitResult r = e_.control.WaitForReply({kTransferDone, kFileActionDone});
    return r == WaitResult::Done;
}

void Upload::reportFailure(const QString& name, const QString& otherwise) {
    const Session& s = e_.session;
    QString why = QString::fromUtf8(FailureReplyLine(s.Reply.text()));
    if (why.isEmpty()) {
        why = s.ControlClosed ? QStringLiteral("the server closed the connection.") : otherwise;
    }
    e_.ShowMessage(QStringLiteral("Transfer of %1 failed: %2").arg(name, why));
}

void Upload::armWrite() {
    Session& s = e_.session;
    e_.net.AsyncSelect(s.DataSocket, &e_.PortOutData, NotifyKind::Plain, FD_WRITE);
}

void Upload::failSending(const QString& message) {
    sendFailed_ = true;
    sendFailure_ = message;
}

bool Upload::sendRestOfBlock() {
    Session& s = e_.session;
    while (blockSent_ < blockLength_) {
        const qint64 n = e_.net.Send(s.DataSocket, block_ + blockSent_, blockLength_ - blockSent_);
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
    Session& s = e_.session;
    if (sendFailed_) {
        return;
    }
    switch (s.DataState) {
        case UploadOpening:
            source_.setFileName(sourcePath_);
            if (!source_.open(QIODevice::ReadOnly)) {
                failSending(QStringLiteral("Cannot read the local file ") + sourcePath_);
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
                failSending(QStringLiteral("Cannot read the local file ") + sourcePath_);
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
            e_.progress.UpdateTransferProgress(readSoFar_, sourceLength_);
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
