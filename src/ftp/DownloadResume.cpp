#include "ftp/DownloadResume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "core/EngineView.h"
#include "core/Questions.h"
#include "core/WorkFile.h"
#include "ftp/ConnectionState.h"
#include "ftp/ControlConnection.h"
#include "ftp/DataConnection.h"
#include "ftp/Download.h"
#include "remote/RemoteConnection.h"
#include "rules/LocalName.h"
#include "rules/ReplyCodes.h"

namespace kesto {

DownloadResume::DownloadResume(ConnectionState& session, ControlConnection& control,
                               DataConnection& data, EngineView& view)
    : s_(session), control_(control), data_(data), view_(view) {}

QString DownloadResume::site() const {
    return s_.SiteUser + QLatin1Char('@') + s_.SiteHost;
}

QCoro::Task<QString> DownloadResume::askFileStatus(QByteArray verb, RemoteName name) {
    const WaitResult r =
        co_await control_.ExchangeBytes(verb + ' ' + name.bytes(), {ReplyCode::FileStatus});
    if (r != WaitResult::Done) {
        co_return QString();
    }
    co_return QString::fromUtf8(s_.Reply.lineWithCode(ReplyCode::FileStatus).mid(4)).trimmed();
}

bool DownloadResume::stop(Plan& plan, int generation) const {
    plan.stop =
        plan.stop || s_.Quitting || s_.SessionGeneration != generation || s_.CancelRequested;
    return plan.stop;
}

QCoro::Task<> DownloadResume::noteTime(Plan& plan, int generation) {
    // The file's time goes into any partial file this download leaves. It is asked before RETR
    // where the server lists MDTM: once a connection drops there is no asking.
    if (s_.Features.mdtm) {
        plan.note.modified = co_await askFileStatus("MDTM", plan.remoteName);
        (void)stop(plan, generation);
    }
}

QCoro::Task<DownloadResume::Plan> DownloadResume::Look(ListingEntry file, QString folder,
                                                       QString localName, QString remoteFolder) {
    Plan plan;
    plan.partial = PartialFilePath(folder, localName);
    plan.note = {site(), remoteFolder, file.name, file.size, QString()};
    plan.remoteName = NameOf(file);
    plan.generation = s_.SessionGeneration;
    if (plan.partial.isEmpty()) {
        co_return plan;
    }
    const int generation = plan.generation;
    auto stopped = [&] { return stop(plan, generation); };
    const QFileInfo info(plan.partial);
    if (!info.exists() && !info.isSymLink()) {
        plan.timeOwed = true;
        co_return plan;
    }
    plan.partialFound = true;
    const std::optional<KeptPartial> partial = ReadPartial(plan.partial);
    // A partial file is never one of the work files, not even through a hard link: a resume
    // appends to it.
    if (!partial || IsWorkFile(folder, info.fileName()) || partial->note.site != plan.note.site ||
        partial->note.directory != remoteFolder || partial->note.name != file.name ||
        partial->bytes <= 0 || partial->bytes >= partial->note.size) {
        // Not this file's, or nothing left to fetch: it goes, and the download starts over.
        plan.stale = true;
        plan.timeOwed = true;
        co_return plan;
    }
    const PartialNote& note = partial->note;
    const qint64 have = partial->bytes;

    // SIZE counts bytes only in image type on some servers.
    const bool typeSet = co_await data_.SetImageType();
    if (!typeSet) {
        plan.stop = true;
        co_return plan;
    }
    plan.typeSet = true;
    bool known = false;
    const QString sizeText = co_await askFileStatus("SIZE", plan.remoteName);
    const qint64 size = sizeText.toLongLong(&known);
    known = known && size >= 0;
    if (stopped()) {
        co_return plan;
    }
    if (known) {
        plan.size = size;
        plan.note.size = size;
    }
    QString modified;
    if (known) {
        modified = co_await askFileStatus("MDTM", plan.remoteName);
    }
    if (stopped()) {
        co_return plan;
    }
    plan.note.modified = modified;
    const bool timesCompared = !note.modified.isEmpty() && !modified.isEmpty();
    const bool unchanged =
        known && size == note.size && (!timesCompared || note.modified == modified);
    if (!unchanged) {
        plan.stale = true;
        plan.timeOwed = !known;
        co_return plan;
    }
    plan.have = have;
    plan.timesCompared = timesCompared;
    plan.kept = note;
    co_return plan;
}

QString DownloadResume::ResumeText(const Plan& plan, const QString& name, bool alsoThere) {
    if (plan.have <= 0) {
        return QString();
    }
    const QLocale locale;
    QString text =
        alsoThere
            ? QStringLiteral("A download of it stopped after %1 of its %2 bytes. Resume it?")
                  .arg(locale.toString(plan.have), locale.toString(plan.size))
            : QStringLiteral("A download of %1 stopped after %2 of its %3 bytes. Resume it?")
                  .arg(VisibleName(name), locale.toString(plan.have), locale.toString(plan.size));
    if (!plan.timesCompared) {
        text += QStringLiteral(
            "\nIts time on the server could not be compared with the time it had then, so the "
            "file may have changed since.");
    }
    return text;
}

QCoro::Task<> DownloadResume::Settle(Plan& plan, bool resume) {
    if (resume && plan.have > 0) {
        plan.offset = plan.have;
        const QString modified = plan.note.modified;
        plan.note = plan.kept;
        if (plan.note.modified.isEmpty()) {
            plan.note.modified = modified;
        }
        co_return;
    }
    // Not resumed: what a download of it left goes, and it starts over.
    if (plan.have > 0 || plan.stale) {
        RemovePartial(plan.partial);
    }
    if (plan.timeOwed) {
        co_await noteTime(plan, plan.generation);
    }
}

QCoro::Task<> DownloadResume::Keep(Plan plan, ReceiveResult received) {
    const QString& receiveFile = s_.DataFileName;
    if (plan.partial.isEmpty() || received.received <= 0 || s_.Quitting) {
        QFile::remove(receiveFile);
        co_return;
    }
    PartialNote note = plan.note;
    // A time not asked before RETR is asked now, only while the session is in step: after a
    // cancel, or when the transfer ended with a reply of its own.
    const bool inStep =
        received.outcome == ReceiveResult::Cancelled ||
        (received.outcome == ReceiveResult::Failed && received.wait != WaitResult::TimedOut &&
         !s_.ControlClosed && !s_.Reply.overflowed());
    if (note.modified.isEmpty() && inStep) {
        note.modified = co_await askFileStatus("MDTM", plan.remoteName);
    }
    const QByteArray facts = PartialFacts(note);
    QString error;
    bool kept = false;
    if (plan.offset > 0 && received.restarted) {
        kept = ExtendPartial(plan.partial, plan.offset, receiveFile, facts, error);
    } else {
        // What came is the file's beginning: with its facts it replaces whatever stood under the
        // partial file's name (a link there is replaced, never followed) and a note an earlier
        // version kept beside it.
        RemovePartial(plan.partial);
        QFile file;
        kept = AppendToWorkFile(file, receiveFile) && file.write(facts) == facts.size() &&
               file.flush();
        file.close();
        kept = kept && MoveIntoPlace(receiveFile, plan.partial, error);
    }
    QFile::remove(receiveFile);
    if (!kept) {
        RemovePartial(plan.partial);
    }
}

QString DownloadResume::CheckCount(const Plan& plan, const ReceiveResult& received) {
    if (plan.size < 0) {
        return QString();
    }
    const bool resumed = plan.offset > 0 && received.restarted;
    const qint64 due = resumed ? plan.size - plan.offset : plan.size;
    if (received.received == due) {
        return QString();
    }
    // A server that took the REST and then sent anything but the rest (the whole file from its
    // start, say) would splice the wrong bytes onto the partial file: nothing of it is kept.
    RemovePartial(plan.partial);
    QFile::remove(s_.DataFileName);
    const QLocale locale;
    if (!resumed) {
        return QStringLiteral("the server gave its size as %1 bytes but sent %2.")
            .arg(locale.toString(plan.size), locale.toString(received.received));
    }
    return QStringLiteral(
               "the server was to send the last %1 of its %2 bytes, from byte %3 on, but sent %4: "
               "it did not go on where the download stopped. What had arrived before was "
               "dropped; the next transfer fetches the whole file.")
        .arg(locale.toString(due), locale.toString(plan.size), locale.toString(plan.offset),
             locale.toString(received.received));
}

bool DownloadResume::Complete(const Plan& plan, const ReceiveResult& received, QString& source,
                              QString& error) {
    source = s_.DataFileName;
    if (plan.offset > 0 && received.restarted) {
        bool appended =
            ExtendPartial(plan.partial, plan.offset, s_.DataFileName, QByteArray(), error);
        QFile::remove(s_.DataFileName);
        const qint64 now = QFileInfo(plan.partial).size();
        if (appended && now != plan.size) {
            error =
                QStringLiteral("it holds %1 bytes once the rest is in, where the server gave %2.")
                    .arg(QLocale().toString(now), QLocale().toString(plan.size));
            appended = false;
        }
        if (!appended) {
            RemovePartial(plan.partial);
            return false;
        }
        source = plan.partial;
        return true;
    }
    // A whole file came (or the server would not restart): an older partial file is of no use.
    // Where none stood at the start, there is none to look for.
    if (plan.partialFound) {
        RemovePartial(plan.partial);
    }
    return true;
}

}  // namespace kesto
