#pragma once

// The wiring object: one Session and one view, the program's parts that every connection shares
// (the socket layer, the connection log, the sites and their stores, the progress figures), the
// session's connection, and the work above it (the batch, whole folders), each given only what
// it uses. The session's connection speaks the protocol the site's host text names (FTP in its
// forms, or SFTP for sftp://): the engine holds one of each and the site being connected
// chooses; the window learns nothing of it but what the view is told. The window (or a test's
// recording view) implements EngineView; the program builds one Engine on it and routes the
// window's commands here. More connections can be opened beside the session's; each runs its own
// operations.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

#include "core/ConnectionLog.h"
#include "core/EngineView.h"
#include "core/Progress.h"
#include "core/Session.h"
#include "core/ViewRelay.h"
#include "ftp/FtpConnection.h"
#include "net/SocketLayer.h"
#include "queue/TransferLanes.h"
#include "queue/TransferQueue.h"
#include "sftp/SftpRemote.h"
#include "sites/Sites.h"
#include "transfer/Batch.h"
#include "transfer/FolderTransfer.h"

namespace kesto {

class Engine : public QObject {
    Q_OBJECT
  public:
    Engine(Session& session, EngineView& view, CredentialStore::Options storeOptions = {},
           QObject* parent = nullptr);
    ~Engine() override;

    Session& session;
    EngineView& view;
    // What every subsystem reports through: the view, or a folder transfer's summary.
    ViewRelay relay;

    // The program's, one each.
    SocketLayer net;
    ConnectionLog log;
    Sites sites;
    Progress progress;
    // The user's session: its connection in either protocol (FTPCOMM.TMP, FTPDATA.TMP,
    // reporting to the window), and the work above each.
    FtpConnection connection;
    Batch batch;
    FolderTransfer folders;
    // Where SFTP looks for the user's keys and remembered hosts (tests point it elsewhere).
    SftpOptions sftpOptions;
    SftpRemote sftp;
    Batch sftpBatch;
    FolderTransfer sftpFolders;
    // The session's connection now: the one the site last connected to chose.
    [[nodiscard]] RemoteConnection& Remote();
    // A remote command could run now (no operation runs, the session is connected).
    [[nodiscard]] bool RemoteReady() const;
    // Every file TRANSFER and the folder commands move, and the connections beside the
    // session's that move them when more than one transfer runs at once.
    TransferQueue queue;
    TransferLanes lanes;

    // The one place a connection beside the session's is made (a lane of the transfers): to
    // the session's site in its protocol, the same server (FTP: its TLS session resumed, its
    // certificate pinned; SFTP: the host key the session accepted, the passphrases it was given),
    // reporting to `view` and its figures to `progress`; `number` tells its work files and its
    // lines in the log apart.
    [[nodiscard]] std::unique_ptr<RemoteConnection> MakeConnection(EngineView& view,
                                                                   Progress& progress, int number);

    // "Transfers at once": 1 moves every file on the session's connection; more move them on
    // that many connections of their own, and the session's stays free.
    void SetTransfersAtOnce(int count) { transfersAtOnce_ = count; }
    [[nodiscard]] int TransfersAtOnce() const { return transfersAtOnce_; }
    // The queue pane's commands.
    void CancelQueued(const QVector<int>& ids) { queue.Cancel(ids); }
    void CancelAllQueued() { queue.CancelAll(); }
    void RetryFailed() { queue.RetryFailed(); }
    void RemoveFinished() { queue.RemoveFinished(); }

    // Another connection beside the session's, with work files of its own, reporting to `view`.
    // It must go before the engine does.
    [[nodiscard]] std::unique_ptr<FtpConnection> OpenConnection(EngineView& view,
                                                                const ConnectionFiles& files);
    // The same in the protocol the site's host text names (SpeaksSftp), not yet connected.
    [[nodiscard]] std::unique_ptr<RemoteConnection> MakeConnection(const SiteRecord& site,
                                                                   EngineView& view,
                                                                   const ConnectionFiles& files);
    // Connects and logs in a connection MakeConnection made for the site; false when it did not
    // (the message has been shown to its view, unless the session was ended).
    [[nodiscard]] QCoro::Task<bool> LogIn(RemoteConnection& connection, SiteRecord site);
    // The site's host text names SFTP (sftp://); every other form is FTP.
    [[nodiscard]] static bool SpeaksSftp(const SiteRecord& site);

    // Start-up: the hotlist with its site menu, then the connection log (StartLog).
    bool StartUp();
    // The connection log with its start line. False when the log cannot be created (the
    // message has been shown).
    bool StartLog();
    // EXIT: the closing line, every file closed, every socket released.
    void ShutDown();
    // The close box and signals: every connection released as EXIT does, but no closing line.
    void Abandon();
    // Before a signal's Abandon: the log's last lines say what the end interrupts (the upload
    // that moves, how much of it had reached the server, the files of its batch never sent).
    void LogEndedBy(const QString& cause);
    // VIEWLOG: closes the log and opens it in the viewer; the next line reopens it for appending.
    void ViewLog();
    // The handler of every site entry: the first site (in table order) whose name equals the
    // entry's caption exactly is connected to, logged in, and its starting directory listed.
    // Refused with a note while another operation waits for the server; an open connection is
    // closed first.
    [[nodiscard]] QCoro::Task<> ConnectToSite(QString caption);
    // The same for a site that is no entry of the hotlist (the quick-connect bar): its password
    // is the one it carries.
    [[nodiscard]] QCoro::Task<> ConnectToSite(SiteRecord site);
    // Cancel: the transfer, text read or listing that runs stops (with the rest of its batch or
    // tree) and the session stays; nothing happens when none runs.
    void Cancel();

    // The remote commands as the window gives them (TRANSFER, READFILE, a directory double
    // click). The first of them after the server ended an idle session offers to connect to
    // the same site again, in the directory it showed; the command runs once that worked.
    [[nodiscard]] QCoro::Task<> Transfer(std::uint16_t direction, QVector<ListingEntry> remoteFiles,
                                         QStringList localFiles, QString localPath);
    [[nodiscard]] QCoro::Task<> ReadFile(ListingEntry file);
    // Download Folder: with more than one transfer at once the walk runs on the session's
    // connection and the files move on connections of their own meanwhile.
    [[nodiscard]] QCoro::Task<> DownloadFolder(ListingEntry folder, QString localPath);
    [[nodiscard]] QCoro::Task<> OpenRemoteDirectory(ListingEntry dir);
    [[nodiscard]] QCoro::Task<> OpenRemotePath(QString path);
    // A double click on a link: opened as a directory; where the server refuses and the user
    // agrees, downloaded as a file into localPath instead.
    [[nodiscard]] QCoro::Task<> OpenRemoteLink(ListingEntry link, QString localPath);
    // The window's other remote commands, on the session's connection.
    [[nodiscard]] QCoro::Task<> Refresh();
    [[nodiscard]] QCoro::Task<> NewFolder(QString name);
    [[nodiscard]] QCoro::Task<> Rename(ListingEntry entry, QString newName);
    [[nodiscard]] QCoro::Task<> Delete(QVector<ListingEntry> entries);
    [[nodiscard]] QCoro::Task<> UploadFolder(QString path);
    [[nodiscard]] QCoro::Task<> Disconnect();
    // The offer itself: true when the command may run (no offer was due, or the new session is
    // open), false when the user declined or the connect failed.
    [[nodiscard]] QCoro::Task<bool> ResumeSession();

    // Starts an operation the window's command gave (one of the above, or any other of the
    // subsystems'): it runs on its own from here, through the event loop, and the engine keeps
    // count of it until it has ended. An operation still running when the engine goes runs
    // down its way out first.
    void Launch(QCoro::Task<> operation);
    // Some launched operation has not ended yet.
    [[nodiscard]] bool Busy() const { return running_ > 0; }
    // Files are being transferred or wait for their turn: ending the program would cut them.
    [[nodiscard]] bool TransfersPending() const;

  private:
    // TRANSFER on connections of their own; false when none would log in (the batch then goes
    // on the session's connection).
    [[nodiscard]] QCoro::Task<bool> transferBeside(std::uint16_t direction,
                                                   QVector<ListingEntry> remoteFiles,
                                                   QStringList localFiles, QString localPath);
    // Failed files waiting again (Retry Failed): on the lanes with more than one transfer at
    // once, else on the session's connection, which goes back to the folder shown afterwards.
    [[nodiscard]] QCoro::Task<> retry(QVector<int> ids);
    int transfersAtOnce_ = 1;
    // Connects, logs in and lists `startDir` on the site (an operation of its own).
    [[nodiscard]] QCoro::Task<> connectTo(SiteRecord site, QString startDir);
    [[nodiscard]] QCoro::Task<> track(QCoro::Task<> operation);
    int running_ = 0;

    // The session's work in the protocol chosen.
    [[nodiscard]] Batch& work();
    [[nodiscard]] FolderTransfer& folderWork();

    // The site of the session now or last open, and whether the server ended it while idle.
    SiteRecord site_;
    // The session's connection speaks SFTP (the site's host text named sftp://).
    bool sftpChosen_ = false;
    bool reconnectDue_ = false;

  signals:
    // EXIT has run: the window closes the program.
    void shutDown();
    // The session was ended (a protocol failure, DISCONNECT during a wait).
    void sessionEnded();
    // Every launched operation has ended.
    void settled();
};

}  // namespace kesto
