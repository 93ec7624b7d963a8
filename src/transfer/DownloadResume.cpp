#include "transfer/DownloadResume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/ReplyCodes.h"
#include "session/Session.h"
#include "transfer/DataConnection.h"
#include "transfer/Download.h"
#include "transfer/LocalName.h"

namespace kesto {

DownloadResume::DownloadResume(Session& session, ControlConnection& control, DataConnection& data,
                               EngineView& view)
    : s_(session), control_(control), data_(data), view_(view) {}

QString DownloadResume::site() const {
    return s_.SiteUser + QLatin1Char('@') + s_.SiteHost;
}

QString DownloadResume::askFileStatus(const QByteArray& verb, const QByteArray& name) {
    if (control_.ExchangeBytes(verb + ' ' + name, {ReplyCode::FileStatus}) != WaitResult::Done) {
        return QString();
    }
    return QString::fromUtf8(s_.Reply.lineWithCode(ReplyCode::FileStatus).mid(4)).trimmed();
}

DownloadResume::Plan DownloadResume::Prepare(const ListingEntry& file, const QString& folder,
                                             const QString& localName) {
    Plan plan;
    plan.partial = PartialFilePath(folder, localName);
    plan.note = {site(), s_.CurrentRemotePath, file.name, file.size, QString()};
    plan.remoteName = file.nameBytes();
    if (plan.partial.isEmpty()) {
        return plan;
    }
    const QFileInfo info(plan.partial);
    if (!info.exists() && !info.isSymLink()) {
        return plan;
    }
    const std::optional<PartialNote> note = ReadPartialNote(PartialNotePath(plan.partial));
    const qint64 have = info.size();
    // A partial file is never one of the work files, not even through a hard link: a resume
    // appends to it.
    if (info.isSymLink() || !info.isFile() || IsWorkFile(folder, info.fileName()) || !note ||
        note->site != plan.note.site || note->directory != plan.note.directory ||
        note->name != file.name || have <= 0 || have >= note->size) {
        // Not this file's, or nothing left to fetch: it goes, and the download starts over.
        RemovePartial(plan.partial);
        return plan;
    }

    const int generation = s_.SessionGeneration;
    auto gone = [&] { return s_.Quitting || s_.SessionGeneration != generation; };
    // SIZE counts bytes only in image type on some servers.
    if (!data_.SetType(QStringLiteral("TYPE I"),
                       QStringLiteral("Error changing Type to BINARY?"))) {
        plan.stop = true;
        return plan;
    }
    plan.typeSet = true;
    bool known = false;
    const qint64 size = askFileStatus("SIZE", plan.remoteName).toLongLong(&known);
    if (gone() || s_.CancelRequested) {
        plan.stop = true;
        return plan;
    }
    const QString modified = known ? askFileStatus("MDTM", plan.remoteName) : QString();
    if (gone() || s_.CancelRequested) {
        plan.stop = true;
        return plan;
    }
    const bool unchanged =
        known && size == note->size &&
        (note->modified.isEmpty() || modified.isEmpty() || note->modified == modified);
    if (!unchanged) {
        RemovePartial(plan.partial);
        return plan;
    }
    const QLocale locale;
    const bool resume = view_.AskYesNo(
        QStringLiteral("A download of %1 stopped after %2 of its %3 bytes. Resume it?")
            .arg(VisibleName(file.name), locale.toString(have), locale.toString(size)));
    if (gone() || s_.CancelRequested) {
        plan.stop = true;
        return plan;
    }
    if (!resume) {
        RemovePartial(plan.partial);
        return plan;
    }
    plan.offset = have;
    plan.note = *note;
    if (plan.note.modified.isEmpty()) {
        plan.note.modified = modified;
    }
    return plan;
}

void DownloadResume::Keep(const Plan& plan, const ReceiveResult& received) {
    const QString& receiveFile = s_.DataFileName;
    if (plan.partial.isEmpty() || received.received <= 0 || s_.Quitting) {
        QFile::remove(receiveFile);
        return;
    }
    PartialNote note = plan.note;
    QString error;
    bool kept = false;
    if (plan.offset > 0 && received.restarted) {
        kept = AppendFile(receiveFile, plan.partial, error);
        QFile::remove(receiveFile);
    } else {
        // What came is the file's beginning: it replaces any older partial file.
        kept = MoveIntoPlace(receiveFile, plan.partial, error);
        if (!kept) {
            QFile::remove(receiveFile);
        }
    }
    // The server's time for the file, asked only while the session is in step: after a cancel,
    // or when the transfer ended with a reply of its own.
    const bool inStep =
        received.outcome == ReceiveResult::Cancelled ||
        (received.outcome == ReceiveResult::Failed && received.wait != WaitResult::TimedOut &&
         !s_.ControlClosed && !s_.Reply.overflowed());
    if (kept && note.modified.isEmpty() && inStep) {
        note.modified = askFileStatus("MDTM", plan.remoteName);
    }
    if (!kept || !WritePartialNote(PartialNotePath(plan.partial), note)) {
        RemovePartial(plan.partial);
    }
}

bool DownloadResume::Complete(const Plan& plan, const ReceiveResult& received, QString& source,
                              QString& error) {
    source = s_.DataFileName;
    if (plan.offset > 0 && received.restarted) {
        const bool appended = AppendFile(s_.DataFileName, plan.partial, error);
        QFile::remove(s_.DataFileName);
        if (!appended) {
            RemovePartial(plan.partial);
            return false;
        }
        source = plan.partial;
        QFile::remove(PartialNotePath(plan.partial));
        return true;
    }
    // A whole file came (or the server would not restart): an older partial file is of no use.
    RemovePartial(plan.partial);
    return true;
}

}  // namespace kesto
