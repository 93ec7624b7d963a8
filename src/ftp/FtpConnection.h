#pragma once

// One FTP connection as an object: everything it is and learnt (ConnectionState), its control
// and data connections, its login, its keep-alive and every operation it runs. It reports to its
// own view. The program holds one for the user's session and can hold more beside it: each runs
// its own operation, and none waits for another.
//
// What every connection shares is the program's: the socket layer, the connection log, the
// trusted certificates, the user's session (the program's end, the batch's figures) and the
// progress figures. A connection must not outlive them.

#include <QString>
#include <functional>

#include "core/Operations.h"
#include "ftp/ConnectionState.h"
#include "ftp/ControlConnection.h"
#include "ftp/DataConnection.h"
#include "ftp/Download.h"
#include "ftp/KeepAlive.h"
#include "ftp/Login.h"
#include "ftp/RemoteDirectory.h"
#include "ftp/RemoteFiles.h"
#include "ftp/TextRead.h"
#include "ftp/Upload.h"
#include "net/Certificates.h"
#include "remote/RemoteConnection.h"

namespace kesto {

class ConnectionLog;
class EngineView;
class Progress;
class SocketLayer;
class TrustStore;
struct Session;

// The program's parts a connection works with.
struct ConnectionContext {
    SocketLayer& net;
    ConnectionLog& log;
    TrustStore& trust;
    Session& session;
    Progress& progress;
};

// A connection's own work files, and how its lines in the connection log begin (the session's
// connection: nothing, so the log reads as it always has).
struct ConnectionFiles {
    QString trace;
    QString data;
    QString logPrefix;
};

class FtpConnection : public RemoteConnection {
  public:
    FtpConnection(const ConnectionContext& context, EngineView& view, const ConnectionFiles& files);
    ~FtpConnection() override;
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // The Cancel command: the transfer, text read or listing that runs stops (with the rest of
    // its batch or tree) and the session stays. True when one that can be cancelled runs.
    bool Cancel() override;
    // Drops both connections at once.
    void Drop() override;

    // The operations of any remote connection (RemoteConnection.h), in FTP: CWD and PWD, MKD,
    // LIST, RETR and STOR with all that goes with them.
    OperationState& State() override { return state; }
    Operations& Ops() override { return ops; }
    [[nodiscard]] bool Connected() const override;
    [[nodiscard]] QCoro::Task<bool> Open(const SiteRecord& site) override;
    [[nodiscard]] const RemoteListing& Listing() const override { return remote.Listing(); }
    [[nodiscard]] QString CurrentDirectory() const override { return remote.CurrentDirectory(); }
    [[nodiscard]] QByteArray CurrentPathBytes() const override { return remote.CurrentPathBytes(); }
    [[nodiscard]] QCoro::Task<> ListAgain() override;
    [[nodiscard]] QCoro::Task<> ShowPath(QByteArray path) override;
    [[nodiscard]] QCoro::Task<bool> List(QString shownPath, RemoteListing& into,
                                         bool& cut) override;
    [[nodiscard]] QCoro::Task<bool> Enter(RemoteName folder, QByteArray& path,
                                          QString& why) override;
    [[nodiscard]] QCoro::Task<WaitResult> GoTo(RemoteName folder) override;
    [[nodiscard]] QCoro::Task<WaitResult> MakeFolder(RemoteName name) override;
    [[nodiscard]] QString Refusal() const override;
    [[nodiscard]] QCoro::Task<bool> Download(RemoteEntry file, QString localPath,
                                             QString remoteFolder,
                                             ExistingFiles* existing) override;
    [[nodiscard]] QCoro::Task<qint64> UploadResumePoint(QString name, QString localPath,
                                                        qint64 listedRemoteSize) override;
    [[nodiscard]] QCoro::Task<bool> Upload(QString name, QString localPath, qint64 resumeAt,
                                           BeforeUpload before) override;

    ConnectionState state;
    CertificateCheck certificates;
    ControlConnection control;
    Operations ops;
    LoginSequence login;
    KeepAlive keepAlive;
    DataConnection data;
    RemoteDirectory remote;
    kesto::Download download;
    kesto::Upload upload;
    TextRead textRead;
    RemoteFiles remoteFiles;

    // Runs after every end of the session, once the remote lists are empty.
    std::function<void()> SessionEnded;
};

}  // namespace kesto
