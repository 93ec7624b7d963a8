#include "transfer/FolderTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <optional>

#include "core/Cancel.h"
#include "core/Operations.h"
#include "core/PartialFile.h"
#include "core/Progress.h"
#include "core/Questions.h"
#include "core/Session.h"
#include "core/ViewRelay.h"
#include "remote/RemoteConnection.h"
#include "rules/LocalName.h"
#include "rules/RemoteName.h"
#include "transfer/Batch.h"
#include "transfer/TransferWatch.h"
#include "transfer/UploadQuestion.h"

namespace kesto {

struct FolderTransfer::RemoteFolder {
    QByteArray remotePath;  // as PWD named it, in the server's bytes
    QString localDir;       // where its files go
    QString shownPath;      // its path below the folder chosen, for the summary
    QVector<ListingEntry> files;
};

// What the walk of a remote tree holds, within the bounds of one listing: an endless tree (every
// folder listing more folders) ends the walk instead of filling the memory.
struct FolderTransfer::RemoteWalk {
    QVector<RemoteFolder> folders;
    QSet<QByteArray> seen;  // the folders' paths met so far
    qsizetype entries = 0;  // files and folders held
    qsizetype chars = 0;    // characters of their names and of the folders' paths
    bool full = false;      // a bound was reached: nothing more is read
    // Where the files go as each folder is read, when they move beside the walk.
    FilesBeside* beside = nullptr;
    std::shared_ptr<ExistingFiles> existing;
};

// The place below the starting remote folder is kept as separate names because the upload enters
// them one CWD at a time: for b inside the chosen folder a, steps is {a, b}. files holds the names
// that passed RemoteNameProblem.
struct FolderTransfer::LocalFolder {
    QString localPath;
    QStringList steps;  // its names below the current remote folder, the chosen folder first
    QStringList files;
};

namespace {

QString Joined(const QString& path, const QString& name) {
    return path.isEmpty() ? name : path + QLatin1Char('/') + name;
}

// One line of the summary: where in the tree (shown as every name is shown), and why.
QString Failure(const QString& where, const QString& why) {
    // where is made showable here; why is used as it comes, so callers pass text that is ready to
    // show.
    return VisibleName(where) + QStringLiteral(": ") + why;
}

}  // namespace

FolderTransfer::FolderTransfer(Session& session, RemoteConnection& remote, Progress& progress,
                               ViewRelay& view)
    : s_(session), remote_(remote), c_(remote.State()), progress_(progress), view_(view) {}

bool FolderTransfer::connected() const {
    return remote_.Connected();
}

QCoro::Task<bool> FolderTransfer::back(QByteArray parent, int generation) {
    const WaitResult r = co_await remote_.GoTo(RemoteName::FromServer(std::move(parent)));
    co_return r != WaitResult::Aborted && !stopped(generation);
}

bool FolderTransfer::stopped(int generation) const {
    return c_.Quitting || c_.SessionGeneration != generation || c_.CancelRequested || !connected();
}

// Several messages become one line. The transfer loops call this after each file, so that a
// message is booked to the file that caused it.
QString FolderTransfer::takeMessages() {
    return view_.TakeGathered().join(QStringLiteral(" "));
}

QCoro::Task<bool> FolderTransfer::walkRemote(ListingEntry folder, QByteArray parent,
                                             QString localDir, QString shownPath, int depth,
                                             RemoteWalk& walk, Tally& tally) {
    const int generation = c_.SessionGeneration;
    auto stop = [&] { return stopped(generation); };
    QByteArray here;
    QString why;
    // The folder goes back in the bytes the server listed it in, as every name does.
    const bool entered = co_await remote_.Enter(NameOf(folder), here, why);
    if (!entered) {
        if (stop()) {
            co_return false;
        }
        tally.failures << Failure(shownPath + QLatin1Char('/'), why);
        // The server may have moved before PWD failed.
        co_return co_await back(parent, generation);
    }
    if (walk.seen.contains(here)) {
        // A folder met before (a server that lists links as folders): not read again.
        ++tally.loops;
        co_return co_await back(parent, generation);
    }
    walk.seen.insert(here);
    RemoteListing listing;
    bool cut = false;
    const bool listed = co_await remote_.List(DecodeRemoteName(here).text, listing, cut);
    if (stop()) {
        co_return false;
    }
    if (!listed) {
        const QString gathered = takeMessages();
        tally.failures << Failure(shownPath + QLatin1Char('/'),
                                  gathered.isEmpty() ? remote_.Refusal() : gathered);
        co_return co_await back(parent, generation);
    }
    qsizetype chars = here.size();
    for (const QVector<ListingEntry>* list : {&listing.directories, &listing.files}) {
        for (const ListingEntry& e : *list) {
            chars += e.name.size();
        }
    }
    const qsizetype entries = listing.directories.size() + listing.files.size();
    if (walk.entries + entries > ListingBounds::WalkEntries ||
        walk.chars + chars > ListingBounds::WalkNameChars) {
        // As far as one listing may hold and no further: what was read is transferred.
        walk.full = true;
        const QLocale locale;
        tally.failures << Failure(
            shownPath + QLatin1Char('/'),
            QStringLiteral("the walk stopped here: the tree holds more than %1 entries or %2 "
                           "characters of names, more than one walk reads. This folder and "
                           "those after it were not transferred.")
                .arg(locale.toString(ListingBounds::WalkEntries),
                     locale.toString(ListingBounds::WalkNameChars)));
        co_return co_await back(parent, generation);
    }
    walk.entries += entries;
    walk.chars += chars;
    if (cut) {
        // What the listing held up to its bound is transferred; the rest is missing.
        tally.failures << Failure(shownPath + QLatin1Char('/'),
                                  QStringLiteral("the listing was cut after its first %1 "
                                                 "entries.")
                                      .arg(entries));
    }
    tally.files += listing.files.size();
    if (walk.beside != nullptr) {
        if (!QDir().mkpath(localDir)) {
            tally.failures << Failure(shownPath + QLatin1Char('/'),
                                      QStringLiteral("the local folder %1 cannot be made.")
                                          .arg(VisibleName(QDir::toNativeSeparators(localDir))));
        } else if (!listing.files.isEmpty()) {
            // Made first: GCC 12 gets a braced temporary of a co_await expression wrong.
            FilesBeside::Folder found{here, localDir, shownPath, listing.files};
            co_await walk.beside->Add(std::move(found), walk.existing);
            if (stop()) {
                co_return false;
            }
        }
    } else {
        walk.folders.append({here, localDir, shownPath, listing.files});
    }
    for (const ListingEntry& d : std::as_const(listing.directories)) {
        if (walk.full) {
            break;
        }
        // Links are not followed: one may lead back up the tree, or anywhere.
        if (d.kind != EntryDirectory) {
            continue;
        }
        const std::optional<QString> local = LocalNameFor(d.name);
        const QString shown = shownPath + QLatin1Char('/') + d.name;
        if (!local) {
            tally.failures << Failure(shown + QLatin1Char('/'),
                                      QStringLiteral("no folder name inside the local "
                                                     "folder."));
            continue;
        }
        if (depth + 1 > MaxDepth) {
            tally.failures << Failure(shown + QLatin1Char('/'),
                                      QStringLiteral("deeper than %1 folders.").arg(MaxDepth));
            continue;
        }
        const bool goOn = co_await walkRemote(d, here, LocalTargetPath(localDir, *local), shown,
                                              depth + 1, walk, tally);
        if (!goOn) {
            co_return false;
        }
    }
    co_return co_await back(parent, generation);
}

QCoro::Task<> FolderTransfer::DownloadFolder(ListingEntry folder, QString localPath,
                                             FilesBeside* beside) {
    if (folder.kind != EntryDirectory || folder.name == QLatin1String("..")) {
        co_return;
    }
    std::optional<OperationScope> operation(std::in_place, remote_.Ops());
    if (!operation->started() || !connected()) {
        co_return;
    }
    const TransferRunning running(s_);
    std::optional<CancelScope> cancel(std::in_place, c_, remote_.Ops(), view_);
    const int generation = c_.SessionGeneration;
    auto ended = [&] { return c_.Quitting || c_.SessionGeneration != generation; };
    const std::optional<QString> localRoot = LocalNameFor(folder.name);
    if (!localRoot) {
        view_.ShowMessage(
            QStringLiteral("%1 cannot be stored: it is no folder name inside the local folder.")
                .arg(VisibleName(folder.name)));
        co_return;
    }
    const QByteArray base = remote_.CurrentPathBytes();
    Tally tally;
    RemoteWalk walk;
    walk.seen.insert(base);
    // The answers on local files that are there already, one "for all" holding for the rest
    // (also for the files that move beside the walk, which may outlast it).
    const auto existing = std::make_shared<ExistingFiles>(c_, view_);
    walk.beside = beside;
    walk.existing = existing;

    view_.BeginGathering();
    remote_.Ops().SetStatus(QStringLiteral("Reading Remote Folders"));
    progress_.ShowThroughputOnly();
    if (beside != nullptr) {
        progress_.SetProgressVisible(1);
    }
    bool goOn = co_await walkRemote(folder, base, LocalTargetPath(localPath, *localRoot),
                                    folder.name, 0, walk, tally);
    if (beside != nullptr) {
        // The walk has ended: the connection is the user's again while the files move.
        const bool cancelled = c_.CancelRequested;
        tally.failures << view_.EndGathering();
        cancel.reset();
        operation.reset();
        if (ended()) {
            co_return;
        }
        bool settled = true;
        const FilesBeside::Outcome moved = co_await beside->Finish(settled);
        if (!settled || ended()) {
            co_return;
        }
        tally.transferred += moved.transferred;
        const bool anyCancelled = cancelled || moved.cancelled > 0;
        for (const auto& [where, why] : moved.failures) {
            tally.failures << Failure(where, why);
        }
        view_.RefreshLocalFiles();
        const QString command = QStringLiteral("Download Folder");
        if (!c_.OperationRunning) {
            remote_.Ops().SetStatus(outcome(command, folder.name, tally, anyCancelled));
        }
        showSummary(command, folder.name, tally, anyCancelled);
        co_return;
    }

    // The queue lists each folder's files as its turn comes: a tree as large as one walk reads
    // is not held twice.
    WatchedFiles watched(watch);
    if (goOn) {
        progress_.SetProgressVisible(1);
        int k = 0;
        for (const RemoteFolder& f : std::as_const(walk.folders)) {
            if (!goOn) {
                break;
            }
            if (!QDir().mkpath(f.localDir)) {
                tally.failures << Failure(
                    f.shownPath + QLatin1Char('/'),
                    QStringLiteral("the local folder %1 cannot be made.")
                        .arg(VisibleName(QDir::toNativeSeparators(f.localDir))));
                k += f.files.size();
                continue;
            }
            if (f.files.isEmpty()) {
                continue;
            }
            QByteArray here;
            QString why;
            const bool entered =
                co_await remote_.Enter(RemoteName::FromServer(f.remotePath), here, why);
            if (!entered) {
                goOn = !ended() && !c_.CancelRequested && connected();
                tally.failures << Failure(f.shownPath + QLatin1Char('/'), why);
                k += f.files.size();
                continue;
            }
            QVector<int> ids;
            const QString shownFolder = DecodeRemoteName(f.remotePath).text;
            for (const ListingEntry& file : f.files) {
                ids << watched.Plan(DownloadItemIn(f.remotePath, shownFolder, file, f.localDir),
                                    file, f.localDir, QString());
            }
            int fileIndex = -1;
            for (const ListingEntry& file : f.files) {
                ++fileIndex;
                if (ended() || c_.CancelRequested || !connected()) {
                    goOn = false;
                    break;
                }
                const int id = ids.at(fileIndex);
                if (!watched.Begins(id)) {
                    ++k;
                    continue;
                }
                s_.CurrentFile = ++k;
                s_.FileCount = tally.files;
                remote_.Ops().SetStatus(MovingStatus(true, file.name));
                existing->SetMoreFollow(k < tally.files);
                const bool ok = co_await remote_.Download(
                    file, f.localDir, DecodeRemoteName(f.remotePath).text, existing.get());
                const QString said = takeMessages();
                watched.Ends(id, ok || said.isEmpty() ? Ended(ok, true) : TransferItem::Failed);
                if (ok) {
                    ++tally.transferred;
                } else if (!said.isEmpty()) {
                    tally.failures << Failure(f.shownPath + QLatin1Char('/') + file.name, said);
                } else if (!c_.CancelRequested && !ended()) {
                    // The user kept a local file of that name.
                    ++tally.skipped;
                }
            }
        }
    }
    const QStringList rest = view_.EndGathering();
    if (ended()) {
        co_return;
    }
    tally.failures << rest;
    if (connected()) {
        (void)co_await remote_.GoTo(RemoteName::FromServer(base));
    }
    if (ended()) {
        co_return;
    }
    view_.RefreshLocalFiles();
    progress_.SetProgressVisible(2);
    const QString command = QStringLiteral("Download Folder");
    remote_.Ops().SetStatus(outcome(command, folder.name, tally, c_.CancelRequested));
    showSummary(command, folder.name, tally, c_.CancelRequested);
}

// Works on the local disk alone and cannot fail as a whole. The folder is appended before its
// subfolders are walked, which UploadFolder relies on: a folder's parent has had its turn before
// it.
void FolderTransfer::walkLocal(const QString& path, const QStringList& steps, int depth,
                               QVector<LocalFolder>& folders, Tally& tally) {
    LocalFolder folder{path, steps, {}};
    QStringList below;
    // Hidden and System bring in dot files, sockets and pipes, so that these are sent or counted
    // as skipped instead of silently missing.
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString shown = steps.join(QLatin1Char('/'));
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        // Has to come first: isDir and isFile answer for the target of a link, so a linked folder
        // would otherwise be walked.
        if (e.isSymLink()) {
            // Not followed: a link to a folder above would never end.
            ++tally.skipped;
            continue;
        }
        const QString problem = RemoteNameProblem(name);
        if (e.isDir()) {
            // Nothing below a refused folder is looked at, so its files are missing from the total
            // as well.
            if (!problem.isEmpty()) {
                tally.failures << Failure(Joined(shown, name) + QLatin1Char('/'), problem);
            } else if (depth + 1 > MaxDepth) {
                tally.failures << Failure(Joined(shown, name) + QLatin1Char('/'),
                                          QStringLiteral("deeper than %1 folders.").arg(MaxDepth));
            } else {
                below << name;
            }
        } else if (e.isFile()) {
            // Tested ahead of the name problem, so these files count as skipped and not as
            // failures.
            if (IsPartialFileName(name) || IsWorkFile(e.absolutePath(), name)) {
                // KESTO's own files: what a download left for a resume, the work files.
                ++tally.skipped;
            } else if (!problem.isEmpty()) {
                // Counted in the total though it is not sent: with one such name among 5 files,
                // the counter stops at 4 of 5.
                ++tally.files;
                tally.failures << Failure(Joined(shown, name), problem);
            } else {
                folder.files << name;
            }
        } else {
            // Sockets, pipes, devices: nothing to send.
            ++tally.skipped;
        }
    }
    tally.files += folder.files.size();
    folders.append(folder);
    for (const QString& name : std::as_const(below)) {
        walkLocal(QDir(path).filePath(name), steps + QStringList{name}, depth + 1, folders, tally);
    }
}

QCoro::Task<> FolderTransfer::UploadFolder(QString localFolder, FilesBeside* beside) {
    const QFileInfo root(localFolder);
    if (!root.isDir() || root.isSymLink()) {
        co_return;
    }
    std::optional<OperationScope> operation(std::in_place, remote_.Ops());
    if (!operation->started() || !connected()) {
        co_return;
    }
    const TransferRunning running(s_);
    std::optional<CancelScope> cancel(std::in_place, c_, remote_.Ops(), view_);
    const int generation = c_.SessionGeneration;
    auto ended = [&] { return c_.Quitting || c_.SessionGeneration != generation; };
    const QString name = root.fileName();
    const QString problem = RemoteNameProblem(name);
    if (!problem.isEmpty()) {
        view_.ShowMessage(QStringLiteral("%1 cannot be sent: %2")
                              .arg(VisibleName(QDir::toNativeSeparators(localFolder)), problem));
        co_return;
    }
    const QByteArray base = remote_.CurrentPathBytes();
    Tally tally;
    QVector<LocalFolder> folders;
    walkLocal(root.absoluteFilePath(), {name}, 0, folders, tally);
    // The answers on remote files that are there already, one "for all" holding for the rest
    // (also for the files that move beside the walk, which may outlast it).
    const auto existing = std::make_shared<ExistingFiles>(c_, view_);

    view_.BeginGathering();
    progress_.SetProgressVisible(1);
    QStringList uploads;
    for (const LocalFolder& f : std::as_const(folders)) {
        for (const QString& file : f.files) {
            uploads << QDir(f.localPath).filePath(file);
        }
    }
    // Files handed to the lanes are the queue's to name.
    UploadsAhead ahead(s_, beside != nullptr ? QStringList() : uploads);
    // The queue lists each folder's files as its turn comes.
    WatchedFiles watched(watch);
    // Folders whose remote side could not be made: nothing below them can be sent.
    QStringList unmade;
    int k = 0;
    bool goOn = true;
    for (const LocalFolder& f : std::as_const(folders)) {
        if (!goOn || ended() || c_.CancelRequested || !connected()) {
            goOn = false;
            break;
        }
        const QString shown = f.steps.join(QLatin1Char('/'));
        bool below = false;
        for (const QString& u : std::as_const(unmade)) {
            below = below || shown.startsWith(u + QLatin1Char('/'));
        }
        if (below) {
            k += f.files.size();
            ahead.Next(f.files.size());
            for (const QString& file : f.files) {
                tally.failures << Failure(shown + QLatin1Char('/') + file,
                                          QStringLiteral("its folder could not be made."));
            }
            continue;
        }
        // From the folder the upload started in, down to this one; only the last step may be
        // new (the folders above it came first).
        QString why;
        const WaitResult atBase = co_await remote_.GoTo(RemoteName::FromServer(base));
        bool there = atBase == WaitResult::Done;
        for (int i = 0; there && i + 1 < f.steps.size(); ++i) {
            const WaitResult step = co_await remote_.GoTo(RemoteName::FromText(f.steps.at(i)));
            there = step == WaitResult::Done;
        }
        QString made;
        if (there) {
            const RemoteName last = RemoteName::FromText(f.steps.last());
            // A folder that is there already answers with a refusal; entering it tells.
            const WaitResult mkd = co_await remote_.MakeFolder(last);
            if (mkd != WaitResult::Done) {
                made = remote_.Refusal();
            }
            const WaitResult cwd = co_await remote_.GoTo(last);
            there = cwd == WaitResult::Done;
        }
        if (!there) {
            if (ended() || !connected()) {
                goOn = false;
                break;
            }
            unmade << shown;
            tally.failures << Failure(shown + QLatin1Char('/'),
                                      made.isEmpty() ? remote_.Refusal() : made);
            k += f.files.size();
            ahead.Next(f.files.size());
            continue;
        }
        // A folder that was there already may hold files of these names: its listing tells
        // which, so that none is replaced without a question. One that cannot be listed whole
        // might hold any of them.
        RemoteListing listing;
        bool known = true;
        if (!made.isEmpty() && !f.files.isEmpty()) {
            bool cut = false;
            const bool listed = co_await remote_.List(shown, listing, cut);
            known = listed && !cut;
            if (ended() || c_.CancelRequested || !connected()) {
                goOn = false;
                break;
            }
        }
        (void)takeMessages();
        const QByteArray steps = RemoteName::FromText(shown).bytes();
        const QByteArray folderBytes = base.endsWith('/') ? base + steps : base + '/' + steps;
        if (beside != nullptr) {
            if (!f.files.isEmpty()) {
                // Made first: GCC 12 gets a braced temporary of a co_await expression wrong.
                FilesBeside::Uploads found{folderBytes, f.localPath,   shown,
                                           f.files,     listing.files, known};
                co_await beside->AddUploads(std::move(found), existing);
            }
            continue;
        }
        QVector<int> ids;
        const QString shownFolder = DecodeRemoteName(folderBytes).text;
        for (const QString& file : f.files) {
            ids << watched.Plan(UploadItemIn(folderBytes, shownFolder, file, f.localPath),
                                ListingEntry(), f.localPath, file);
        }
        int fileIndex = -1;
        for (const QString& file : f.files) {
            ++fileIndex;
            if (ended() || c_.CancelRequested || !connected()) {
                goOn = false;
                break;
            }
            const int id = ids.at(fileIndex);
            if (!watched.Begins(id)) {
                ++k;
                ahead.Next();
                continue;
            }
            s_.CurrentFile = ++k;
            s_.FileCount = tally.files;
            ahead.Next();
            remote_.Ops().SetStatus(MovingStatus(false, file));
            existing->SetMoreFollow(k < tally.files);
            bool kept = false;
            const BeforeUpload before = [this, &existing, &listing, known, file, &f, shown,
                                         &kept]() -> QCoro::Task<UploadStart> {
                const UploadStart start = co_await DecideUpload(
                    remote_, *existing, file, f.localPath, listing.files, known, shown);
                kept = !start.go;
                co_return start;
            };
            const bool ok = co_await remote_.Upload(file, f.localPath, 0, before);
            const QString said = takeMessages();
            watched.Ends(id, ok || said.isEmpty() ? Ended(ok, true) : TransferItem::Failed);
            if (ok) {
                ++tally.transferred;
            } else if (!said.isEmpty()) {
                tally.failures << Failure(shown + QLatin1Char('/') + file, said);
            } else if (kept) {
                // The user kept the remote file of that name.
                ++tally.skipped;
            }
        }
    }
    const QStringList rest = view_.EndGathering();
    if (ended()) {
        co_return;
    }
    tally.failures << rest;
    const bool cancelled = c_.CancelRequested;
    // Back where the upload started, listed again so the new folder shows.
    if (connected()) {
        progress_.ShowThroughputOnly();
        co_await remote_.ShowPath(base);
    }
    if (ended()) {
        co_return;
    }
    const QString command = QStringLiteral("Upload Folder");
    if (beside != nullptr) {
        // The walk has ended: the connection is the user's again while the files move, and
        // the progress display counts them.
        cancel.reset();
        operation.reset();
        progress_.SetProgressVisible(1);
        bool settled = true;
        const FilesBeside::Outcome moved = co_await beside->Finish(settled);
        if (!settled || ended()) {
            co_return;
        }
        tally.transferred += moved.transferred;
        const bool anyCancelled = cancelled || moved.cancelled > 0;
        for (const auto& [where, why] : moved.failures) {
            tally.failures << Failure(where, why);
        }
        if (!c_.OperationRunning) {
            remote_.Ops().SetStatus(outcome(command, name, tally, anyCancelled));
        }
        showSummary(command, name, tally, anyCancelled);
        co_return;
    }
    progress_.SetProgressVisible(2);
    remote_.Ops().SetStatus(outcome(command, name, tally, c_.CancelRequested));
    showSummary(command, name, tally, c_.CancelRequested);
}

QString FolderTransfer::outcome(const QString& command, const QString& name, const Tally& tally,
                                bool cancelled) const {
    const QLocale locale;
    QString text =
        QStringLiteral("%1 %2%3: %4 of %5 files transferred")
            .arg(command, VisibleName(name), cancelled ? QStringLiteral(" cancelled") : QString(),
                 locale.toString(tally.transferred), locale.toString(tally.files));
    const qsizetype failed = tally.failures.size();
    if (failed > 0) {
        text += QStringLiteral(", %1 failed").arg(locale.toString(failed));
    }
    return text;
}

void FolderTransfer::showSummary(const QString& command, const QString& name, const Tally& tally,
                                 bool cancelled) {
    const QLocale locale;
    QString text = outcome(command, name, tally, cancelled) + QLatin1Char('.');
    const qsizetype failed = tally.failures.size();
    if (tally.skipped > 0) {
        text += QStringLiteral(
                    "\n%1 skipped (links, KESTO's own files, files kept locally, "
                    "entries that are no files).")
                    .arg(locale.toString(tally.skipped));
    }
    if (tally.loops > 0) {
        text += QStringLiteral("\n%1 folders skipped: the server showed them twice (a loop).")
                    .arg(locale.toString(tally.loops));
    }
    for (qsizetype i = 0; i < failed && i < FailuresNamed; ++i) {
        text += QLatin1Char('\n') + tally.failures.at(i);
    }
    if (failed > FailuresNamed) {
        text += QStringLiteral("\nand %1 more.").arg(locale.toString(failed - FailuresNamed));
    }
    view_.ShowMessage(text);
}

}  // namespace kesto
