/*
 * Wires the parts of one FTP connection together and forwards the calls of a remote connection to
 * the part that does the work. The parts share one ConnectionState and report back through
 * callbacks set in the constructor. Short commands (CWD, PWD, MKD) are sent from here over the
 * control connection; they leave the server's answer in state.Reply, which Refusal puts into words
 * afterwards.
 */
#include "ftp/FtpConnection.h"

#include "core/Cancel.h"
#include "core/FailureReason.h"
#include "rules/ReplyCodes.h"

namespace kesto {

// Members are built in the order the header declares them, and a part is handed references to
// parts declared before it. Moving login above control in the header, for instance, would pass on
// an object not yet constructed.
FtpConnection::FtpConnection(const ConnectionContext& context, EngineView& view,
                             const ConnectionFiles& files)
    : state(context.session.Quitting, files.trace, files.data),
      certificates(state, context.trust, view),
      control(state, context.net, context.log, view),
      ops(state, view),
      login(state, context.net, control, ops, certificates, view),
      keepAlive(state, control, ops, context.log),
      data(state, context.net, control, ops, view, context.progress),
      remote(state, control, data, ops, context.progress, view),
      download(state, control, data, view),
      upload(state, context.session, context.net, control, data, context.progress, view),
      textRead(state, context.session, data, ops, context.progress, view),
      remoteFiles(state, control, ops, remote, context.progress, view) {
    control.SetLogPrefix(files.logPrefix.toUtf8());
    // The capture binds the socket layer itself, since the context struct need not outlive the
    // constructor. The data socket becomes NoSocket once aborted, so a second Drop skips it.
    ops.Drop = [this, &net = context.net] {
        if (state.DataSocket != NoSocket) {
            net.AbortSocket(state.DataSocket);
            state.DataSocket = NoSocket;
        }
        state.DataState = DataIdle;
        control.Drop();
    };
    ops.ClosedUnder = [this] { return state.ControlSocket != NoSocket && state.ControlClosed; };
    ops.SessionEnded = [this] {
        remote.Clear();
        if (SessionEnded) {
            SessionEnded();
        }
    };
    ops.OperationEnded = [this] { keepAlive.Rearm(); };
    control.Received = [this] { keepAlive.Received(); };
}

FtpConnection::~FtpConnection() {
    Drop();
}

bool FtpConnection::Cancel() {
    return RequestCancel(state);
}

void FtpConnection::Drop() {
    // Raised before anything closes: a login step compares the generation it began with after a
    // wait, and on a mismatch leaves without a message or a second EndSession.
    ++state.SessionGeneration;
    ops.DropConnections();
    // Every wait of this connection resumes as Aborted and runs down its way out now, while the
    // connection is all there.
    WakeHub::Program().CheckNow();
}

bool FtpConnection::Connected() const {
    return state.ControlSocket != NoSocket && !state.ControlClosed;
}

QCoro::Task<bool> FtpConnection::Open(const SiteRecord& site) {
    // Taken before the first suspension: the record is the caller's.
    if (state.ControlSocket != NoSocket) {
        // Tests the socket alone, not Connected(): a session whose server has closed still holds
        // its socket and must be ended before the new login.
        ops.EndSession();
    }
    state.SiteHost = site.host;
    state.SiteUser = site.user;
    state.SitePassword = site.password;
    return login.ConnectAndLogin();
}

QCoro::Task<> FtpConnection::ListAgain() {
    return remote.ChangeRemoteDirectory(QString());
}

QCoro::Task<> FtpConnection::ShowPath(QByteArray path) {
    return remote.ChangeToPath(std::move(path));
}

QCoro::Task<bool> FtpConnection::List(QString shownPath, RemoteListing& into, bool& cut) {
    return remote.ReadListing(std::move(shownPath), into, cut);
}

// CWD moves the server first, then PWD asks for the path it arrived at. The path is written on
// success and why on failure; if PWD fails, the server may already stand in the new folder.
QCoro::Task<bool> FtpConnection::Enter(RemoteName folder, QByteArray& path, QString& why) {
    const WaitResult r = co_await GoTo(std::move(folder));
    if (r != WaitResult::Done) {
        why = Refusal();
        co_return false;
    }
    const WaitResult pwd = co_await control.Exchange(QString("PWD"), {ReplyCode::Path});
    if (pwd != WaitResult::Done) {
        why = Refusal();
        co_return false;
    }
    path = PathBytesOfPwdReply(state.Reply.lineWithCode(ReplyCode::Path));
    co_return true;
}

QCoro::Task<WaitResult> FtpConnection::GoTo(RemoteName folder) {
    const QByteArray command = "CWD " + folder.bytes();
    co_return co_await control.ExchangeBytes(command, {ReplyCode::FileActionDone, ReplyCode::Okay});
}

QCoro::Task<WaitResult> FtpConnection::MakeFolder(RemoteName name) {
    const QByteArray command = "MKD " + name.bytes();
    co_return co_await control.ExchangeBytes(
        command, {ReplyCode::Path, ReplyCode::FileActionDone, ReplyCode::Okay});
}

// Reads the reply buffer as it stands, so ask right after the failed step, before another command
// changes it. Without a failure line, ControlClosed tells a closed connection from silence.
QString FtpConnection::Refusal() const {
    const QByteArray line = state.Reply.failureLine();
    if (!line.isEmpty()) {
        return ServerText(line);
    }
    return state.ControlClosed ? QStringLiteral("the server closed the connection.")
                               : QStringLiteral("the server stopped answering.");
}

QCoro::Task<bool> FtpConnection::Download(RemoteEntry file, QString localPath, QString remoteFolder,
                                          ExistingFiles* existing) {
    return download.DownloadFile(std::move(file), std::move(localPath), std::move(remoteFolder),
                                 existing);
}

QCoro::Task<qint64> FtpConnection::UploadResumePoint(QString name, QString localPath,
                                                     qint64 listedRemoteSize) {
    return upload.ResumePoint(std::move(name), std::move(localPath), listedRemoteSize);
}

QCoro::Task<bool> FtpConnection::Upload(QString name, QString localPath, qint64 resumeAt,
                                        BeforeUpload before) {
    return upload.UploadFile(std::move(name), std::move(localPath), resumeAt, std::move(before));
}

}  // namespace kesto
