/*
 * Takes the user's commands to whichever of two session connections, FTP or SFTP, is chosen, and
 * decides whether files move on it or on lanes beside it. The commands are coroutines: Launch
 * starts and counts them, and settled is emitted when the count is back at zero. connectTo records
 * the site and the protocol, and the later commands read both to find their connection and to open
 * lanes. A session may end or the program quit during a wait, so code that resumes looks at
 * session.Quitting or the session's state before it goes on. At the end Quitting is set before the
 * connections are dropped, so suspended operations run out while the members they use still exist.
 */
#include "app/Engine.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtGlobal>
#include <optional>

#include "core/Cancel.h"
#include "core/Operations.h"
#include "core/Questions.h"
#include "core/Waits.h"
#include "rules/HostText.h"
#include "rules/LocalName.h"

Q_LOGGING_CATEGORY(lcStartup, "kesto.startup", QtWarningMsg)

namespace kesto {

namespace {

// Where SFTP finds what the user has: the keys and remembered hosts of ~/.ssh, the program's
// own remembered hosts beside the hotlist.
SftpOptions UsersSftp() {
    SftpOptions options;
    options.sshFolder = QDir::homePath() + QStringLiteral("/.ssh");
    return options;
}

}  // namespace

// Members are built in the order the header declares them, whatever the order of this list: the
// relay and the log before the connections that take them, sftpOptions before sftp, the queue
// before the lanes. A new member that needs another has to be declared after it.
Engine::Engine(Session& s, EngineView& v, CredentialStore::Options storeOptions, QObject* parent)
    : QObject(parent),
      session(s),
      view(v),
      relay(v),
      log(s.LogFileName),
      sites(s, relay, std::move(storeOptions)),
      progress(s, relay),
      connection({net, log, sites.trust, s, progress}, relay,
                 {s.TraceFileName, s.DataFileName, QString()}),
      batch(s, connection, progress, relay),
      folders(s, connection, progress, relay),
      sftpOptions(UsersSftp()),
      sftp({log, s, progress, &sites.store}, relay, sftpOptions, {s.DataFileName, QString()}),
      sftpBatch(s, sftp, progress, relay),
      sftpFolders(s, sftp, progress, relay),
      queue(s.Quitting, v),
      lanes(s, queue, v, [this](EngineView& target, Progress& figures, int number) {
          // Runs anew for each connection, so a lane speaks the protocol chosen at that moment and
          // not the one at construction.
          return MakeConnection(target, figures, number);
      }) {
    batch.watch = &queue;
    folders.watch = &queue;
    sftpBatch.watch = &queue;
    sftpFolders.watch = &queue;
    // The session's own transfers report through the relay: the file that moves takes their
    // figures and what is said about it.
    relay.ProgressSeen = [this](const TransferFigures& f) {
        // A negative sessionItem means that no queue entry belongs to the session's connection;
        // the figures then change no entry.
        if (queue.sessionItem >= 0) {
            queue.Progress(queue.sessionItem, f.bytesDone, f.bytesTotal);
        }
    };
    relay.MessageSeen = [this](const QString& text) {
        if (queue.sessionItem >= 0) {
            queue.Note(queue.sessionItem, text);
        }
    };
    // A file on the session's own connection has no lane to stop, so it goes through Cancel; every
    // other id is left to the lanes.
    queue.CancelRunning = [this](int id) {
        if (id == queue.sessionItem) {
            Cancel();
        } else {
            lanes.CancelFile(id);
        }
    };
    queue.Retried = [this](QVector<int> ids) { Launch(retry(std::move(ids))); };
    // Work the lanes start is counted like the window's commands, so Busy() and settled cover it
    // too.
    lanes.Launch = [this](QCoro::Task<> work) { Launch(std::move(work)); };
    lanes.LogLine = [this](const QString& line) { log.LogLine(line.toUtf8()); };
    connection.SessionEnded = [this] {
        // The lanes belong to the session: they end with it.
        lanes.Close();
        emit sessionEnded();
    };
    // ResumeSession acts on this flag at the next command that calls it. A site with an empty name
    // leaves it false, and no reconnect is offered.
    connection.keepAlive.EndedByServer = [this] { reconnectDue_ = !site_.name.isEmpty(); };
    sftp.SessionEnded = [this] {
        lanes.Close();
        emit sessionEnded();
    };
    sftp.EndedByServer = [this] { reconnectDue_ = !site_.name.isEmpty(); };
    // The log and the trace are written while the replies are read: the message waits for the
    // event loop, and goes to the window even while a folder transfer gathers its messages.
    const auto showLater = [this](const QString& text) {
        // The text is captured by value, as the caller's string may be gone when the event loop
        // gets here. With the engine as context object, a call still queued when the engine is
        // destroyed is discarded.
        QMetaObject::invokeMethod(
            this, [this, text] { view.ShowMessage(text); }, Qt::QueuedConnection);
    };
    log.WriteFailed.tell = showLater;
    connection.control.trace().WriteFailed.tell = showLater;
}

// Reports its figures to the session's own Progress, unlike a lane's connection, which is given
// separate ones.
std::unique_ptr<FtpConnection> Engine::OpenConnection(EngineView& target,
                                                      const ConnectionFiles& files) {
    return std::make_unique<FtpConnection>(
        ConnectionContext{net, log, sites.trust, session, progress}, target, files);
}

// The given site decides the protocol here, not sftpChosen_, so the connection may speak another
// one than the session does.
std::unique_ptr<RemoteConnection> Engine::MakeConnection(const SiteRecord& site, EngineView& target,
                                                         const ConnectionFiles& files) {
    if (SpeaksSftp(site)) {
        return std::make_unique<SftpRemote>(SftpContext{log, session, progress, &sites.store},
                                            target, sftpOptions,
                                            SftpFiles{files.data, files.logPrefix});
    }
    return OpenConnection(target, files);
}

bool Engine::SpeaksSftp(const SiteRecord& site) {
    return ParseHostText(site.host).protocol == HostProtocol::Sftp;
}

// The site is taken by value so that the coroutine's frame keeps it across the waits. SFTP
// receives it whole in Open; the FTP login has no such parameter, so host, user and password must
// be in its state before ConnectAndLogin starts.
QCoro::Task<bool> Engine::LogIn(RemoteConnection& remote, SiteRecord site) {
    if (auto* secure = dynamic_cast<SftpRemote*>(&remote)) {
        // Set at each login, so a change made to the public sftpOptions after the connection was
        // built still counts.
        secure->sftp.setOptions(sftpOptions);
        co_return co_await secure->Open(site);
    }
    // A cast to a reference throws std::bad_cast when the connection is neither of the two kinds.
    auto& ftp = dynamic_cast<FtpConnection&>(remote);
    ftp.state.SiteHost = site.host;
    ftp.state.SiteUser = site.user;
    ftp.state.SitePassword = site.password;
    co_return co_await ftp.login.ConnectAndLogin();
}

RemoteConnection& Engine::Remote() {
    return sftpChosen_ ? static_cast<RemoteConnection&>(sftp) : connection;
}

bool Engine::RemoteReady() const {
    if (sftpChosen_) {
        return sftp.Ready();
    }
    const ConnectionState& c = connection.state;
    return !c.OperationRunning && c.ControlSocket != NoSocket && !c.ControlClosed;
}

Batch& Engine::work() {
    return sftpChosen_ ? sftpBatch : batch;
}

FolderTransfer& Engine::folderWork() {
    return sftpChosen_ ? sftpFolders : folders;
}

std::unique_ptr<RemoteConnection> Engine::MakeConnection(EngineView& target, Progress& figures,
                                                         int number) {
    // Lane 0 becomes "1": its data file is FTPDATA1.TMP and its log lines start with "[1] ". The
    // session's own files carry no number, so the names cannot meet.
    const QString n = QString::number(number + 1);
    const QString prefix = QStringLiteral("[%1] ").arg(n);
    if (sftpChosen_) {
        auto made = std::make_unique<SftpRemote>(
            SftpContext{log, session, figures, &sites.store}, target, sftpOptions,
            SftpFiles{QStringLiteral("FTPDATA%1.TMP").arg(n), prefix});
        made->state.WaitTimeoutMs = sftp.state.WaitTimeoutMs;
        // The key's passphrase the user gave the session opens it for the lane too.
        made->passphrasesLent = sftp.passphrasesGiven;
        return made;
    }
    auto made = std::make_unique<FtpConnection>(
        ConnectionContext{net, log, sites.trust, session, figures}, target,
        ConnectionFiles{QStringLiteral("FTPCOMM%1.TMP").arg(n),
                        QStringLiteral("FTPDATA%1.TMP").arg(n), prefix});
    const ConnectionState& mine = connection.state;
    made->state.WaitTimeoutMs = mine.WaitTimeoutMs;
    made->state.KeepAliveIntervalMs = mine.KeepAliveIntervalMs;
    // Without encryption there is no TLS session to resume and no certificate to hold the lane to,
    // so both fields keep their defaults.
    if (mine.ControlEncrypted) {
        made->state.TlsResumeFrom = mine.ControlSocket;
        made->state.TlsPinnedSha256 = mine.TlsPeerSha256;
    }
    return made;
}

Engine::~Engine() {
    // No coroutine frame may outlive what it uses: every operation still suspended runs down its
    // way out now, while all of the engine is there.
    session.Quitting = true;
    // Quitting is already set when these calls end the waits, so an operation that checks it on
    // resuming returns instead of taking its next step. After ShutDown or Abandon the same calls
    // run a second time.
    sites.store.Abandon();
    lanes.Close();
    connection.Drop();
    sftp.Drop();
}

// A QCoro task starts at once and its frame lives on after the handle is dropped, so discarding
// the result does not stop the work. When this returns, the operation has already run up to its
// first real wait.
void Engine::Launch(QCoro::Task<> operation) {
    (void)track(std::move(operation));
}

// The operation is a parameter and so lives in this frame until it has ended. With two running,
// the first end takes the count from 2 to 1 silently and the second from 1 to 0 with the signal.
// An operation that never suspends goes from 0 to 1 and back, and emits settled before Launch
// returns.
QCoro::Task<> Engine::track(QCoro::Task<> operation) {
    ++running_;
    co_await operation;
    if (--running_ == 0) {
        emit settled();
    }
}

// The result speaks for the log alone; the sites are started first in either case.
bool Engine::StartUp() {
    sites.StartUp();
    return StartLog();
}

bool Engine::StartLog() {
    // What the socket layer reports about itself; a developer's aid, silent unless the
    // kesto.startup category is enabled.
    qCDebug(lcStartup).noquote() << "Qt Network version " << qVersion();
    qCDebug(lcStartup).noquote() << QString(33, QLatin1Char('+'));
    qCDebug(lcStartup).noquote() << "Asynchronous TCP sockets over QTcpSocket";
    qCDebug(lcStartup).noquote() << "Running";
    qCDebug(lcStartup).noquote() << "no socket limit";
    qCDebug(lcStartup).noquote() << "no datagrams";
    qCDebug(lcStartup).noquote() << "";
    qCDebug(lcStartup).noquote() << QString(33, QLatin1Char('+'));
    // Set ahead of opening the log, so the value stands even when that fails and the function
    // returns early.
    connection.state.SystemType = QStringLiteral("UNIX");
    if (!log.Open()) {
        view.ShowMessage(
            QStringLiteral("The connection log %1 cannot be created in %2. KESTO goes on "
                           "without it.")
                .arg(session.LogFileName,
                     VisibleName(QDir::toNativeSeparators(QDir::currentPath()))));
        return false;
    }
    connection.ops.SetStatus(QStringLiteral("Idle"));
    return true;
}

// The closing line needs the log still open, so it comes before Abandon. The signal comes last,
// when the operations have run down, because the window ends the program on it.
void Engine::ShutDown() {
    log.WriteClosingLine();
    Abandon();
    emit shutDown();
}

void Engine::Abandon() {
    log.Close();
    connection.control.CloseTrace();
    session.Quitting = true;
    sites.store.Abandon();
    // Every wait resumes as Aborted, and its operation runs to its end before this returns.
    lanes.Close();
    connection.Drop();
    sftp.Drop();
}

void Engine::LogEndedBy(const QString& cause) {
    // Far more than any message would name; the count says the rest.
    constexpr qsizetype kNamed = 1000;
    const QString& moving = session.UploadingFile;
    QStringList lines;
    if (moving.isEmpty()) {
        lines << QStringLiteral("*** Ended by %1.").arg(cause);
    } else {
        // The total is read from the disk at this moment, not remembered from the start of the
        // upload; QFileInfo gives 0 when the file no longer exists.
        lines << QStringLiteral(
                     "*** Ended by %1 during the upload of %2: about %3 of its %4 bytes had "
                     "reached the server.")
                     .arg(cause, VisibleName(moving))
                     // An SFTP session's: what its upload handed to the session so far.
                     .arg(sftpChosen_ ? progress.Figures().bytesDone
                                      : connection.upload.BytesReached(connection.state.DataSocket))
                     .arg(QFileInfo(moving).size());
    }
    const QStringList& waiting = session.UploadsWaiting;
    for (qsizetype i = 0; i < waiting.size() && i < kNamed; ++i) {
        lines << QStringLiteral("*** Not sent: %1").arg(VisibleName(waiting.at(i)));
    }
    // With 1003 files waiting, 1000 are named and this line says that 3 more were not sent.
    if (waiting.size() > kNamed) {
        lines << QStringLiteral("*** and %1 more files not sent.").arg(waiting.size() - kNamed);
    }
    for (const QString& line : std::as_const(lines)) {
        log.LogLine(line.toUtf8());
    }
}

void Engine::ViewLog() {
    log.Close();
    view.OpenViewer(session.LogFileName, QStringLiteral("Connection Log"));
}

void Engine::Cancel() {
    const bool asked = sftpChosen_ ? sftp.Cancel() : connection.Cancel();
    // False when the session's connection had nothing to cancel: its status then stays as it is,
    // but the queue below is still dealt with.
    if (asked) {
        // Seen at once; the operation ends at its next step.
        Remote().Ops().SetStatus(QStringLiteral("Cancelling"));
    }
    // What the transfers beside the session's move and what waits for them stops too.
    if (queue.Pending()) {
        lanes.CancelAll();
        // The ids are gathered first, because cancelling inside the loop could change the jobs
        // being walked.
        QVector<int> waiting;
        for (const TransferQueue::Job& job : queue.Jobs()) {
            if (job.item.state == TransferItem::Waiting) {
                waiting << job.item.id;
            }
        }
        queue.Cancel(waiting);
    }
}

QCoro::Task<> Engine::ConnectToSite(QString caption) {
    Session& s = session;
    // Holds the connection's one operation until the coroutine returns, through the password fetch
    // and the whole connect.
    OperationScope operation(Remote().Ops());
    if (!operation.started()) {
        co_return;
    }
    int row = -1;
    for (int i = 0; i < s.SiteTable.size(); ++i) {
        if (s.SiteTable[i].name == caption) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        co_return;
    }
    // Copied now: the HotList Manager may change the table while the login waits. Only the
    // chosen site's password is fetched, and only now.
    SiteRecord chosen = s.SiteTable[row];
    chosen.password = co_await sites.hotlist.FetchPassword(row);
    // The copy carries its password now; the record in the table is left untouched.
    chosen.passwordPending = false;
    if (s.Quitting) {
        co_return;
    }
    co_await connectTo(chosen, chosen.startDir);
}

QCoro::Task<> Engine::ConnectToSite(SiteRecord site) {
    OperationScope operation(Remote().Ops());
    if (!operation.started()) {
        co_return;
    }
    co_await connectTo(site, site.startDir);
}

// The caller must already hold an operation on the connection chosen so far. Both parameters are
// taken by value, since ResumeSession passes site_ itself, which is assigned below, and the copies
// must last through the waits.
QCoro::Task<> Engine::connectTo(SiteRecord site, QString startDir) {
    ConnectionState& c = connection.state;
    // Done before the login, so a connect that fails leaves no old offer due, and site_ already
    // names the new site.
    reconnectDue_ = false;
    site_ = site;

    // One session at a time: the old connection goes before the new one is opened.
    if (c.ControlSocket != NoSocket) {
        connection.ops.EndSession();
    }
    if (sftp.Connected()) {
        sftp.ops.EndSession();
    }
    const bool toSftp = SpeaksSftp(site);
    // Declared outside the block so that a scope made there lasts to the end of the coroutine. It
    // stays empty when the protocol does not change, as the caller's scope then covers the
    // connection.
    std::optional<OperationScope> chosen;
    if (toSftp != sftpChosen_) {
        // The command that started this holds the other connection's operation, closed now:
        // the chosen one's runs until the connect has ended.
        sftpChosen_ = toSftp;
        // Remote() reads sftpChosen_, so the flag has to change first for the scope to fall on the
        // new connection.
        chosen.emplace(Remote().Ops());
        if (!chosen->started()) {
            co_return;
        }
    }
    const bool loggedIn = co_await LogIn(Remote(), site);
    if (!loggedIn || session.Quitting) {
        co_return;
    }
    // The throughput shows while the listing arrives.
    progress.ShowThroughputOnly();
    if (sftpChosen_) {
        co_await sftp.ChangeDirectory(startDir.toUtf8());
    } else {
        co_await connection.remote.ChangeRemoteDirectory(startDir);
    }
    if (!session.Quitting) {
        progress.SetProgressVisible(2);
    }
}

QCoro::Task<bool> Engine::ResumeSession() {
    // The usual case: with no offer due, the command goes on without asking anything.
    if (!reconnectDue_) {
        co_return true;
    }
    RemoteConnection& remote = Remote();
    if (remote.State().OperationRunning) {
        // The offer waits for a command that can run.
        OperationScope refused(remote.Ops());
        // reconnectDue_ is still set, so the offer comes with a later command.
        co_return false;
    }
    // Cleared before the question is asked: a declined offer is not repeated, and a command given
    // while the question stands does not ask it again.
    reconnectDue_ = false;
    const QString question =
        QStringLiteral("The server closed the connection to %1. Connect again?").arg(site_.name);
    const bool again = co_await AskYesNo(remote.State(), view, question);
    if (!again) {
        co_return false;
    }
    // Back where the user was: the directory the lists showed last.
    const QString dir =
        remote.CurrentDirectory().isEmpty() ? site_.startDir : remote.CurrentDirectory();
    {
        // The inner block gives this operation back once the connect has ended; the command that
        // called needs one of its own afterwards and would be refused otherwise.
        OperationScope operation(remote.Ops());
        if (!operation.started()) {
            co_return false;
        }
        co_await connectTo(site_, dir);
    }
    // connectTo returns nothing, so its success is read from the session's state.
    co_return Remote().State().SessionOpen && !session.Quitting;
}

QCoro::Task<> Engine::Transfer(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                               QStringList localFiles, QString localPath) {
    const bool open = co_await ResumeSession();
    if (!open) {
        co_return;
    }
    // Lanes are tried only for a count above 1, an open session and a list that has files for its
    // direction. Everything else goes to the ordinary batch.
    const bool many =
        transfersAtOnce_ > 1 && Remote().State().SessionOpen &&
        (direction == DirectionDownload ? !remoteFiles.isEmpty()
                                        : direction == DirectionUpload && !localFiles.isEmpty());
    if (many) {
        const bool carried = co_await transferBeside(direction, remoteFiles, localFiles, localPath);
        // True means the lanes took the files, even if some of them failed; only false lets the
        // batch below move them.
        if (carried || session.Quitting) {
            co_return;
        }
    }
    co_await work().Transfer(direction, remoteFiles, localFiles, localPath);
}

QCoro::Task<bool> Engine::transferBeside(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                                         QStringList localFiles, QString localPath) {
    RemoteConnection& remote = Remote();
    const int took = co_await lanes.Ready(site_, transfersAtOnce_);
    if (took == 0 || session.Quitting || !remote.State().SessionOpen) {
        // Nothing has been queued yet, so the caller can give the same files to the session's
        // connection without moving one twice.
        co_return false;
    }
    const bool downloads = direction == DirectionDownload;
    const int batchNumber = queue.NewBatch();
    QVector<int> ids;
    const int n = downloads ? remoteFiles.size() : localFiles.size();
    for (int k = 0; k < n; ++k) {
        TransferQueue::Job job;
        job.batch = batchNumber;
        job.localFolder = localPath;
        if (downloads) {
            job.entry = remoteFiles.at(k);
            job.item = DownloadItem(remote, job.entry, localPath);
        } else {
            job.localName = localFiles.at(k);
            job.item = UploadItem(remote, job.localName, localPath);
            // Looks for a file of the same name in the remote listing shown now; without a match
            // listedRemoteSize keeps its default.
            for (const ListingEntry& e : remote.Listing().files) {
                if (e.name == job.localName) {
                    job.listedRemoteSize = e.size;
                }
            }
        }
        // The job moves into the queue, so only its id is kept and the entry is looked up again
        // after the wait.
        ids << queue.Add(std::move(job));
    }
    progress.SetProgressVisible(1);
    lanes.Carry();
    const bool settled = co_await lanes.Settled(ids);
    if (!settled || session.Quitting) {
        // True although the files have not settled: they were handed to the lanes, and false would
        // make Transfer send them again.
        co_return true;
    }
    int transferred = 0;
    QStringList failed;
    for (const int id : std::as_const(ids)) {
        const TransferQueue::Job* job = queue.Find(id);
        // An entry can leave the queue during the wait, for instance through RemoveFinished; it
        // then counts neither as transferred nor as failed.
        if (job == nullptr) {
            continue;
        }
        if (job->item.state == TransferItem::Done) {
            ++transferred;
        } else if (job->item.state == TransferItem::Failed) {
            failed << VisibleName(job->item.remotePath) + QStringLiteral(": ") + job->item.reason;
        }
    }
    // Another batch may still be moving on the lanes, and its progress stays on show.
    if (lanes.Moving() == 0) {
        progress.SetProgressVisible(2);
    }
    // n is the number of files asked for, so those neither done nor failed show only as a
    // difference: 5 asked, 3 done and 1 failed gives "Download: 3 of 5 files transferred" and one
    // reason in the message below.
    const QString outcome =
        QStringLiteral("%1: %2 of %3 files transferred")
            .arg(downloads ? QStringLiteral("Download") : QStringLiteral("Upload"))
            .arg(transferred)
            .arg(n);
    if (downloads) {
        view.RefreshLocalFiles();
    }
    if (!remote.State().OperationRunning && remote.State().SessionOpen) {
        // Busy with the user's browsing, the session's connection is left alone: the status and
        // the new files in the remote list wait for Refresh then.
        OperationScope operation(remote.Ops());
        if (operation.started()) {
            remote.Ops().SetStatus(outcome);
            if (!downloads && transferred > 0) {
                co_await remote.ListAgain();
                // Set a second time, in case the new listing has replaced the status.
                remote.Ops().SetStatus(outcome);
            }
        }
    }
    if (!failed.isEmpty()) {
        constexpr qsizetype kNamed = 20;
        QString text = outcome + QLatin1Char('.');
        for (qsizetype i = 0; i < failed.size() && i < kNamed; ++i) {
            text += QLatin1Char('\n') + failed.at(i);
        }
        if (failed.size() > kNamed) {
            text += QStringLiteral("\nand %1 more.").arg(failed.size() - kNamed);
        }
        view.ShowMessage(text);
    }
    co_return true;
}

QCoro::Task<> Engine::DownloadFolder(ListingEntry folder, QString localPath) {
    // The walk needs the session's connection for itself, so a busy one takes the plain path at
    // the end, as does an entry that is not a directory. The same path serves when no lane could
    // log in.
    if (transfersAtOnce_ > 1 && Remote().State().SessionOpen &&
        !Remote().State().OperationRunning && folder.kind == EntryDirectory) {
        const int took = co_await lanes.Ready(site_, transfersAtOnce_);
        if (session.Quitting) {
            co_return;
        }
        if (took > 0) {
            // Lives in this coroutine's frame, which outlasts the awaited walk that is given its
            // address.
            LaneFolder beside(queue, lanes);
            co_await folderWork().DownloadFolder(folder, localPath, &beside);
            co_return;
        }
    }
    co_await folderWork().DownloadFolder(folder, localPath);
}

QCoro::Task<> Engine::retry(QVector<int> ids) {
    RemoteConnection& remote = Remote();
    if (transfersAtOnce_ > 1 && remote.State().SessionOpen) {
        const int took = co_await lanes.Ready(site_, transfersAtOnce_);
        if (session.Quitting) {
            co_return;
        }
        if (took > 0) {
            const int batchNumber = queue.NewBatch();
            for (const int id : std::as_const(ids)) {
                if (TransferQueue::Job* job = queue.Find(id)) {
                    // The ids may come from several earlier batches; they are joined under one new
                    // number.
                    job->batch = batchNumber;
                }
            }
            lanes.Carry();
            // Does not wait for the files to settle, and gives no summary as transferBeside does.
            co_return;
        }
    }
    OperationScope operation(remote.Ops());
    if (!operation.started() || !remote.Connected()) {
        // These entries are already set to wait again; marking them failed keeps them from waiting
        // for a transfer that will not come.
        for (const int id : std::as_const(ids)) {
            queue.Set(id, TransferItem::Failed,
                      QStringLiteral("Not retried: the session's connection was busy or closed."));
        }
        co_return;
    }
    const CancelScope cancel(remote.State(), remote.Ops(), relay);
    // Compared again after the waits: another value means the session is no longer the one the
    // retry began on, and the remaining files must not move on it.
    const int generation = remote.State().SessionGeneration;
    const QByteArray shown = remote.CurrentPathBytes();
    // The directory the server stands in, which MoveQueued keeps up to date as it goes from file
    // to file. If the lists show /a and the last file lay in /b, the two differ at the end and the
    // connection goes back to /a.
    QByteArray standsIn = shown;
    for (const int id : std::as_const(ids)) {
        const TransferQueue::Job* waiting = queue.Find(id);
        // An entry may have been cancelled or removed while an earlier file moved.
        if (waiting == nullptr || waiting->item.state != TransferItem::Waiting) {
            continue;
        }
        if (session.Quitting || remote.State().SessionGeneration != generation ||
            remote.State().CancelRequested || !remote.Connected()) {
            break;
        }
        // A copy, because the queue can change during the transfer and leave the pointer dangling.
        const TransferQueue::Job job = *waiting;
        // Set before the file starts to move: the relay's figures and messages find their entry
        // through it, and CancelRunning uses it to tell this file from a lane's.
        queue.sessionItem = id;
        queue.Set(id, TransferItem::Running);
        remote.Ops().SetStatus(MovingStatus(job.item.download, job.item.remoteName.text()));
        const bool moved = co_await MoveQueued(remote, job, relay, false, standsIn);
        queue.Ends(id, Ended(moved, remote.State().CancelRequested));
    }
    // Reached after a break too, when some of the ids have not been moved.
    queue.Left(ids);
    // The remembered path belongs to the session that has ended, so a newer one is not sent there.
    if (session.Quitting || remote.State().SessionGeneration != generation) {
        co_return;
    }
    if (standsIn != shown && remote.Connected()) {
        // Back where the lists show.
        (void)co_await remote.GoTo(RemoteName::FromServer(shown));
    }
    view.RefreshLocalFiles();
    if (!remote.State().CancelRequested) {
        remote.Ops().SetStatus(QStringLiteral("Idle"));
    }
}

// The commands take their arguments by value: the frame keeps them across the waits, when the
// caller's own objects may be gone.
QCoro::Task<> Engine::ReadFile(ListingEntry file) {
    const bool open = co_await ResumeSession();
    if (!open) {
        co_return;
    }
    if (sftpChosen_) {
        co_await sftp.ReadFile(file);
    } else {
        co_await connection.textRead.ReadFile(file);
    }
}

QCoro::Task<> Engine::OpenRemoteDirectory(ListingEntry dir) {
    const bool open = co_await ResumeSession();
    if (!open) {
        co_return;
    }
    if (sftpChosen_) {
        co_await sftp.OpenDirectory(dir);
    } else {
        co_await connection.remote.DirectoryDoubleClicked(dir);
    }
}

QCoro::Task<> Engine::OpenRemotePath(QString path) {
    const bool open = co_await ResumeSession();
    if (!open) {
        co_return;
    }
    if (sftpChosen_) {
        co_await sftp.PathEntered(path);
    } else {
        co_await connection.remote.PathEntered(path);
    }
}

QCoro::Task<> Engine::OpenRemoteLink(ListingEntry link, QString localPath) {
    const bool open = co_await ResumeSession();
    if (!open) {
        co_return;
    }
    bool asFile = false;
    if (sftpChosen_) {
        asFile = co_await sftp.OpenLink(link);
    } else {
        asFile = co_await connection.remote.OpenLink(link);
    }
    // False leaves nothing to download: the link was opened as a directory, or the user did not
    // agree to take it as a file.
    if (!asFile) {
        co_return;
    }
    // Its size is unknown: the listing gave the link's own.
    ListingEntry file = link;
    file.kind = EntryFile;
    file.size = 0;
    // Without a target and with the kind changed, the entry passes for a plain file instead of a
    // link.
    file.target.clear();
    const QVector<ListingEntry> files{file};
    // Goes to the batch directly and not through Transfer: the reconnect offer has been dealt
    // with, and this one file moves on the session's connection whatever the count of transfers at
    // once.
    co_await work().DownloadFiles(files, localPath);
}

// Neither this command nor those below call ResumeSession, so they make no offer to reconnect and
// go straight to the chosen connection.
QCoro::Task<> Engine::Refresh() {
    if (sftpChosen_) {
        co_await sftp.Refresh();
    } else {
        co_await connection.remote.Refresh();
    }
}

QCoro::Task<> Engine::NewFolder(QString name) {
    if (sftpChosen_) {
        co_await sftp.NewFolder(name);
    } else {
        co_await connection.remoteFiles.NewFolder(name);
    }
}

QCoro::Task<> Engine::Rename(ListingEntry entry, QString newName) {
    if (sftpChosen_) {
        co_await sftp.Rename(entry, newName);
    } else {
        co_await connection.remoteFiles.Rename(entry, newName);
    }
}

QCoro::Task<> Engine::Delete(QVector<ListingEntry> entries) {
    if (sftpChosen_) {
        co_await sftp.Delete(entries);
    } else {
        co_await connection.remoteFiles.Delete(entries);
    }
}

QCoro::Task<> Engine::UploadFolder(QString path) {
    // Only FTP uploads a folder over lanes. An SFTP session takes the last line whatever the
    // count, and so does an FTP session that is busy or for which no lane could log in.
    if (transfersAtOnce_ > 1 && !sftpChosen_ && connection.state.SessionOpen &&
        !connection.state.OperationRunning) {
        const int took = co_await lanes.Ready(site_, transfersAtOnce_);
        if (session.Quitting) {
            co_return;
        }
        if (took > 0) {
            LaneFolder beside(queue, lanes);
            co_await folders.UploadFolder(path, &beside);
            co_return;
        }
    }
    co_await folderWork().UploadFolder(path);
}

QCoro::Task<> Engine::Disconnect() {
    if (sftpChosen_) {
        co_await sftp.Disconnect();
    } else {
        co_await connection.login.Disconnect();
    }
}

// A listing or a rename makes Busy() true without moving a file, so TransfersRunning is asked as
// well.
bool Engine::TransfersPending() const {
    // The queue's files, and a transfer on the session's connection that no queue carries.
    return queue.Pending() || (Busy() && session.TransfersRunning > 0);
}

}  // namespace kesto
