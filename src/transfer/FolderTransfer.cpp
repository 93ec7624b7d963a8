#include "transfer/FolderTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "remote/RemoteDirectory.h"
#include "remote/RemoteName.h"
#include "session/Cancel.h"
#include "session/ControlConnection.h"
#include "session/FailureReason.h"
#include "session/Operations.h"
#include "session/ReplyCodes.h"
#include "session/Session.h"
#include "session/ViewRelay.h"
#include "transfer/DataConnection.h"
#include "transfer/Download.h"
#include "transfer/LocalName.h"
#include "transfer/PartialFile.h"
#include "transfer/Progress.h"
#include "transfer/Upload.h"

namespace kesto {

using namespace ReplyCode;

struct FolderTransfer::RemoteFolder {
    QString remotePath;  // as PWD named it
    QString localDir;    // where its files go
    QString shownPath;   // its path below the folder chosen, for the summary
    QVector<ListingEntry> files;
};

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
    return VisibleName(where) + QStringLiteral(": ") + why;
}

}  // namespace

FolderTransfer::FolderTransfer(Session& session, ControlConnection& control, DataConnection& data,
                               Operations& ops, RemoteDirectory& remote, Download& download,
                               Upload& upload, Progress& progress, ViewRelay& view)
    : s_(session),
      control_(control),
      data_(data),
      ops_(ops),
      remote_(remote),
      download_(download),
      upload_(upload),
      progress_(progress),
      view_(view) {}

bool FolderTransfer::connected() const {
    return s_.ControlSocket != NoSocket && !s_.ControlClosed;
}

QString FolderTransfer::reason() const {
    const QByteArray line = s_.Reply.failureLine();
    if (!line.isEmpty()) {
        return ServerText(line);
    }
    return s_.ControlClosed ? QStringLiteral("the server closed the connection.")
                            : QStringLiteral("the server stopped answering.");
}

bool FolderTransfer::enter(const QString& where, QString& path, QString& why) {
    const WaitResult r = control_.Exchange(QStringLiteral("CWD ") + where, {FileActionDone, Okay});
    if (r != WaitResult::Done) {
        why = reason();
        return false;
    }
    if (control_.Exchange(QStringLiteral("PWD"), {Path}) != WaitResult::Done) {
        why = reason();
        return false;
    }
    path = PathOfPwdReply(s_.Reply.lineWithCode(Path));
    return true;
}

QString FolderTransfer::takeMessages() {
    return view_.TakeGathered().join(QStringLiteral(" "));
}

bool FolderTransfer::walkRemote(const QString& name, const QString& parent, const QString& localDir,
                                const QString& shownPath, int depth, QVector<RemoteFolder>& folders,
                                QStringList& seen, Tally& tally) {
    const int generation = s_.SessionGeneration;
    auto stop = [&] {
        return s_.Quitting || s_.SessionGeneration != generation || s_.CancelRequested ||
               !connected();
    };
    QString here;
    QString why;
    if (!enter(name, here, why)) {
        if (stop()) {
            return false;
        }
        tally.failures << Failure(shownPath + QLatin1Char('/'), why);
        // The server may have moved before PWD failed.
        return control_.Exchange(QStringLiteral("CWD ") + parent, {FileActionDone}) !=
                   WaitResult::Aborted &&
               !stop();
    }
    bool goOn = true;
    if (seen.contains(here)) {
        // A folder met before (a server that lists links as folders): not read again.
        ++tally.loops;
    } else {
        seen << here;
        RemoteListing listing;
        bool cut = false;
        const bool listed = remote_.ReadListing(here, listing, cut);
        if (stop()) {
            return false;
        }
        if (!listed) {
            const QString gathered = takeMessages();
            tally.failures << Failure(shownPath + QLatin1Char('/'),
                                      gathered.isEmpty() ? reason() : gathered);
        } else {
            if (cut) {
                // What the listing held up to its bound is transferred; the rest is missing.
                tally.failures << Failure(
                    shownPath + QLatin1Char('/'),
                    QStringLiteral("the listing was cut after its first %1 "
                                   "entries.")
                        .arg(listing.directories.size() + listing.files.size()));
            }
            tally.files += listing.files.size();
            folders.append({here, localDir, shownPath, listing.files});
            for (const ListingEntry& d : std::as_const(listing.directories)) {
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
                    tally.failures
                        << Failure(shown + QLatin1Char('/'),
                                   QStringLiteral("deeper than %1 folders.").arg(MaxDepth));
                    continue;
                }
                goOn = walkRemote(d.name, here, LocalTargetPath(localDir, *local), shown, depth + 1,
                                  folders, seen, tally);
                if (!goOn) {
                    return false;
                }
            }
        }
    }
    return control_.Exchange(QStringLiteral("CWD ") + parent, {FileActionDone, Okay}) !=
               WaitResult::Aborted &&
           !stop();
}

void FolderTransfer::DownloadFolder(const ListingEntry& folder, QString localPath) {
    if (folder.kind != EntryDirectory || folder.name == QLatin1String("..")) {
        return;
    }
    OperationScope operation(ops_);
    if (!operation.started() || !connected()) {
        return;
    }
    const CancelScope cancel(s_, ops_, view_);
    const int generation = s_.SessionGeneration;
    auto ended = [&] { return s_.Quitting || s_.SessionGeneration != generation; };
    const std::optional<QString> localRoot = LocalNameFor(folder.name);
    if (!localRoot) {
        view_.ShowMessage(
            QStringLiteral("%1 cannot be stored: it is no folder name inside the local folder.")
                .arg(VisibleName(folder.name)));
        return;
    }
    const QString base = s_.CurrentRemotePath;
    Tally tally;
    QVector<RemoteFolder> folders;
    QStringList seen{base};

    view_.BeginGathering();
    ops_.SetStatus(QStringLiteral("Reading Remote Folders"));
    progress_.ShowThroughputOnly();
    bool goOn = walkRemote(folder.name, base, LocalTargetPath(localPath, *localRoot), folder.name,
                           0, folders, seen, tally);

    if (goOn) {
        progress_.SetProgressVisible(1);
        int k = 0;
        for (const RemoteFolder& f : std::as_const(folders)) {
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
            QString here;
            QString why;
            if (!enter(f.remotePath, here, why)) {
                goOn = !ended() && !s_.CancelRequested && connected();
                tally.failures << Failure(f.shownPath + QLatin1Char('/'), why);
                k += f.files.size();
                continue;
            }
            for (const ListingEntry& file : f.files) {
                if (ended() || s_.CancelRequested || !connected()) {
                    goOn = false;
                    break;
                }
                s_.CurrentFile = ++k;
                s_.FileCount = tally.files;
                const bool ok = download_.DownloadFile(file, f.localDir);
                const QString said = takeMessages();
                if (ok) {
                    ++tally.transferred;
                } else if (!said.isEmpty()) {
                    tally.failures << Failure(f.shownPath + QLatin1Char('/') + file.name, said);
                } else if (!s_.CancelRequested && !ended()) {
                    // The user kept a local file of that name.
                    ++tally.skipped;
                }
            }
        }
    }
    const QStringList rest = view_.EndGathering();
    if (ended()) {
        return;
    }
    tally.failures << rest;
    if (connected()) {
        (void)control_.Exchange(QStringLiteral("CWD ") + base, {FileActionDone, Okay});
    }
    if (ended()) {
        return;
    }
    view_.RefreshLocalFiles();
    progress_.SetProgressVisible(2);
    ops_.SetStatus(QStringLiteral("Idle"));
    showSummary(QStringLiteral("Download Folder"), folder.name, tally);
}

void FolderTransfer::walkLocal(const QString& path, const QStringList& steps, int depth,
                               QVector<LocalFolder>& folders, Tally& tally) {
    LocalFolder folder{path, steps, {}};
    QStringList below;
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString shown = steps.join(QLatin1Char('/'));
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        if (e.isSymLink()) {
            // Not followed: a link to a folder above would never end.
            ++tally.skipped;
            continue;
        }
        const QString problem = RemoteNameProblem(name);
        if (e.isDir()) {
            if (!problem.isEmpty()) {
                tally.failures << Failure(Joined(shown, name) + QLatin1Char('/'), problem);
            } else if (depth + 1 > MaxDepth) {
                tally.failures << Failure(Joined(shown, name) + QLatin1Char('/'),
                                          QStringLiteral("deeper than %1 folders.").arg(MaxDepth));
            } else {
                below << name;
            }
        } else if (e.isFile()) {
            if (IsPartialFileName(name) || IsWorkFile(e.absolutePath(), name)) {
                // KESTO's own files: what a download left for a resume, the work files.
                ++tally.skipped;
            } else if (!problem.isEmpty()) {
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

void FolderTransfer::UploadFolder(QString localFolder) {
    const QFileInfo root(localFolder);
    if (!root.isDir() || root.isSymLink()) {
        return;
    }
    OperationScope operation(ops_);
    if (!operation.started() || !connected()) {
        return;
    }
    const CancelScope cancel(s_, ops_, view_);
    const int generation = s_.SessionGeneration;
    auto ended = [&] { return s_.Quitting || s_.SessionGeneration != generation; };
    const QString name = root.fileName();
    const QString problem = RemoteNameProblem(name);
    if (!problem.isEmpty()) {
        view_.ShowMessage(QStringLiteral("%1 cannot be sent: %2")
                              .arg(VisibleName(QDir::toNativeSeparators(localFolder)), problem));
        return;
    }
    const QString base = s_.CurrentRemotePath;
    Tally tally;
    QVector<LocalFolder> folders;
    walkLocal(root.absoluteFilePath(), {name}, 0, folders, tally);

    view_.BeginGathering();
    progress_.SetProgressVisible(1);
    // Folders whose remote side could not be made: nothing below them can be sent.
    QStringList unmade;
    int k = 0;
    bool goOn = true;
    for (const LocalFolder& f : std::as_const(folders)) {
        if (!goOn || ended() || s_.CancelRequested || !connected()) {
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
            for (const QString& file : f.files) {
                tally.failures << Failure(shown + QLatin1Char('/') + file,
                                          QStringLiteral("its folder could not be made."));
            }
            continue;
        }
        // From the folder the upload started in, down to this one; only the last step may be
        // new (the folders above it came first).
        QString why;
        bool there = control_.Exchange(QStringLiteral("CWD ") + base, {FileActionDone, Okay}) ==
                     WaitResult::Done;
        for (int i = 0; there && i + 1 < f.steps.size(); ++i) {
            there = control_.Exchange(QStringLiteral("CWD ") + f.steps.at(i),
                                      {FileActionDone, Okay}) == WaitResult::Done;
        }
        QString made;
        if (there) {
            // A folder that is there already answers with a refusal; CWD tells.
            if (control_.Exchange(QStringLiteral("MKD ") + f.steps.last(),
                                  {Path, FileActionDone, Okay}) != WaitResult::Done) {
                made = reason();
            }
            there = control_.Exchange(QStringLiteral("CWD ") + f.steps.last(),
                                      {FileActionDone, Okay}) == WaitResult::Done;
        }
        if (!there) {
            if (ended() || !connected()) {
                goOn = false;
                break;
            }
            unmade << shown;
            tally.failures << Failure(shown + QLatin1Char('/'), made.isEmpty() ? reason() : made);
            k += f.files.size();
            continue;
        }
        (void)takeMessages();
        for (const QString& file : f.files) {
            if (ended() || s_.CancelRequested || !connected()) {
                goOn = false;
                break;
            }
            s_.CurrentFile = ++k;
            s_.FileCount = tally.files;
            const bool ok = upload_.UploadFile(file, f.localPath);
            const QString said = takeMessages();
            if (ok) {
                ++tally.transferred;
            } else if (!said.isEmpty()) {
                tally.failures << Failure(shown + QLatin1Char('/') + file, said);
            }
        }
    }
    const QStringList rest = view_.EndGathering();
    if (ended()) {
        return;
    }
    tally.failures << rest;
    // Back where the upload started, listed again so the new folder shows.
    if (connected()) {
        progress_.ShowThroughputOnly();
        remote_.ChangeRemoteDirectory(base);
    }
    if (ended()) {
        return;
    }
    progress_.SetProgressVisible(2);
    showSummary(QStringLiteral("Upload Folder"), name, tally);
}

void FolderTransfer::showSummary(const QString& command, const QString& name, const Tally& tally) {
    const QLocale locale;
    QString text = QStringLiteral("%1 %2%3: %4 of %5 files transferred")
                       .arg(command, VisibleName(name),
                            s_.CancelRequested ? QStringLiteral(" cancelled") : QString(),
                            locale.toString(tally.transferred), locale.toString(tally.files));
    const qsizetype failed = tally.failures.size();
    text += failed > 0 ? QStringLiteral(", %1 failed.").arg(locale.toString(failed))
                       : QStringLiteral(".");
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
