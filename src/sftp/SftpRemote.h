#pragma once

// One SSH file transfer connection behind the operations every remote connection offers
// (RemoteConnection), and the window's commands on it: connecting and logging in (the host key
// asked about through the view), the folder shown and its listing, Read, New Folder, Rename,
// Delete, Refresh and Disconnect. The work above it (the batch, whole folders) runs on it as on
// FTP. It reports to its own view; what it shares with other connections is the program's (the
// connection log, the user's session, the progress figures).
//
// A download arrives in the connection's receive file (a cut one is kept as the partial file
// beside its target, with the facts of the remote file, and resumed from there when the file is
// unchanged); an upload grows under a hidden name beside its target on the server and is renamed
// into place once whole.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>

#include "core/Operations.h"
#include "remote/RemoteConnection.h"
#include "rules/HotlistFormat.h"
#include "sftp/SftpConnection.h"

namespace kesto {

class ConnectionLog;
class CredentialStore;
class EngineView;
class Progress;
struct Session;

struct SftpContext {
    ConnectionLog& log;
    Session& session;
    Progress& progress;
    // Where a key's passphrase is kept when the user asks for it (none: never kept).
    CredentialStore* passphrases = nullptr;
};

// The connection's receive file, and how its lines in the connection log begin.
struct SftpFiles {
    QString data;
    QString logPrefix;
};

class SftpRemote : public RemoteConnection {
  public:
    SftpRemote(const SftpContext& context, EngineView& view, SftpOptions options, SftpFiles files);
    ~SftpRemote() override;
    SftpRemote(const SftpRemote&) = delete;
    SftpRemote& operator=(const SftpRemote&) = delete;

    // Connects to the site (its host text names sftp://), checks the host key and logs in;
    // false when it did not (the message has been shown, unless the session was ended).
    [[nodiscard]] QCoro::Task<bool> Open(const SiteRecord& site) override {
        return openSite(site);  // the coroutine keeps a copy of the record
    }
    // Goes to the folder and shows it: ".." the parent, empty the folder shown (listed again),
    // a path the user typed (UTF-8) or a name in the folder shown.
    [[nodiscard]] QCoro::Task<> ChangeDirectory(QByteArray folder);

    // The window's commands, each an operation of its own (refused while another one runs).
    [[nodiscard]] QCoro::Task<> OpenDirectory(ListingEntry dir);
    [[nodiscard]] QCoro::Task<> PathEntered(QString path);
    [[nodiscard]] QCoro::Task<> Refresh();
    // A link: entered as a folder; where it leads to no folder and the user agrees, true (the
    // caller downloads it as a file).
    [[nodiscard]] QCoro::Task<bool> OpenLink(ListingEntry link);
    [[nodiscard]] QCoro::Task<> ReadFile(ListingEntry file);
    [[nodiscard]] QCoro::Task<> NewFolder(QString name);
    [[nodiscard]] QCoro::Task<> Rename(ListingEntry entry, QString newName);
    [[nodiscard]] QCoro::Task<> Delete(QVector<ListingEntry> entries);
    [[nodiscard]] QCoro::Task<> Disconnect();

    // Cancel: true when a transfer, text read or listing runs and has been asked to stop.
    bool Cancel() override;
    // Ends the session at once; every wait resumes as Aborted before this returns.
    void Drop() override;
    // A remote command could run now.
    [[nodiscard]] bool Ready() const;

    // RemoteConnection.
    OperationState& State() override { return state; }
    Operations& Ops() override { return ops; }
    [[nodiscard]] bool Connected() const override { return sftp.isOpen(); }
    [[nodiscard]] const RemoteListing& Listing() const override { return listing_; }
    [[nodiscard]] QString CurrentDirectory() const override { return pathText_; }
    [[nodiscard]] QByteArray CurrentPathBytes() const override { return path_; }
    [[nodiscard]] QCoro::Task<> ListAgain() override;
    [[nodiscard]] QCoro::Task<> ShowPath(QByteArray path) override;
    [[nodiscard]] QCoro::Task<bool> List(QString shownPath, RemoteListing& into,
                                         bool& cut) override;
    [[nodiscard]] QCoro::Task<bool> Enter(RemoteName folder, QByteArray& path,
                                          QString& why) override;
    [[nodiscard]] QCoro::Task<WaitResult> GoTo(RemoteName folder) override;
    [[nodiscard]] QCoro::Task<WaitResult> MakeFolder(RemoteName name) override;
    [[nodiscard]] QString Refusal() const override { return refusal_; }
    [[nodiscard]] QCoro::Task<bool> Download(RemoteEntry file, QString localPath,
                                             QString remoteFolder,
                                             ExistingFiles* existing) override;
    [[nodiscard]] QCoro::Task<qint64> UploadResumePoint(QString name, QString localPath,
                                                        qint64 listedRemoteSize) override;
    [[nodiscard]] QCoro::Task<bool> Upload(QString name, QString localPath, qint64 resumeAt,
                                           BeforeUpload before) override;

    OperationState state;
    Operations ops;
    SftpConnection sftp;

    // The passphrases the user gave this connection's login, by key file, held while its
    // session lasts (never written); and those another connection to the same site was given,
    // tried before anything is asked (a lane logs in with its session's). One that does not open
    // its key is forgotten.
    QHash<QString, QString> passphrasesGiven;
    QHash<QString, QString> passphrasesLent;

    // Runs after every end of the session, once the remote lists are empty.
    std::function<void()> SessionEnded;
    // The server ended the session while it was idle.
    std::function<void()> EndedByServer;

  private:
    [[nodiscard]] QCoro::Task<bool> openSite(SiteRecord site);
    // The path a name or a typed path leads to from the folder shown.
    [[nodiscard]] QByteArray pathTo(const QByteArray& folder) const;
    // The session ended, or the program quits, since `generation`.
    [[nodiscard]] bool ended(int generation) const;
    // Lists `path` as the lists show it; false, with the reason in refusal_, when the server
    // refused (or the session ended).
    [[nodiscard]] QCoro::Task<bool> readListing(QByteArray path, RemoteListing& into, bool& cut);
    // The folder shown, listed again after a change (the throughput shown meanwhile).
    [[nodiscard]] QCoro::Task<> relist(int generation);
    // A name the user typed that the server could not take; the message has been shown.
    [[nodiscard]] bool nameUsable(const QString& name);
    [[nodiscard]] SftpProgress progressFrom(qint64 offset);
    // The key's passphrase: the one kept for it, else the user's answer (kept when asked to).
    // `wrong`: the one given did not open the key; a kept one is forgotten and the user asked
    // (the user's own answer is not asked for again).
    QCoro::Task<> answerPassphrase(QString keyFile, bool wrong,
                                   std::function<void(std::optional<QString>)> answer);
    // The security mark and the log's session line.
    void showSecurity();

    Session& session_;
    Progress& progress_;
    EngineView& view_;
    ConnectionLog& log_;
    CredentialStore* passphrases_;
    SftpFiles files_;
    SiteRecord site_;
    QSet<QString> keptPassphraseGiven_;  // key files this login tried with a kept passphrase
    QSet<QString> lentTried_;            // and with one lent (passphrasesLent)
    QString where_;                      // host and port, for the partial files' facts
    RemoteListing listing_;
    QByteArray path_;
    QString pathText_;
    QString refusal_;
    // The directory change of a link that leads to no folder shows no message: the reason
    // goes here.
    QString* linkRefused_ = nullptr;
};

}  // namespace kesto
