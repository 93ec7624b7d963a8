#pragma once

// One SSH file transfer session: a TCP socket of its own, libssh2 run non-blocking on it, and
// every wait a suspension of the calling coroutine that resumes when the socket is ready (a
// QSocketNotifier in the one event loop) or when the connection has been silent for its wait
// time. No thread, no nested event loop.
//
// Operations run one at a time; one asked for while another runs ends at once as Busy. Names and
// paths are the server's bytes both ways. Every result is a value (SftpTypes.h).
//
// Cancel() ends the running operation at once (its result says Cancelled). What libssh2 was in
// the middle of is finished behind it (a request half sent, the remote file's handle closed), so
// the session stays usable; the next operation starts once that is done (a bounded wait). A
// cancelled download writes nothing more into its local file; a cancelled upload has sent what
// its result says.
//
// Drop() ends the session at once: every pending wait resumes as Aborted, synchronously, so each
// running coroutine runs to its end before Drop() returns. The destructor drops. Never destroy
// the connection from inside one of its callbacks (progress, prompts, log): use deleteLater().

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sftp/SftpTypes.h"

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;
struct _LIBSSH2_SFTP_ATTRIBUTES;
struct _LIBSSH2_USERAUTH_KBDINT_PROMPT;
struct _LIBSSH2_USERAUTH_KBDINT_RESPONSE;

namespace kesto {

class SftpConnection;

namespace sftp_detail {

// An answer that comes later (a question to the user, the end of an operation, a host lookup):
// resolved once; the coroutine waiting for it resumes from the event loop (at once while the
// connection drops). Held by shared_ptr, so an answer after the session ended touches nothing
// that is gone.
class PendingBase {
  public:
    virtual ~PendingBase() = default;
    virtual void Abort() = 0;
};

template <typename T>
class Pending : public PendingBase, public std::enable_shared_from_this<Pending<T>> {
  public:
    Pending(SftpConnection* owner, T abortValue) : owner_(owner), abortValue_(abortValue) {}
    void Resolve(T value);
    void Abort() override;
    [[nodiscard]] bool resolved() const { return value_.has_value(); }

    struct Awaiter {
        std::shared_ptr<Pending> p;
        bool await_ready() const noexcept { return p->value_.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { p->waiter_ = h; }
        T await_resume() { return *p->value_; }
    };
    Awaiter operator co_await() { return Awaiter{this->shared_from_this()}; }

  private:
    friend class kesto::SftpConnection;
    SftpConnection* owner_;
    T abortValue_;
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};

// The libssh2 allocations of one session, so that a session dropped in the middle of anything
// leaves nothing behind.
struct SessionMemory;

}  // namespace sftp_detail

class SftpConnection : public QObject {
    Q_OBJECT
  public:
    explicit SftpConnection(SftpOptions options, QObject* parent = nullptr);
    ~SftpConnection() override;
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Connects, checks the host key (asking through `prompts` when it is unknown: nothing of the
    // login goes out before it is accepted), logs in (agent, the user's keys, the site's
    // password) and starts the file transfer subsystem.
    QCoro::Task<SftpStatus> Open(SftpSite site, SftpPrompts prompts);

    QCoro::Task<SftpListing> List(QByteArray folder);
    // The remote file into the local one from `offset` (the local file is cut to `offset`
    // first and must hold at least that much). Checked by size at its end.
    QCoro::Task<SftpTransfer> Download(QByteArray remote, QString local, qint64 offset,
                                       SftpProgress progress = {});
    // The remote file as text into the local file, made anew.
    QCoro::Task<SftpTransfer> ReadText(QByteArray remote, QString local,
                                       SftpProgress progress = {});
    // The local file to `remote` from `offset`. The bytes go to the hidden name beside it
    // (PartialUploadName) and are renamed into place once the server holds them whole; a resume
    // (offset > 0) goes on in that hidden file. A server that refuses the hidden name gets the
    // file under its own name (the result says `direct`).
    QCoro::Task<SftpTransfer> Upload(QString local, QByteArray remote, qint64 offset,
                                     SftpProgress progress = {});
    QCoro::Task<SftpStatus> MakeFolder(QByteArray path);
    QCoro::Task<SftpStatus> Rename(QByteArray from, QByteArray to);
    QCoro::Task<SftpStatus> DeleteFile(QByteArray path);
    QCoro::Task<SftpStatus> DeleteFolder(QByteArray path);  // an empty one
    QCoro::Task<SftpStat> Stat(QByteArray path);
    QCoro::Task<SftpPath> RealPath(QByteArray path = QByteArrayLiteral("."));
    // One request that the server must answer; a session it no longer answers ends.
    QCoro::Task<SftpStatus> KeepAlive();

    void Cancel();
    // The polite end: the subsystem and the session closed, the connection too (bounded).
    QCoro::Task<> Close();
    void Drop();

    [[nodiscard]] bool isOpen() const { return open_; }
    [[nodiscard]] bool busy() const;
    [[nodiscard]] const SshSecurity& security() const { return security_; }
    [[nodiscard]] QString serverBanner() const { return banner_; }
    [[nodiscard]] int waitTimeoutMs() const { return options_.waitTimeoutMs; }
    void setWaitTimeoutMs(int ms) { options_.waitTimeoutMs = ms; }
    // Where the next Open looks for keys and remembered hosts, and its waits.
    void setOptions(SftpOptions options) { options_ = std::move(options); }
    void setKeepAliveMs(int ms);
    // Lines for the connection log.
    void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }
    // Told when the server ends a session that is idle (no operation runs), with why.
    void setEnded(std::function<void(const QString&)> ended) { ended_ = std::move(ended); }

  private:
    template <typename T>
    friend class sftp_detail::Pending;

    enum class Wait { Ready, TimedOut, Aborted };
    struct Op {
        bool cancelled = false;
        bool workDone = false;
        bool publicDone = false;
        bool opening = false;
        bool background = false;  // our own keep-alive: a command of the user waits for it
        qint64 moved = 0;         // bytes moved so far, for the result of a cancelled transfer
        std::shared_ptr<sftp_detail::Pending<bool>> done;
    };
    using OpPtr = std::shared_ptr<Op>;
    // Ends the work's part of an operation on every way out of its coroutine.
    struct WorkEnd {
        SftpConnection* c;
        OpPtr op;
        ~WorkEnd();
    };

    struct SocketWait {
        SftpConnection* c;
        int directions;  // 0: as libssh2 asks
        bool await_ready() const noexcept { return c->fd_ < 0 || c->dropping_; }
        void await_suspend(std::coroutine_handle<> h) { c->ArmWait(h, directions); }
        Wait await_resume() const noexcept {
            return c->fd_ < 0 || c->dropping_ ? Wait::Aborted : c->waitResult_;
        }
    };

    // Results beside libssh2's own error codes.
    static constexpr long kTimedOut = -100000;
    static constexpr long kAborted = -100001;

    [[nodiscard]] bool alive() const { return session_ != nullptr && !dropping_; }
    void ArmWait(std::coroutine_handle<> h, int directions);
    void SocketReady();
    void SilenceEnded();
    void ResumeLater(std::coroutine_handle<> h);
    void ResumeReady();
    template <typename T>
    std::shared_ptr<sftp_detail::Pending<T>> NewPending(T abortValue);

    // Calls `step` until it gives anything but LIBSSH2_ERROR_EAGAIN, waiting between tries;
    // kTimedOut or kAborted when the wait ends otherwise. Never calls once the session is gone.
    QCoro::Task<long> Retry(std::function<long()> step);
    // After a cancel in the middle of a pipelined write: the writes in flight are sent whole and
    // answered, so that no packet is left half sent when the next request goes out (libssh2
    // would send the rest of the old packet in its place). False when the session ended.
    QCoro::Task<bool> Settle(_LIBSSH2_SFTP_HANDLE* file, const char* window);
    // Waits for the socket in `directions` (QSocketNotifier::Read = 1, Write = 2 as bits).
    QCoro::Task<Wait> WaitSocket(int directions);

    // Claims the connection for one operation: nullopt when it may go on, or why not. Waits
    // for the work of a cancelled operation to finish first.
    QCoro::Task<std::optional<SftpStatus>> Begin(bool needOpen = true, bool background = false);
    // Runs `work` as the operation's work and waits for its end or its cancel: true when the
    // work ended.
    QCoro::Task<bool> Finish(QCoro::Task<> work);
    void EndOperation(const OpPtr& op);
    // The status of a call that failed: the session ends where the call left it unusable.
    SftpStatus Failure(const QString& what, long rc);
    void RetireNotifiers();

    // Open's parts.
    QCoro::Task<> OpenWork(OpPtr op, std::shared_ptr<SftpStatus> out, SftpSite site,
                           SftpPrompts prompts);
    QCoro::Task<QString> ConnectSocket(const SftpSite& site);
    QCoro::Task<QString> CheckHostKey(OpPtr op, const SftpSite& site, const SftpPrompts& prompts);
    QCoro::Task<QString> Authenticate(OpPtr op, const SftpSite& site, const SftpPrompts& prompts);
    QCoro::Task<bool> TryAgent(const QByteArray& user, QStringList& tried);
    QCoro::Task<bool> TryKeyFile(OpPtr op, const QByteArray& user, const QString& file,
                                 const SftpPrompts& prompts, QStringList& tried);
    // The answer to a passphrase question (`ask` one of the prompts); nullopt when there was
    // none or the session ended.
    QCoro::Task<std::optional<QString>> AskPassphrase(
        OpPtr op, const QString& file,
        const std::function<void(const QString&, std::function<void(std::optional<QString>)>)>&
            ask);
    QCoro::Task<bool> TryPassword(const QByteArray& user, const QString& password, bool keyboard,
                                  QStringList& tried);
    void NoteSecurity(const QByteArray& hostKey, int keyType);
    // Asks for the host key types the known-hosts files hold for the site first.
    void PreferKnownHostKeys(const SftpSite& site);

    // The operations' work.
    QCoro::Task<> ListWork(OpPtr op, std::shared_ptr<SftpListing> out, QByteArray folder);
    QCoro::Task<SftpTransfer> RunTransfer(bool upload, QByteArray remote, QString local,
                                          qint64 offset, SftpProgress progress);
    QCoro::Task<> ReceiveWork(OpPtr op, std::shared_ptr<SftpTransfer> out, QByteArray remote,
                              QString local, qint64 offset, SftpProgress progress);
    QCoro::Task<> SendWork(OpPtr op, std::shared_ptr<SftpTransfer> out, QString local,
                           QByteArray remote, qint64 offset, SftpProgress progress);
    // New folder, rename, delete file, delete folder: one request each.
    QCoro::Task<SftpStatus> RunSimple(int kind, QByteArray a, QByteArray b);
    QCoro::Task<> SimpleWork(OpPtr op, std::shared_ptr<SftpStatus> out, int kind, QByteArray a,
                             QByteArray b);
    QCoro::Task<> StatWork(OpPtr op, std::shared_ptr<SftpStat> out, QByteArray path);
    QCoro::Task<> RealPathWork(OpPtr op, std::shared_ptr<SftpPath> out, QByteArray path);

    // Remote files by their handles.
    QCoro::Task<_LIBSSH2_SFTP_HANDLE*> OpenRemote(const QByteArray& path, unsigned long flags,
                                                  long mode, int type, QString& failure);
    QCoro::Task<bool> CloseRemote(_LIBSSH2_SFTP_HANDLE* handle);
    QCoro::Task<long> StatRemote(const QByteArray& path, bool followLinks,
                                 _LIBSSH2_SFTP_ATTRIBUTES& attrs);
    QCoro::Task<long> StatHandle(_LIBSSH2_SFTP_HANDLE* handle, _LIBSSH2_SFTP_ATTRIBUTES& attrs);
    QCoro::Task<long> RenameRemote(const QByteArray& from, const QByteArray& to);
    QCoro::Task<long> RemoveRemote(const QByteArray& path);
    // Why the last call failed, as a reason below a message.
    [[nodiscard]] QString LastFailure(long rc) const;
    void EndSession(const QString& why);
    void FreeSession();
    void Log(const QString& line) const;

    // Idle sessions: the keep-alive and a server that ends the session.
    QCoro::Task<SftpStatus> RunKeepAlive(bool background);
    void StartIdle();
    void StopIdle();
    void IdleReadable();
    QCoro::Task<> IdleKeepAlive();

    SftpOptions options_;
    SftpSite site_;
    std::unique_ptr<sftp_detail::SessionMemory> memory_;
    _LIBSSH2_SESSION* session_ = nullptr;
    _LIBSSH2_SFTP* sftp_ = nullptr;
    int fd_ = -1;
    bool open_ = false;
    bool dropping_ = false;
    bool idle_ = false;
    QString endedWhy_;  // why the session ended under the last operation
    QString banner_;
    SshSecurity security_;
    QSocketNotifier* readNotifier_ = nullptr;   // children; retired with deleteLater(), since a
    QSocketNotifier* writeNotifier_ = nullptr;  // session may end inside their own signal
    QTimer silence_;
    QTimer keepAlive_;
    Wait waitResult_ = Wait::Ready;
    std::coroutine_handle<> socketWaiter_;
    std::deque<std::coroutine_handle<>> ready_;
    bool resumeQueued_ = false;
    std::vector<std::weak_ptr<sftp_detail::PendingBase>> pending_;
    OpPtr op_;
    QCoro::Task<> worker_;
    QCoro::Task<> idleWork_;
    std::function<void(const QString&)> log_;
    std::function<void(const QString&)> ended_;
    // Keyboard-interactive answers every prompt with this password while it runs.
    QByteArray interactivePassword_;
    friend void KeyboardAnswers(const char*, int, const char*, int, int,
                                const _LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                                _LIBSSH2_USERAUTH_KBDINT_RESPONSE*, void**);
};

namespace sftp_detail {

template <typename T>
void Pending<T>::Resolve(T value) {
    if (value_) {
        return;
    }
    value_ = std::move(value);
    if (waiter_) {
        auto h = std::exchange(waiter_, {});
        if (owner_ && !owner_->dropping_) {
            owner_->ResumeLater(h);
        } else {
            h.resume();
        }
    }
}

template <typename T>
void Pending<T>::Abort() {
    owner_ = nullptr;
    Resolve(abortValue_);
}

}  // namespace sftp_detail

template <typename T>
std::shared_ptr<sftp_detail::Pending<T>> SftpConnection::NewPending(T abortValue) {
    auto p = std::make_shared<sftp_detail::Pending<T>>(this, std::move(abortValue));
    std::erase_if(pending_, [](const auto& w) { return w.expired(); });
    pending_.push_back(p);
    return p;
}

}  // namespace kesto
