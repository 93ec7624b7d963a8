#include "app/Engine.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtGlobal>

#include "session/Cancel.h"
#include "session/Questions.h"
#include "session/Waits.h"
#include "transfer/LocalName.h"

Q_LOGGING_CATEGORY(lcStartup, "kesto.startup", QtWarningMsg)

namespace kesto {

Engine::Engine(Session& s, EngineView& v, CredentialStore::Options storeOptions, QObject* parent)
    : QObject(parent),
      session(s),
      view(v),
      relay(v),
      log(s.LogFileName),
      control(s, net, log, relay),
      ops(s, net, control, relay),
      sites(s, relay, std::move(storeOptions)),
      certificates(s, sites.trust, relay),
      login(s, net, control, ops, certificates, relay),
      keepAlive(s, control, ops, log),
      progress(s, relay),
      data(s, net, control, ops, relay, progress),
      remote(s, control, data, ops, progress, relay),
      download(s, control, data, relay),
      upload(s, net, control, data, progress, relay),
      textRead(s, data, ops, progress, relay),
      batch(s, ops, progress, download, upload, remote, relay),
      remoteFiles(s, control, ops, remote, progress, relay),
      folders(s, control, data, ops, remote, download, upload, progress, relay) {
    ops.SessionEnded = [this] {
        remote.Clear();
        emit sessionEnded();
    };
    ops.OperationEnded = [this] { keepAlive.Rearm(); };
    control.Received = [this] { keepAlive.Received(); };
    keepAlive.EndedByServer = [this] { reconnectDue_ = !site_.name.isEmpty(); };
    // The log and the trace are written while the replies are read: the message waits for the
    // event loop, and goes to the window even while a folder transfer gathers its messages.
    const auto showLater = [this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { view.ShowMessage(text); }, Qt::QueuedConnection);
    };
    log.WriteFailed.tell = showLater;
    control.trace().WriteFailed.tell = showLater;
}

Engine::~Engine() {
    // No coroutine frame may outlive what it uses: every operation still suspended runs down its
    // way out now, while all of the engine is there.
    session.Quitting = true;
    ++session.SessionGeneration;
    sites.store.Abandon();
    WakeHub::Program().CheckNow();
}

void Engine::Launch(QCoro::Task<> operation) {
    (void)track(std::move(operation));
}

QCoro::Task<> Engine::track(QCoro::Task<> operation) {
    ++running_;
    co_await operation;
    if (--running_ == 0) {
        emit settled();
    }
}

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
    session.SystemType = QStringLiteral("UNIX");
    if (!log.Open()) {
        view.ShowMessage(
            QStringLiteral("The connection log %1 cannot be created in %2. KESTO goes on "
                           "without it.")
                .arg(session.LogFileName,
                     VisibleName(QDir::toNativeSeparators(QDir::currentPath()))));
        return false;
    }
    ops.SetStatus(QStringLiteral("Idle"));
    return true;
}

void Engine::ShutDown() {
    log.WriteClosingLine();
    Abandon();
    emit shutDown();
}

void Engine::Abandon() {
    log.Close();
    control.CloseTrace();
    session.Quitting = true;
    ++session.SessionGeneration;
    ops.DropConnections();
    sites.store.Abandon();
    // Every wait resumes as Aborted, and its operation runs to its end before this returns.
    WakeHub::Program().CheckNow();
}

void Engine::LogEndedBy(const QString& cause) {
    // Far more than any message would name; the count says the rest.
    constexpr qsizetype kNamed = 1000;
    const QString& moving = session.UploadingFile;
    QStringList lines;
    if (moving.isEmpty()) {
        lines << QStringLiteral("*** Ended by %1.").arg(cause);
    } else {
        lines << QStringLiteral(
                     "*** Ended by %1 during the upload of %2: about %3 of its %4 bytes had "
                     "reached the server.")
                     .arg(cause, VisibleName(moving))
                     .arg(upload.BytesReached(session.DataSocket))
                     .arg(QFileInfo(moving).size());
    }
    const QStringList& waiting = session.UploadsWaiting;
    for (qsizetype i = 0; i < waiting.size() && i < kNamed; ++i) {
        lines << QStringLiteral("*** Not sent: %1").arg(VisibleName(waiting.at(i)));
    }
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
    if (RequestCancel(session)) {
        // Seen at once; the operation ends at its next step.
        ops.SetStatus(QStringLiteral("Cancelling"));
    }
}

QCoro::Task<> Engine::ConnectToSite(QString caption) {
    Session& s = session;
    OperationScope operation(ops);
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
    chosen.passwordPending = false;
    if (s.Quitting) {
        co_return;
    }
    co_await connectTo(chosen, chosen.startDir);
}

QCoro::Task<> Engine::ConnectToSite(SiteRecord site) {
    OperationScope operation(ops);
    if (!operation.started()) {
        co_return;
    }
    co_await connectTo(site, site.startDir);
}

QCoro::Task<> Engine::connectTo(SiteRecord site, QString startDir) {
    Session& s = session;
    reconnectDue_ = false;
    site_ = site;

    // One session at a time: the old connection goes before the new one is opened.
    if (s.ControlSocket != NoSocket) {
        ops.EndSession();
    }
    s.SiteHost = site.host;
    s.SiteUser = site.user;
    s.SitePassword = site.password;
    const bool loggedIn = co_await login.ConnectAndLogin();
    if (!loggedIn || s.Quitting) {
        co_return;
    }
    // The throughput shows while the listing arrives.
    progress.ShowThroughputOnly();
    co_await remote.ChangeRemoteDirectory(startDir);
    if (!s.Quitting) {
        progress.SetProgressVisible(2);
    }
}

QCoro::Task<bool> Engine::ResumeSession() {
    if (!reconnectDue_) {
        co_return true;
    }
    if (session.OperationRunning) {
        // The offer waits for a command that can run.
        OperationScope refused(ops);
        co_return false;
    }
    reconnectDue_ = false;
    const QString question =
        QStringLiteral("The server closed the connection to %1. Connect again?").arg(site_.name);
    const bool again = co_await AskYesNo(session, view, question);
    if (!again) {
        co_return false;
    }
    // Back where the user was: the directory the lists showed last.
    const QString dir =
        remote.CurrentDirectory().isEmpty() ? site_.startDir : remote.CurrentDirectory();
    {
        OperationScope operation(ops);
        if (!operation.started()) {
            co_return false;
        }
        co_await connectTo(site_, dir);
    }
    co_return session.SessionOpen && !session.Quitting;
}

QCoro::Task<> Engine::Transfer(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                               QStringList localFiles, QString localPath) {
    const bool open = co_await ResumeSession();
    if (open) {
        co_await batch.Transfer(direction, remoteFiles, localFiles, localPath);
    }
}

QCoro::Task<> Engine::ReadFile(ListingEntry file) {
    const bool open = co_await ResumeSession();
    if (open) {
        co_await textRead.ReadFile(file);
    }
}

QCoro::Task<> Engine::OpenRemoteDirectory(ListingEntry dir) {
    const bool open = co_await ResumeSession();
    if (open) {
        co_await remote.DirectoryDoubleClicked(dir);
    }
}

QCoro::Task<> Engine::OpenRemotePath(QString path) {
    const bool open = co_await ResumeSession();
    if (open) {
        co_await remote.PathEntered(path);
    }
}

QCoro::Task<> Engine::OpenRemoteLink(ListingEntry link, QString localPath) {
    const bool open = co_await ResumeSession();
    if (!open) {
        co_return;
    }
    const bool asFile = co_await remote.OpenLink(link);
    if (!asFile) {
        co_return;
    }
    // Its size is unknown: the listing gave the link's own.
    ListingEntry file = link;
    file.kind = EntryFile;
    file.size = 0;
    file.target.clear();
    const QVector<ListingEntry> files{file};
    co_await batch.DownloadFiles(files, localPath);
}

}  // namespace kesto
