#include "ftp/Download.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/EngineView.h"
#include "core/PartialFile.h"
#include "core/Questions.h"
#include "core/Waits.h"
#include "ftp/ConnectionState.h"
#include "ftp/DataConnection.h"
#include "remote/LocalTarget.h"
#include "rules/LocalName.h"
#include "rules/RemoteName.h"

namespace kesto {

namespace {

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
    if (!CopyRest(in, part, error)) {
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

Download::Download(ConnectionState& session, ControlConnection& control, DataConnection& data,
                   EngineView& view)
    : s_(session), data_(data), view_(view), resume_(session, control, data, view) {}

QCoro::Task<ExistingFileDecision> Download::decide(QString name, QString localPath,
                                                   QString localName, bool there,
                                                   DownloadResume::Plan plan,
                                                   ExistingFiles& existing) {
    // Made before the co_await: GCC 12 gets some of its temporaries wrong (Waits.h).
    const QString resumeText = DownloadResume::ResumeText(plan, name, there);
    const ExistingFileDecision decision = co_await DecideExistingLocal(
        existing, localPath, localName, there, resumeText, plan.have > 0);
    co_return decision;
}

QCoro::Task<bool> Download::DownloadFile(ListingEntry file, QString localPath, QString remoteFolder,
                                         ExistingFiles* existing) {
    const QString& name = file.name;
    // Refused before RETR: a name the local file system cannot hold, or that could pass for
    // another, is never fetched.
    const std::optional<QString> local = DownloadNameFor(view_, name, localPath);
    if (!local) {
        co_return false;
    }
    ExistingFiles single(s_, view_);
    ExistingFiles& answers = existing ? *existing : single;
    QString localName = *local;
    QString target = LocalTargetPath(localPath, localName);
    if (RefusedFolder(view_, name, target)) {
        co_return false;
    }

    const QString listedIn = remoteFolder.isEmpty() ? s_.CurrentRemotePath : remoteFolder;
    DownloadResume::Plan plan = co_await resume_.Look(file, localPath, localName, listedIn);
    if (plan.stop) {
        co_return false;
    }
    auto ended = [&] {
        return s_.Quitting || s_.SessionGeneration != plan.generation || s_.CancelRequested;
    };
    // The user agreed that what stands at the target goes.
    bool replace = false;
    bool resume = false;
    bool renamed = false;
    const bool there = LocalExists(target);
    if (there || plan.have > 0) {
        const ExistingFileDecision d =
            co_await decide(name, localPath, localName, there, plan, answers);
        if (ended()) {
            co_return false;
        }
        switch (d.action) {
            case ExistingAction::Skip:
                co_return false;
            case ExistingAction::Resume:
                resume = true;
                replace = true;
                break;
            case ExistingAction::Overwrite:
                replace = true;
                break;
            case ExistingAction::Rename:
                renamed = true;
                localName = d.newName;
                target = LocalTargetPath(localPath, localName);
                break;
        }
    }
    view_.ShowTransferName(VisibleName(name));
    co_await resume_.Settle(plan, resume);
    if (renamed) {
        // A cut download under the new name leaves a partial file of its own.
        plan.partial = PartialFilePath(localPath, localName);
    }
    if (plan.stop || ended()) {
        co_return false;
    }

    // A size SIZE gave just now is newer than the listing's.
    ReceiveRequest request{plan.typeSet ? QString() : DataConnection::ImageType(),
                           DataConnection::ImageTypeRefused(),
                           "RETR " + NameOf(file).bytes(),
                           plan.size >= 0 ? plan.size : file.size,
                           true,
                           plan.offset,
                           {}};
    const ReceiveResult received = co_await data_.Receive(std::move(request));
    if (received.outcome == ReceiveResult::NotStarted) {
        co_return false;
    }
    if (received.outcome == ReceiveResult::Aborted ||
        received.outcome == ReceiveResult::Cancelled) {
        // Nothing to say; what arrived waits in the partial file.
        co_await resume_.Keep(plan, received);
        co_return false;
    }
    if (received.outcome == ReceiveResult::Failed) {
        // What arrived stays out of the local folder, in the partial file; nothing of a data
        // connection that was not the server's own is kept.
        const QString failure = data_.FailureText(name, received.wait,
                                                  QStringLiteral("the data did not arrive whole."));
        if (data_.TlsFailure().isEmpty()) {
            co_await resume_.Keep(plan, received);
        } else {
            QFile::remove(s_.DataFileName);
        }
        view_.ShowMessage(failure);
        view_.ShowTransferName(QString());
        co_return false;
    }

    const QString wrongCount = resume_.CheckCount(plan, received);
    if (!wrongCount.isEmpty()) {
        view_.ShowMessage(
            QStringLiteral("Transfer of %1 failed: %2").arg(VisibleName(name), wrongCount));
        view_.ShowTransferName(QString());
        co_return false;
    }
    // The local folder may have changed during the transfer.
    QString source;
    QString error;
    bool placed = resume_.Complete(plan, received, source, error);
    if (!placed) {
        view_.ShowMessage(
            QStringLiteral("%1 cannot be stored in %2: %3")
                .arg(VisibleName(name), VisibleName(QDir::toNativeSeparators(localPath)), error));
    } else {
        // The local folder may have changed meanwhile: a file that came there during the
        // transfer is asked about too.
        if (RefusedFolder(view_, name, target)) {
            placed = false;
        } else if (!replace && LocalExists(target)) {
            const DownloadResume::Plan whole;
            const ExistingFileDecision d =
                co_await decide(name, localPath, localName, true, whole, answers);
            placed = d.action == ExistingAction::Overwrite || d.action == ExistingAction::Rename;
            if (d.action == ExistingAction::Rename) {
                target = LocalTargetPath(localPath, d.newName);
            }
        }
        if (placed) {
            placed = MoveIntoPlace(source, target, error);
            if (!placed) {
                view_.ShowMessage(QStringLiteral("%1 cannot be stored in %2: %3")
                                      .arg(VisibleName(name),
                                           VisibleName(QDir::toNativeSeparators(localPath)),
                                           error));
            }
        }
        if (!placed) {
            QFile::remove(source);
        }
    }
    (void)co_await NextTurn(s_);
    view_.ShowTransferName(QString());
    co_return placed;
}

}  // namespace kesto
