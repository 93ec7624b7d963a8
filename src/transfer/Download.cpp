#include "transfer/Download.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session/Engine.h"
#include "transfer/LocalName.h"

namespace kesto {

namespace {

const QByteArray kTypeSet("200 ");
const QByteArray kTransferDone("226 ");

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

bool MoveIntoPlace(const QString& from, const QString& to, QString& error) {
    // rename(2) replaces an existing target in one step; QFile::rename never replaces one and,
    // across file systems, copies straight into the target.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        error = SystemError();
        return false;
    }
    // Another file system: the copy is made whole beside the target first.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    const QFileInfo target(to);
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!part.open()) {
        error = part.errorString();
        return false;
    }
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            error = in.errorString();
            return false;
        }
        if (n == 0) {
            break;
        }
        if (part.write(block.constData(), n) != n) {
            error = part.errorString();
            return false;
        }
    }
    if (!part.flush()) {
        error = part.errorString();
        return false;
    }
    // The permissions a file made here would have had, not the private ones of a temporary file.
    part.setPermissions(in.permissions());
    if (std::rename(QFile::encodeName(part.fileName()).constData(),
                    QFile::encodeName(to).constData()) != 0) {
        error = SystemError();
        return false;
    }
    part.setAutoRemove(false);
    in.remove();
    return true;
}

Download::Download(Engine& engine) : e_(engine) {}

bool Download::mayWrite(const QString& name, const QString& target, bool& replace) {
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    if (info.isDir()) {
        e_.ShowMessage(QStringLiteral("%1 cannot be stored: %2 is a folder.")
                           .arg(name, QDir::toNativeSeparators(target)));
        return false;
    }
    if (replace) {
        return true;
    }
    replace = e_.AskYesNo(QStringLiteral("%1 already exists in %2. Replace it?")
                              .arg(info.fileName(), QDir::toNativeSeparators(info.path())));
    return replace;
}

void Download::reportFailure(const QString& name, WaitResult result) {
    const Session& s = e_.session;
    const QString refusal = QString::fromUtf8(FailureReplyLine(s.Reply.text(), FailurePick::Last));
    QString why;
    if (!refusal.isEmpty()) {
        why = refusal;
    } else if (s.ControlClosed) {
        why = QStringLiteral("the server closed the connection.");
    } else if (result == WaitResult::TimedOut) {
        why = QStringLiteral("the server stopped answering.");
    } else {
        why = QStringLiteral("the data did not arrive whole.");
    }
    e_.ShowMessage(QStringLiteral("Transfer of %1 failed: %2").arg(name, why));
}

bool Download::DownloadFile(const QString& name) {
    Session& s = e_.session;
    const std::optional<QString> local = LocalNameFor(name);
    if (!local) {
        e_.ShowMessage(
            QStringLiteral("%1 cannot be stored: it is no file name inside the local folder.")
                .arg(name));
        return false;
    }
    const QString target = LocalTargetPath(e_.ui.LocalPath, *local);
    bool replace = false;
    if (!mayWrite(name, target, replace)) {
        return false;
    }

    e_.ui.FileNameTransferring->setText(name);
    if (e_.control.Exchange(QStringLiteral("TYPE I"), {kTypeSet}) == WaitResult::Aborted) {
        return false;
    }
    // A late reply to an earlier command may stand ahead of the "200 " line.
    if (s.Reply.text().left(3).toInt() == 550 || !s.Reply.hasCode(kTypeSet)) {
        e_.ShowMessage(QStringLiteral("Error changing Type to BINARY?"));
        return false;
    }
    if (!e_.data.OpenPassive()) {
        return false;
    }
    if (!e_.data.PrepareReceive()) {
        e_.data.FinishTransfer();
        return false;
    }
    const int generation = s.SessionGeneration;
    PumpOnce();
    if (s.SessionGeneration != generation || s.Quitting) {
        return false;
    }

    s.TransferStart = QDateTime::currentDateTime();
    if (!e_.control.SendCommand(QStringLiteral("RETR ") + name)) {
        e_.data.FinishTransfer();
        return false;
    }
    const WaitResult received = e_.data.WaitReceiveEnd(kTransferDone);
    // Every data socket is closed after its transfer, whatever became of it.
    e_.data.FinishTransfer();
    if (received == WaitResult::Aborted) {
        return false;
    }
    // In image type the listed size is the file's byte count. A confirmed transfer that brought
    // fewer bytes was cut (a reset data connection reads like its orderly end), so it must not
    // replace anything; more bytes only mean the file grew since it was listed.
    const bool whole = e_.data.Received() >= s.ExpectedSize;
    if (received != WaitResult::Done || !whole) {
        // What arrived stays out of the local folder.
        QFile::remove(s.DataFileName);
        reportFailure(name, received);
        e_.ui.FileNameTransferring->setText(QString());
        return false;
    }

    // The local folder may have changed during the transfer.
    bool placed = mayWrite(name, target, replace);
    if (placed) {
        QString error;
        placed = MoveIntoPlace(s.DataFileName, target, error);
        if (!placed) {
            e_.ShowMessage(QStringLiteral("%1 cannot be stored in %2: %3")
                               .arg(name, QDir::toNativeSeparators(e_.ui.LocalPath), error));
        }
    }
    if (!placed) {
        QFile::remove(s.DataFileName);
    }
    PumpOnce();
    e_.ui.FileNameTransferring->setText(QString());
    return placed;
}

}  // namespace kesto
