/*
 * Runs one SFTP session as coroutines on the Qt event loop, from the TCP connect through host key
 * check and login to idle keep-alives and teardown. libssh2 works on a non-blocking socket: a call
 * that reports EAGAIN is repeated by Retry, which suspends on the socket notifiers and a silence
 * timer until SocketReady, SilenceEnded or Drop resumes it. Begin admits an operation, Finish
 * keeps its work in worker_, and the work's WorkEnd marks the end and wakes the caller. The
 * session can vanish during a suspension, so code that resumes must check before it touches
 * libssh2 again.
 */
#include "sftp/SftpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/FailureReason.h"
#include "rules/HostText.h"
#include "sftp/SftpHostKeys.h"
#include "sftp/SftpRules.h"

namespace kesto {

namespace sftp_detail {

// Every block carries a header that links it into its session's list; a session freed in the
// middle of anything frees what libssh2 still held.
struct SessionMemory {
    // The alignment makes the header's size a multiple of 16, so the memory right behind it is
    // aligned as well as malloc's own result.
    struct alignas(16) Block {
        Block* prev;
        Block* next;
    };
    // The list is a ring with the head as its fixed member. An empty list points at itself, so
    // linking and unlinking need no null checks.
    Block head{&head, &head};
    // Leads a libssh2 callback, which is given only this memory object, back to the connection.
    // OpenWork sets it before the session is created.
    SftpConnection* owner = nullptr;

    // Inserts right behind the head. The old first block must get its new prev before head.next is
    // overwritten, or it could no longer be reached.
    void Link(Block* b) {
        b->next = head.next;
        b->prev = &head;
        head.next->prev = b;
        head.next = b;
    }
    // The neighbours' pointers are all it needs, which is why Release works without knowing the
    // session. The block's own pointers are left stale, so it must be freed or linked again.
    static void Unlink(Block* b) {
        b->prev->next = b->next;
        b->next->prev = b->prev;
    }
    // Returns the address just behind the header: for a count of 100 on a 64-bit system it takes
    // 116 bytes and hands out the address 16 bytes in.
    void* Allocate(size_t count) {
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + count));
        if (!b) {
            return nullptr;
        }
        Link(b);
        return b + 1;
    }
    // Steps back over the header to find what malloc returned, so it may only be given pointers
    // from Allocate or Reallocate. Null is ignored, as free() does.
    static void Release(void* p) {
        if (p) {
            Block* b = static_cast<Block*>(p) - 1;
            Unlink(b);
            std::free(b);
        }
    }
    // The block leaves the list before realloc, because a move would leave its neighbours pointing
    // at the old address. It is linked again wherever it ends up.
    void* Reallocate(void* p, size_t count) {
        if (!p) {
            return Allocate(count);
        }
        Block* b = static_cast<Block*>(p) - 1;
        Unlink(b);
        auto* moved = static_cast<Block*>(std::realloc(b, sizeof(Block) + count));
        if (!moved) {
            // A failed realloc leaves the old block valid, so it goes back into the list and the
            // caller still owns it.
            Link(b);
            return nullptr;
        }
        Link(moved);
        return moved + 1;
    }
    // Takes blocks from the front until the head points at itself. Pointers handed out earlier are
    // dead afterwards, so the libssh2 session must be gone by then.
    void FreeAll() {
        while (head.next != &head) {
            Block* b = head.next;
            Unlink(b);
            std::free(b);
        }
    }
    ~SessionMemory() { FreeAll(); }
};

namespace {

// libssh2 passes the address of the session's abstract pointer, which OpenWork set to the
// connection's SessionMemory; hence the extra dereference.
void* Alloc(size_t count, void** abstract) {
    return static_cast<SessionMemory*>(*abstract)->Allocate(count);
}
void Free(void* p, void** /*abstract*/) {
    SessionMemory::Release(p);
}
void* Realloc(void* p, size_t count, void** abstract) {
    return static_cast<SessionMemory*>(*abstract)->Reallocate(p, count);
}

}  // namespace

}  // namespace sftp_detail

using sftp_detail::SessionMemory;

// Keyboard-interactive: every prompt is answered with the site's password (servers ask for it
// under many wordings); the answers are the library's to free.
void KeyboardAnswers(const char* /*name*/, int /*nameLength*/, const char* /*instruction*/,
                     int /*instructionLength*/, int promptCount,
                     const LIBSSH2_USERAUTH_KBDINT_PROMPT* /*prompts*/,
                     LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
    // The password is in interactivePassword_ only while TryPassword runs a keyboard-interactive
    // login.
    auto* memory = static_cast<SessionMemory*>(*abstract);
    const QByteArray& password = memory->owner->interactivePassword_;
    for (int i = 0; i < promptCount; ++i) {
        // The answers must come from this allocator: libssh2 releases them through Free, which
        // steps back over a Block header that plain malloc memory would not have. The extra byte
        // holds the terminator and is not counted in the length.
        auto* text = static_cast<char*>(memory->Allocate(size_t(password.size()) + 1));
        if (!text) {
            // Without memory this prompt gets an empty answer, and the loop still fills in the
            // remaining responses.
            responses[i].text = nullptr;
            responses[i].length = 0;
            continue;
        }
        std::memcpy(text, password.constData(), size_t(password.size()));
        text[password.size()] = '\0';
        responses[i].text = text;
        responses[i].length = unsigned(password.size());
    }
}

// The MAC and key exchange parts appear only when libssh2 named a method, so no label stands
// without a value.
QString SshSecurity::Summary() const {
    QString text =
        QStringLiteral("SSH, host key %1 %2, cipher %3").arg(keyType, fingerprint, cipher);
    if (!mac.isEmpty()) {
        text += QStringLiteral(", MAC ") + mac;
    }
    if (!kex.isEmpty()) {
        text += QStringLiteral(", key exchange ") + kex;
    }
    return text;
}

SftpConnection::SftpConnection(SftpOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // A static local is initialised once per process, so the first connection made starts the
    // library and later ones reuse it.
    static const bool initialised = libssh2_init(0) == 0;
    Q_UNUSED(initialised);
    // Left empty, the folder would turn the paths built from it into /known_hosts and /id_rsa.
    if (options_.sshFolder.isEmpty()) {
        options_.sshFolder = QDir::homePath() + QStringLiteral("/.ssh");
    }
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this, &SftpConnection::SilenceEnded);
    keepAlive_.setSingleShot(true);
    connect(&keepAlive_, &QTimer::timeout, this, [this] { idleWork_ = IdleKeepAlive(); });
}

// Drop resumes the coroutines still suspended here, so they run to their end while the members
// they use exist.
SftpConnection::~SftpConnection() {
    Drop();
}

// The two halves differ after a cancel: the caller has its answer (publicDone), but the worker may
// still be finishing the request it had begun.
bool SftpConnection::busy() const {
    return (op_ && !op_->publicDone) || !worker_.isReady();
}

// An idle session is restarted so that the new interval counts from now; otherwise the next
// StartIdle picks it up. Zero or less means no timed keep-alives.
void SftpConnection::setKeepAliveMs(int ms) {
    options_.keepAliveMs = ms;
    if (idle_) {
        StopIdle();
        StartIdle();
    }
}

void SftpConnection::Log(const QString& line) const {
    if (log_) {
        log_(line);
    }
}

// ---- waits ----

void SftpConnection::ArmWait(std::coroutine_handle<> h, int directions) {
    // There is one slot, so only one coroutine may wait for the socket at a time. In directions,
    // bit 1 means readable and bit 2 writable; 0 asks libssh2 what its last call was blocked on.
    // If it names both, the value becomes 3 and both notifiers are switched on.
    socketWaiter_ = h;
    waitResult_ = Wait::Ready;
    if (directions == 0) {
        const int asked = session_ ? libssh2_session_block_directions(session_) : 0;
        if (asked & LIBSSH2_SESSION_BLOCK_INBOUND) {
            directions |= 1;
        }
        if (asked & LIBSSH2_SESSION_BLOCK_OUTBOUND) {
            directions |= 2;
        }
        if (directions == 0) {
            directions = 1;  // nothing to send: what comes next is the server's
        }
    }
    readNotifier_->setEnabled(directions & 1);
    writeNotifier_->setEnabled(directions & 2);
    // The timer starts afresh with each wait, so it limits silence and not the length of an
    // operation. With a limit of 30 seconds, replies that arrive 20 seconds apart do not time out.
    silence_.start(options_.waitTimeoutMs);
}

void SftpConnection::SocketReady() {
    // A notifier keeps firing while its condition holds, so both are switched off until the next
    // wait or idle period asks for them again.
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    if (idle_) {
        IdleReadable();
        return;
    }
    if (!socketWaiter_) {
        return;
    }
    silence_.stop();
    waitResult_ = Wait::Ready;
    // The slot is emptied before the resume, because the coroutine may wait again at once and
    // store its handle there. Nothing follows the resume, since it may have destroyed this object.
    std::exchange(socketWaiter_, {}).resume();
}

void SftpConnection::SilenceEnded() {
    // The notifiers are used unchecked here, so the timer has to be stopped before they are
    // retired, as Drop and EndSession do. The waiting coroutine is resumed as in SocketReady, but
    // finds TimedOut.
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    if (socketWaiter_) {
        waitResult_ = Wait::TimedOut;
        std::exchange(socketWaiter_, {}).resume();
    }
}

void SftpConnection::ResumeLater(std::coroutine_handle<> h) {
    // The handle is resumed from the event loop and not from inside the caller, whose own work may
    // be half done. One queued call at a time is enough, as ResumeReady posts the next itself.
    ready_.push_back(h);
    if (!resumeQueued_) {
        resumeQueued_ = true;
        QMetaObject::invokeMethod(this, &SftpConnection::ResumeReady, Qt::QueuedConnection);
    }
}

// One at a time from the top of the event loop; what resumes may even destroy the connection,
// whose Drop() then resumes the rest.
void SftpConnection::ResumeReady() {
    resumeQueued_ = false;
    // Drop may have emptied the queue after this call was posted.
    if (ready_.empty()) {
        return;
    }
    auto h = ready_.front();
    ready_.pop_front();
    // The next turn is posted before the resume, because this object may not exist after it.
    if (!ready_.empty()) {
        resumeQueued_ = true;
        QMetaObject::invokeMethod(this, &SftpConnection::ResumeReady, Qt::QueuedConnection);
    }
    h.resume();
}

QCoro::Task<SftpConnection::Wait> SftpConnection::WaitSocket(int directions) {
    // Drop resumes the socket's waiter once, so a coroutine that began to wait during a drop would
    // stay suspended for good.
    if (fd_ < 0 || dropping_) {
        co_return Wait::Aborted;
    }
    co_return co_await SocketWait{this, directions};
}

// libssh2 wants a call that reported EAGAIN made again with the same arguments. So step has to be
// repeatable, and whatever it refers to must stay unchanged until this returns. The result is the
// call's own code, or kTimedOut or kAborted when the wait ended without the socket being ready.
QCoro::Task<long> SftpConnection::Retry(std::function<long()> step) {
    while (true) {
        // Checked before each step, because the session may have been freed while this was
        // suspended.
        if (!alive()) {
            co_return kAborted;
        }
        const long rc = step();
        if (rc != LIBSSH2_ERROR_EAGAIN) {
            co_return rc;
        }
        const Wait w = co_await SocketWait{this, 0};
        if (w == Wait::TimedOut) {
            co_return kTimedOut;
        }
        if (w == Wait::Aborted) {
            co_return kAborted;
        }
    }
}

// ---- operations: one at a time ----

SftpConnection::WorkEnd::~WorkEnd() {
    // Work coroutines hold a WorkEnd as a local, so this runs on whichever way out they take.
    // Finish returns workDone, so it must be set before done wakes it.
    op->workDone = true;
    if (op->publicDone && !c->dropping_) {
        // A cancelled operation's rest is done: the session is idle from the next turn on.
        QPointer<SftpConnection> self(c);
        // This destructor runs inside the worker, so busy() would still be true now. Queueing the
        // check lets the coroutine finish first, and a new operation that starts in between keeps
        // the session from going idle.
        QMetaObject::invokeMethod(
            c,
            [self] {
                if (self && !self->busy()) {
                    self->StartIdle();
                }
            },
            Qt::QueuedConnection);
    }
    op->done->Resolve(true);
}

// Returns nothing when the operation may go ahead, otherwise the refusal. A foreground operation
// is admitted over a running keep-alive and waits for it to finish, whereas a keep-alive is
// refused while anything else runs. A cancelled operation no longer counts as running, but its
// remaining work is waited for too.
QCoro::Task<std::optional<SftpStatus>> SftpConnection::Begin(bool needOpen, bool background) {
    if (op_ && !op_->publicDone && (background || !op_->background)) {
        co_return SftpStatus{SftpStatus::Busy, QStringLiteral("Another operation runs.")};
    }
    auto op = std::make_shared<Op>();
    op->done = NewPending<bool>(false);
    op->background = background;
    // Set before the wait below, so that another Begin sees this operation as running and Cancel
    // can reach it while it waits its turn.
    op_ = op;
    StopIdle();
    while (!worker_.isReady()) {
        // A cancelled operation's request, or our keep-alive, is still being finished; it ends
        // within its own waits.
        co_await worker_;
    }
    // A refusal after this point has to set publicDone, or busy() would stay true and later
    // operations would be turned away.
    if (op->cancelled) {
        op->publicDone = true;
        co_return SftpStatus{SftpStatus::Cancelled, {}};
    }
    // Tested after the wait, because the session may have ended during it. Open and Close do
    // without an open session.
    if (needOpen && !open_) {
        op->publicDone = true;
        co_return SftpStatus{SftpStatus::Aborted, endedWhy_.isEmpty()
                                                      ? QStringLiteral("The session is not open.")
                                                      : endedWhy_};
    }
    co_return std::nullopt;
}

// Two things end the wait: WorkEnd, when the work is over, and Cancel, which answers early while
// the work runs on. True means that the work finished and nobody cancelled it.
QCoro::Task<bool> SftpConnection::Finish(QCoro::Task<> work) {
    // Kept as a copy because op_ may already belong to a later operation when this resumes.
    OpPtr op = op_;
    // Held in a member so that the work can outlive its caller's answer and the next Begin can
    // wait for it.
    worker_ = std::move(work);
    co_await *op->done;
    EndOperation(op);
    // A cancel counts even when the work came to its end before this resumed.
    co_return op->workDone && !op->cancelled;
}

void SftpConnection::EndOperation(const OpPtr& op) {
    op->publicDone = true;
    // A cancelled operation whose worker still runs fails the last test; WorkEnd starts the idle
    // watch for it later.
    if (op == op_ && open_ && worker_.isReady()) {
        StartIdle();
    }
}

SftpStatus SftpConnection::Failure(const QString& what, long rc) {
    // Read first, since EndSession frees the session that holds the error text.
    const QString why = what + QStringLiteral(": ") + LastFailure(rc);
    // A status from the SFTP server, such as a missing file, concerns one request, and a buffer
    // that was too small leaves the session usable. Other negative codes end it. So
    // LIBSSH2_ERROR_SFTP_PROTOCOL on a live session gives Failed and it stays open, while
    // LIBSSH2_ERROR_SOCKET_RECV gives Aborted and it is freed.
    const bool ends =
        rc == kTimedOut || rc == kAborted || !alive() ||
        (rc < 0 && rc != LIBSSH2_ERROR_SFTP_PROTOCOL && rc != LIBSSH2_ERROR_BUFFER_TOO_SMALL);
    if (ends) {
        if (alive()) {
            EndSession(why);
        }
        return SftpStatus{SftpStatus::Aborted, why};
    }
    return SftpStatus{SftpStatus::Failed, why};
}

void SftpConnection::RetireNotifiers() {
    // This can be reached from a notifier's own activated signal through SocketReady, so deletion
    // is left to the event loop. Switching them off at once matters because the descriptor is
    // closed soon after and its number may be reused.
    for (QSocketNotifier** n : {&readNotifier_, &writeNotifier_}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect(this);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void SftpConnection::Cancel() {
    // A background keep-alive is not the user's operation and is left to end by itself.
    if (!op_ || op_->publicDone || op_->cancelled || op_->background) {
        return;
    }
    op_->cancelled = true;
    Log(QStringLiteral("*** Cancelled"));
    if (op_->opening) {
        // Nothing of a session half opened is worth keeping.
        OpPtr op = op_;
        Drop();
        return;
    }
    // The caller gets its answer now, but the worker goes on to finish its request. Stopping it
    // halfway would leave libssh2 with a partly sent packet or an unread reply that the next
    // request would run into.
    op_->done->Resolve(false);
}

void SftpConnection::Drop() {
    // Coroutines resumed below can call Drop again, as Open does when it fails; the flag turns
    // that into a no-op.
    if (dropping_) {
        return;
    }
    dropping_ = true;
    const bool wasOpen = open_ || session_ != nullptr;
    open_ = false;
    idle_ = false;
    keepAlive_.stop();
    silence_.stop();
    // Freed before anything is resumed, so a coroutine that wakes finds no socket and cannot begin
    // another wait on it.
    FreeSession();
    if (wasOpen && endedWhy_.isEmpty()) {
        endedWhy_ = QStringLiteral("The session was ended.");
    }
    // Every coroutine that waits runs down its way out now.
    if (socketWaiter_) {
        waitResult_ = Wait::Aborted;
        std::exchange(socketWaiter_, {}).resume();
    }
    // The list is taken out whole, so whatever wakes up cannot change it under the loop. Waits
    // that are already over have expired and are skipped.
    for (const auto& weak : std::exchange(pending_, {})) {
        if (auto p = weak.lock()) {
            p->Abort();
        }
    }
    // These would normally get their turn from the event loop, but the destructor cannot wait for
    // that. The loop also takes handles that are added while it runs.
    while (!ready_.empty()) {
        auto h = ready_.front();
        ready_.pop_front();
        h.resume();
    }
    dropping_ = false;
}

void SftpConnection::FreeSession() {
    // The order matters: the notifiers go before the descriptor they watch, libssh2 is shut down
    // while its socket number and memory still exist, and the descriptor is closed last.
    RetireNotifiers();
    if (fd_ >= 0) {
        // Whatever libssh2 still wants to send fails at once from here on.
        ::shutdown(fd_, SHUT_RDWR);
    }
    if (session_) {
        // In blocking mode the two calls below run to their end instead of returning EAGAIN. They
        // do not wait for the server, because the socket has already been shut down.
        libssh2_session_set_blocking(session_, 1);
        if (sftp_) {
            libssh2_sftp_shutdown(sftp_);
        }
        libssh2_session_free(session_);
    }
    sftp_ = nullptr;
    session_ = nullptr;
    // Only after libssh2_session_free, which releases its blocks through this object. Blocks it
    // did not release are freed with it.
    memory_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SftpConnection::EndSession(const QString& why) {
    // The first reason is kept: once the session is no longer open, a later failure does not
    // replace it. A text left from before gives way when an open session ends.
    if (endedWhy_.isEmpty() || open_) {
        endedWhy_ = why;
    }
    Log(QStringLiteral("*** Session ended: ") + why);
    if (!dropping_) {
        // Not Drop(): the coroutine that noticed runs on and must not be resumed under itself.
        open_ = false;
        idle_ = false;
        keepAlive_.stop();
        silence_.stop();
        FreeSession();
    }
}

QCoro::Task<> SftpConnection::Close() {
    // A running operation is cancelled, then Begin waits until its request is through, so the
    // goodbye does not cut into it. If Begin refuses, the session is dropped without one.
    if (busy()) {
        Cancel();
    }
    auto refused = co_await Begin(false);
    if (refused) {
        Drop();
        co_return;
    }
    if (session_) {
        if (sftp_) {
            LIBSSH2_SFTP* sftp = sftp_;
            co_await Retry([sftp] { return long(libssh2_sftp_shutdown(sftp)); });
            sftp_ = nullptr;
        }
        // Looked at again because the session may have been freed while the shutdown above was
        // waiting.
        if (session_) {
            co_await Retry([this] {
                return long(libssh2_session_disconnect(session_, "Closed by the user"));
            });
        }
    }
    open_ = false;
    // Set before Drop, which fills in its own reason only when there is none.
    endedWhy_ = QStringLiteral("The session was closed.");
    // Close does not go through Finish, so it ends its operation by hand.
    op_->publicDone = true;
    Drop();
}

// ---- idle sessions ----

void SftpConnection::StartIdle() {
    // Both EndOperation and WorkEnd may start the idle watch, so a second call does nothing.
    if (!open_ || idle_ || fd_ < 0) {
        return;
    }
    idle_ = true;
    // Silence is normal while nothing is asked of the server, so the wait limit does not apply.
    silence_.stop();
    readNotifier_->setEnabled(true);
    writeNotifier_->setEnabled(false);
    if (options_.keepAliveMs > 0) {
        keepAlive_.start(options_.keepAliveMs);
    }
}

void SftpConnection::StopIdle() {
    keepAlive_.stop();
    // Only the idle watch is ours to end: a cancelled operation's work may still wait.
    if (idle_ && readNotifier_) {
        readNotifier_->setEnabled(false);
    }
    idle_ = false;
}

// Something arrived while nothing runs: the server closing, or a message of its own (its
// keep-alive) that a request of ours reads and answers.
void SftpConnection::IdleReadable() {
    char byte = 0;
    // Peeking leaves the byte in place for libssh2, which needs the whole stream. A result of 0
    // means the server closed its side; EAGAIN, EWOULDBLOCK and EINTR say nothing about the
    // connection and do not end it.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        const QString why = n == 0 ? QStringLiteral("The server closed the idle session.")
                                   : QStringLiteral("The idle session failed: %1")
                                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        EndSession(why);
        // Told after EndSession, so the handler finds the session already closed.
        if (ended_) {
            ended_(why);
        }
        return;
    }
    // Any request makes libssh2 read what has arrived. When it is done, StartIdle switches on the
    // read notifier that SocketReady switched off.
    idleWork_ = IdleKeepAlive();
}

QCoro::Task<> SftpConnection::IdleKeepAlive() {
    if (!idle_) {
        co_return;
    }
    Log(QStringLiteral("*** Keep-alive"));
    const SftpStatus status = co_await RunKeepAlive(true);
    // No caller waits for this result, so ended_ carries the news if the session is gone. Busy and
    // Cancelled are no failures, and a failure that leaves the session open is not reported.
    if (status.kind == SftpStatus::Aborted || status.kind == SftpStatus::Failed) {
        if (!open_ && ended_) {
            ended_(status.failure);
        }
    }
}

QCoro::Task<SftpStatus> SftpConnection::KeepAlive() {
    co_return co_await RunKeepAlive(false);
}

QCoro::Task<SftpStatus> SftpConnection::RunKeepAlive(bool background) {
    auto refused = co_await Begin(true, background);
    if (refused) {
        co_return *refused;
    }
    // Resolving "." changes nothing on the server but needs a reply, which shows that the session
    // works. The result is shared because the work may outlive this coroutine; only its status is
    // used.
    auto out = std::make_shared<SftpPath>();
    co_await Finish(RealPathWork(op_, out, QByteArrayLiteral(".")));
    co_return out->status;
}

// ---- why calls fail ----

QString SftpConnection::LastFailure(long rc) const {
    // The two codes of our own come first: they are not libssh2's, and with kAborted the session
    // may already be freed.
    if (rc == kTimedOut) {
        return QStringLiteral("The server sent nothing for %1.")
            .arg(WaitedFor(options_.waitTimeoutMs));
    }
    if (rc == kAborted) {
        return endedWhy_.isEmpty() ? QStringLiteral("The session was ended.") : endedWhy_;
    }
    // For this code the server's actual answer is kept in the SFTP part, not in the session's
    // error text.
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp_) {
        return SftpStatusText(libssh2_sftp_last_error(sftp_)) + u'.';
    }
    if (!session_) {
        return QStringLiteral("The session was ended.");
    }
    char* text = nullptr;
    int length = 0;
    // The last argument, 0, leaves the text in the library's hands, so it is copied before another
    // call can change it.
    libssh2_session_last_error(session_, &text, &length, 0);
    QString why = length > 0 ? QString::fromUtf8(text, length) : QString();
    switch (rc) {
        case LIBSSH2_ERROR_SOCKET_DISCONNECT:
        case LIBSSH2_ERROR_SOCKET_RECV:
        case LIBSSH2_ERROR_SOCKET_SEND:
            return QStringLiteral("The server closed the connection.");
        default:
            // With no text from the library, a code of -8 reads "Error -8."
            return why.isEmpty() ? QStringLiteral("Error %1.").arg(rc) : why + u'.';
    }
}

// ---- opening ----

QCoro::Task<SftpStatus> SftpConnection::Open(SftpSite site, SftpPrompts prompts) {
    // session_ is tested as well because it exists from the handshake on, long before open_ is
    // set.
    if (session_ || open_) {
        co_return SftpStatus{SftpStatus::Busy, QStringLiteral("The session is open already.")};
    }
    auto refused = co_await Begin(false);
    if (refused) {
        co_return *refused;
    }
    endedWhy_.clear();
    // Lets Cancel drop the connection at once instead of waiting for the work to finish.
    op_->opening = true;
    auto out = std::make_shared<SftpStatus>();
    OpPtr op = op_;
    co_await Finish(OpenWork(op, out, std::move(site), std::move(prompts)));
    // The status is adjusted to how things ended. A cancel outranks the error it caused on the way
    // out, and Done without an open session means that it ended between the last step of the work
    // and this resume.
    if (!open_) {
        if (op->cancelled && out->kind != SftpStatus::Cancelled) {
            *out = SftpStatus{SftpStatus::Cancelled, {}};
        } else if (out->kind == SftpStatus::Done) {
            *out = SftpStatus{SftpStatus::Aborted, QStringLiteral("The session was ended.")};
        }
        // Clears what a failed attempt left behind; otherwise the check at the top would refuse
        // the next Open.
        Drop();
    }
    co_return *out;
}

QCoro::Task<QString> SftpConnection::ConnectSocket(const SftpSite& site) {
    // Returns an empty string on success, with fd_ and both notifiers ready for the session, or
    // else the reason for the user.
    const QString where = HostAndPort(site.host, site.port);
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(site.host)) {
        addresses.append(literal);
    } else {
        auto lookup = NewPending<QHostInfo>(QHostInfo());
        const int id = QHostInfo::lookupHost(
            site.host, this, [lookup](const QHostInfo& info) { lookup->Resolve(info); });
        QTimer limit;
        limit.setSingleShot(true);
        bool timedOut = false;
        // Resolving with an empty QHostInfo only wakes the wait; the flag tells a timeout from a
        // real answer. It can be captured by reference because the timer lives in the same
        // coroutine frame.
        connect(&limit, &QTimer::timeout, this, [lookup, &timedOut] {
            timedOut = true;
            lookup->Resolve(QHostInfo());
        });
        limit.start(options_.waitTimeoutMs);
        const QHostInfo info = co_await *lookup;
        limit.stop();
        if (timedOut) {
            QHostInfo::abortHostLookup(id);
            co_return where + QStringLiteral(": the name lookup did not end.");
        }
        // Drop ends the wait as well, so this comes before the result is read; otherwise a
        // cancelled open would be reported as a missing host.
        if (dropping_ || (op_ && op_->cancelled)) {
            co_return QStringLiteral("Cancelled.");
        }
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            co_return where + QStringLiteral(": no such host.");
        }
        addresses = info.addresses();
    }
    QString lastWhy;
    // Addresses are tried in the resolver's order until one connects. If none does, only the last
    // reason is shown: with an unreachable IPv6 address followed by an IPv4 one that refuses, the
    // user reads about the refusal.
    for (const QHostAddress& address : std::as_const(addresses)) {
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        const int fd =
            ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastWhy = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        // SFTP sends many small requests and waits for the replies, so they should go out at once
        // and not be held back to be merged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(site.port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&a->sin6_addr, bytes.c, 16);
            a->sin6_scope_id = address.scopeId().toUInt();
            length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(site.port);
            // toIPv4Address returns host byte order and has to be converted; the IPv6 bytes are
            // already in network order and are copied as they are.
            a->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        }
        // Set before connecting, so that WaitSocket can use the notifiers and Drop can close the
        // socket while the connect is under way.
        fd_ = fd;
        readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        readNotifier_->setEnabled(false);
        writeNotifier_->setEnabled(false);
        connect(readNotifier_, &QSocketNotifier::activated, this, &SftpConnection::SocketReady);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &SftpConnection::SocketReady);
        int error = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // A connect in progress ends by making the socket writable, whether it worked or
                // not; SO_ERROR then tells which. The direction is given outright because there is
                // no libssh2 session to ask yet.
                const Wait w = co_await WaitSocket(2);
                if (w == Wait::Aborted) {
                    // Drop has already closed the descriptor, so the cleanup at the end of the
                    // loop must not run on it again.
                    co_return QStringLiteral("Cancelled.");
                }
                if (w == Wait::TimedOut) {
                    error = ETIMEDOUT;
                } else {
                    socklen_t size = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                }
            }
        }
        if (error == 0) {
            co_return QString();
        }
        lastWhy = QString::fromLocal8Bit(std::strerror(error));
        RetireNotifiers();
        ::close(fd);
        fd_ = -1;
    }
    co_return where + QStringLiteral(": ") + lastWhy + u'.';
}

QCoro::Task<> SftpConnection::OpenWork(OpPtr op, std::shared_ptr<SftpStatus> out, SftpSite site,
                                       SftpPrompts prompts) {
    // Declared first, so that each early return below still wakes Open. The failing branches only
    // record the reason; Open sees that the session did not open and drops what was built.
    WorkEnd end{this, op};
    site_ = site;
    const auto fail = [&out](const QString& why) { *out = SftpStatus{SftpStatus::Failed, why}; };
    Log(QStringLiteral("*** Connecting to %1 (SFTP)").arg(HostAndPort(site.host, site.port)));
    const QString connectFailure = co_await ConnectSocket(site);
    if (!connectFailure.isEmpty()) {
        fail(connectFailure);
        co_return;
    }
    // The memory has to exist first, because creating the session already allocates from it.
    memory_ = std::make_unique<SessionMemory>();
    memory_->owner = this;
    session_ = libssh2_session_init_ex(&sftp_detail::Alloc, &sftp_detail::Free,
                                       &sftp_detail::Realloc, memory_.get());
    if (!session_) {
        fail(QStringLiteral("The SSH library could not start a session."));
        co_return;
    }
    libssh2_session_set_blocking(session_, 0);
    // Only of use before the handshake, in which the host key type is agreed.
    PreferKnownHostKeys(site);
    const long shaken =
        co_await Retry([this] { return long(libssh2_session_handshake(session_, fd_)); });
    if (shaken != 0) {
        fail(HostAndPort(site.host, site.port) + QStringLiteral(": no SSH session: ") +
             LastFailure(shaken));
        co_return;
    }
    if (const char* banner = libssh2_session_banner_get(session_)) {
        banner_ = QString::fromUtf8(banner);
        Log(QStringLiteral("*** Server: ") + banner_);
    }
    const QString keyFailure = co_await CheckHostKey(op, site, prompts);
    if (!keyFailure.isEmpty()) {
        *out = SftpStatus{op->cancelled ? SftpStatus::Cancelled : SftpStatus::Failed, keyFailure};
        co_return;
    }
    const QString loginFailure = co_await Authenticate(op, site, prompts);
    if (!loginFailure.isEmpty()) {
        fail(loginFailure);
        co_return;
    }
    // A null result may mean a failure or just "not yet", so the session's last error is returned:
    // EAGAIN makes Retry call again, and anything else is final.
    const long started = co_await Retry([this] {
        sftp_ = libssh2_sftp_init(session_);
        return sftp_ ? 0L : long(libssh2_session_last_errno(session_));
    });
    if (started != 0) {
        fail(QStringLiteral("The server did not start its file transfer service: ") +
             LastFailure(started));
        co_return;
    }
    open_ = true;
    Log(QStringLiteral("*** ") + security_.Summary());
    *out = SftpStatus{};
}

void SftpConnection::PreferKnownHostKeys(const SftpSite& site) {
    // A server may own several host keys and shows one of them. If the files hold only its Ed25519
    // key and it showed the RSA one, there would be nothing to compare it with, so the types
    // already on record go into the choice of order.
    QStringList known;
    for (const QString& file :
         {options_.sshFolder + QStringLiteral("/known_hosts"), options_.ownKnownHosts}) {
        QFile f(file);
        if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
            for (const QString& type : KnownHostKeyTypes(f.readAll(), site.host, site.port)) {
                if (!known.contains(type)) {
                    known.append(type);
                }
            }
        }
    }
    const char** algorithms = nullptr;
    const int count = libssh2_session_supported_algs(session_, LIBSSH2_METHOD_HOSTKEY, &algorithms);
    QStringList supported;
    for (int i = 0; i < count; ++i) {
        supported.append(QString::fromLatin1(algorithms[i]));
    }
    // A negative count means failure: the loop above has not run and there is no array to free.
    // Otherwise only the array is released; its strings belong to the library.
    if (count > 0) {
        libssh2_free(session_, algorithms);
    }
    const QByteArray order = HostKeyMethodOrder(known, supported).toLatin1();
    // With nothing to ask for, the library keeps its own order.
    if (!order.isEmpty()) {
        libssh2_session_method_pref(session_, LIBSSH2_METHOD_HOSTKEY, order.constData());
    }
}

void SftpConnection::NoteSecurity(const QByteArray& hostKey, int keyType) {
    // Starts from empty, so nothing of an earlier session remains; the login fills in authMethod
    // later. Cipher and MAC are those of the client-to-server direction.
    security_ = SshSecurity{};
    security_.keyType = HostKeyTypeName(keyType);
    security_.fingerprint = KeyFingerprint(hostKey);
    const auto method = [this](int which) {
        const char* m = libssh2_session_methods(session_, which);
        return m ? QString::fromLatin1(m) : QString();
    };
    security_.cipher = method(LIBSSH2_METHOD_CRYPT_CS);
    security_.mac = method(LIBSSH2_METHOD_MAC_CS);
    security_.kex = method(LIBSSH2_METHOD_KEX);
}

QCoro::Task<QString> SftpConnection::CheckHostKey(OpPtr op, const SftpSite& site,
                                                  const SftpPrompts& prompts) {
    size_t length = 0;
    int type = 0;
    const char* raw = libssh2_session_hostkey(session_, &length, &type);
    if (!raw || length == 0) {
        co_return QStringLiteral("The server showed no host key.");
    }
    // A copy, because the raw key belongs to the session, which may be freed while the user is
    // being asked.
    const QByteArray key(raw, qsizetype(length));
    NoteSecurity(key, type);
    Log(QStringLiteral("*** Host key %1 %2").arg(security_.keyType, security_.fingerprint));
    const QString files[2] = {options_.sshFolder + QStringLiteral("/known_hosts"),
                              options_.ownKnownHosts};
    bool known = false;
    QStringList changed;
    // Both files are read to the end: one match in either makes the key known, and differing
    // entries are collected for the message.
    for (const QString& file : files) {
        if (file.isEmpty()) {
            continue;
        }
        const KnownHostScan scan = ScanKnownHosts(session_, file, site.host, site.port, key, type);
        if (scan.matchLine > 0) {
            known = true;
        }
        for (const KnownHostScan::Other& other : scan.others) {
            // known_hosts writes a host on a non-standard port in brackets, so for port 2222 the
            // suggested command names "[host]:2222"; on the standard port it is the bare name.
            changed.append(
                QStringLiteral("%1 line %2 holds %3 for it: remove that line (ssh-keygen "
                               "-R \"%4\" -f \"%1\") once you know the new key is "
                               "the server's.")
                    .arg(file)
                    .arg(other.line)
                    .arg(other.fingerprint,
                         site.port == kSshPort
                             ? site.host
                             : QStringLiteral("[%1]:%2").arg(site.host).arg(site.port)));
        }
    }
    // A differing entry counts only if no file matches. If known_hosts still holds an old key but
    // the program's own file holds the present one, the login goes on. Without a match it ends
    // here, and the user is not offered a way to accept.
    if (!changed.isEmpty() && !known) {
        co_return QStringLiteral(
            "The host key of %1 has changed: it may be someone in between.\nThe "
            "server shows %2 %3.\n")
                .arg(HostAndPort(site.host, site.port), security_.keyType, security_.fingerprint) +
            changed.join(u'\n');
    }
    if (known) {
        co_return QString();
    }
    // Unknown: the user decides; nothing of the login has gone out.
    HostKeyQuestion question{site.host, site.port, security_.keyType, security_.fingerprint};
    auto answer = NewPending<bool>(false);
    if (prompts.hostKey) {
        // The user may answer after the session was dropped and this coroutine is gone. The weak
        // pointer then yields nothing and the answer is ignored.
        std::weak_ptr<sftp_detail::Pending<bool>> weak = answer;
        prompts.hostKey(question, [weak](bool trust) {
            if (auto a = weak.lock()) {
                a->Resolve(trust);
            }
        });
    } else {
        // With no one to ask, an unknown key is refused.
        answer->Resolve(false);
    }
    const bool trusted = co_await *answer;
    if (!alive()) {
        co_return QStringLiteral("The session was ended.");
    }
    if (!trusted) {
        // Makes OpenWork report the refusal as Cancelled and not as a failure.
        op->cancelled = true;
        co_return QStringLiteral("The host key of %1 was not trusted.")
            .arg(HostAndPort(site.host, site.port));
    }
    if (!options_.ownKnownHosts.isEmpty()) {
        const QString why =
            RememberHostKey(session_, options_.ownKnownHosts, site.host, site.port, key, type);
        // The user has accepted the key, so the login goes on even if it cannot be stored.
        if (!why.isEmpty()) {
            Log(QStringLiteral("*** The host key could not be remembered: ") + why);
        }
    }
    co_return QString();
}

// ---- logging in ----

QCoro::Task<QString> SftpConnection::Authenticate(OpPtr op, const SftpSite& site,
                                                  const SftpPrompts& prompts) {
    const QByteArray user = site.user.toUtf8();
    char* list = nullptr;
    // Asking for the list is itself a login attempt with the method "none". No list can therefore
    // mean that the server let the user in without proof, which is returned as 1, or that the call
    // must be repeated or has failed.
    const long listed = co_await Retry([this, &user, &list] {
        list = libssh2_userauth_list(session_, user.constData(), unsigned(user.size()));
        if (list) {
            return 0L;
        }
        if (libssh2_userauth_authenticated(session_)) {
            return 1L;
        }
        return long(libssh2_session_last_errno(session_));
    });
    if (listed == 1) {
        security_.authMethod = QStringLiteral("none");
        co_return QString();
    }
    if (listed != 0) {
        co_return QStringLiteral("The server did not say how to log in: ") + LastFailure(listed);
    }
    const QStringList offered = AuthMethodsOffered(QByteArray(list));
    Log(QStringLiteral("*** The server offers: ") + offered.join(QStringLiteral(", ")));
    QStringList tried;
    bool in = false;
    if (offered.contains(QStringLiteral("publickey"))) {
        if (options_.useAgent && !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
            in = co_await TryAgent(user, tried);
        }
        // The agent comes first, then these files in turn, stopping at the first success or when
        // the session is gone. Password methods follow only if no key worked.
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            if (in || !alive()) {
                break;
            }
            const QString file = options_.sshFolder + u'/' + QLatin1String(name);
            if (QFile::exists(file)) {
                in = co_await TryKeyFile(op, user, file, prompts, tried);
            }
        }
    }
    if (!in && alive() && !site.password.isEmpty()) {
        if (offered.contains(QStringLiteral("password"))) {
            in = co_await TryPassword(user, site.password, false, tried);
        }
        // Some servers accept the same password only through this method, so it is tried after a
        // refused or absent password method.
        if (!in && alive() && offered.contains(QStringLiteral("keyboard-interactive"))) {
            in = co_await TryPassword(user, site.password, true, tried);
        }
    }
    if (in) {
        Log(QStringLiteral("*** Logged in as %1 by %2").arg(site.user, security_.authMethod));
        co_return QString();
    }
    QString why =
        QStringLiteral(
            "The server let %1 in by none of the methods tried.\nIt offers: %2.\n"
            "Tried: %3.")
            .arg(site.user,
                 offered.isEmpty() ? QStringLiteral("nothing") : offered.join(QStringLiteral(", ")),
                 tried.isEmpty() ? QStringLiteral("nothing (no agent, no key, no password)")
                                 : tried.join(QStringLiteral("; ")));
    if (!endedWhy_.isEmpty() && !alive()) {
        why += u'\n' + endedWhy_;
    }
    co_return why;
}

QCoro::Task<bool> SftpConnection::TryAgent(const QByteArray& user, QStringList& tried) {
    LIBSSH2_AGENT* agent = libssh2_agent_init(session_);
    if (!agent) {
        co_return false;
    }
    // Cleans up on whichever way out is taken, but only while the session exists. Once that is
    // freed, the agent's memory, which came from the session's allocator, has gone with it.
    struct AgentEnd {
        LIBSSH2_AGENT* agent;
        SftpConnection* c;
        ~AgentEnd() {
            if (c->session_) {
                libssh2_agent_disconnect(agent);
                libssh2_agent_free(agent);
            }
        }
    } agentEnd{agent, this};
    if (libssh2_agent_connect(agent) != 0 || libssh2_agent_list_identities(agent) != 0) {
        tried.append(QStringLiteral("agent (not reachable)"));
        co_return false;
    }
    int count = 0;
    struct libssh2_agent_publickey* identity = nullptr;
    struct libssh2_agent_publickey* previous = nullptr;
    // Passing the previous identity asks for the one after it, and null asks for the first. A
    // nonzero result means the end of the list or an error.
    while (libssh2_agent_get_identity(agent, &identity, previous) == 0) {
        previous = identity;
        ++count;
        const long rc = co_await Retry([agent, identity, &user] {
            return long(libssh2_agent_userauth(agent, user.constData(), identity));
        });
        if (rc == 0) {
            const QString comment =
                identity->comment ? QString::fromUtf8(identity->comment) : QString();
            security_.authMethod = QStringLiteral("agent key ") + comment;
            tried.append(QStringLiteral("agent"));
            co_return true;
        }
        // A timeout or a broken connection makes further keys pointless. Any other error counts
        // against this key alone, and the next one is tried.
        if (!alive() || rc == kTimedOut || rc == LIBSSH2_ERROR_SOCKET_DISCONNECT ||
            rc == LIBSSH2_ERROR_SOCKET_RECV || rc == LIBSSH2_ERROR_SOCKET_SEND) {
            tried.append(QStringLiteral("agent (%1)").arg(LastFailure(rc)));
            co_return false;
        }
    }
    tried.append(count == 0 ? QStringLiteral("agent (no keys)")
                            : QStringLiteral("agent (%1 keys, refused)").arg(count));
    co_return false;
}

QCoro::Task<std::optional<QString>> SftpConnection::AskPassphrase(
    OpPtr op, const QString& file,
    const std::function<void(const QString&, std::function<void(std::optional<QString>)>)>& ask) {
    auto answer = NewPending<std::optional<QString>>(std::nullopt);
    if (ask) {
        std::weak_ptr<sftp_detail::Pending<std::optional<QString>>> weak = answer;
        ask(file, [weak](std::optional<QString> given) {
            if (auto a = weak.lock()) {
                a->Resolve(std::move(given));
            }
        });
    } else {
        answer->Resolve(std::nullopt);
    }
    // An empty result covers a missing prompt, a user who declined, a cancel and an ended session;
    // TryKeyFile tells the last two apart by checking again.
    std::optional<QString> given = co_await *answer;
    if (!alive() || op->cancelled) {
        co_return std::nullopt;
    }
    co_return given;
}

QCoro::Task<bool> SftpConnection::TryKeyFile(OpPtr op, const QByteArray& user, const QString& file,
                                             const SftpPrompts& prompts, QStringList& tried) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        tried.append(QStringLiteral("%1 (%2)").arg(file, f.errorString()));
        co_return false;
    }
    // Reads at most 1 MiB (1 << 20 bytes), which bounds the memory used if the file is not a key
    // at all.
    const bool needsPassphrase = PrivateKeyNeedsPassphrase(f.read(1 << 20));
    f.close();
    const QByteArray privateFile = QFile::encodeName(file);
    // With a passphrase the public key is read out of the private file, so that a wrong
    // passphrase shows here, before the server is asked, and not as the server's refusal.
    const QByteArray publicFile = !needsPassphrase && QFile::exists(file + QStringLiteral(".pub"))
                                      ? QFile::encodeName(file + QStringLiteral(".pub"))
                                      : QByteArray();
    long rc = 0;
    // At most two rounds, and the second only for an encrypted key that could not be read, the
    // sign of a mistyped passphrase. A refusal by the server ends the loop at once, as another
    // passphrase would not change it.
    for (int attempt = 0;; ++attempt) {
        QByteArray passphrase;
        if (needsPassphrase) {
            const std::optional<QString> given = co_await AskPassphrase(
                op, file, attempt == 0 ? prompts.passphrase : prompts.wrongPassphrase);
            if (!alive() || op->cancelled) {
                co_return false;
            }
            if (!given) {
                // Declining the second prompt is noted as a wrong passphrase, because that is what
                // the first round found.
                tried.append(attempt == 0 ? QStringLiteral("%1 (no passphrase given)").arg(file)
                                          : QStringLiteral("%1 (wrong passphrase)").arg(file));
                co_return false;
            }
            passphrase = given->toUtf8();
        }
        rc = co_await Retry([&] {
            return long(libssh2_userauth_publickey_fromfile_ex(
                session_, user.constData(), unsigned(user.size()),
                publicFile.isEmpty() ? nullptr : publicFile.constData(), privateFile.constData(),
                passphrase.constData()));
        });
        // Overwritten only once Retry is over, because each repeated call reads it again.
        passphrase.fill('\0');
        if (rc != LIBSSH2_ERROR_FILE || !needsPassphrase || attempt == 1 || !alive()) {
            break;
        }
    }
    if (rc == 0) {
        security_.authMethod = QStringLiteral("key ") + file;
        tried.append(file);
        co_return true;
    }
    // (The library's "unrecognised public key" is the same code as "authentication failed".)
    if (rc == LIBSSH2_ERROR_FILE) {
        tried.append(QStringLiteral("%1 (%2)").arg(
            file, needsPassphrase
                      ? QStringLiteral("wrong passphrase, or not a key this program reads")
                      : QStringLiteral("not a key this program reads")));
    } else if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED ||
               rc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED) {
        tried.append(QStringLiteral("%1 (refused)").arg(file));
    } else {
        tried.append(QStringLiteral("%1 (%2)").arg(file, LastFailure(rc)));
    }
    co_return false;
}

QCoro::Task<bool> SftpConnection::TryPassword(const QByteArray& user, const QString& password,
                                              bool keyboard, QStringList& tried) {
    const QByteArray secret = password.toUtf8();
    long rc = 0;
    if (keyboard) {
        // The callback gets no argument of ours, only the session's memory object, so the password
        // has to be in a member. It stays there over all the repeats of the call and is cleared
        // afterwards.
        interactivePassword_ = secret;
        rc = co_await Retry([this, &user] {
            return long(libssh2_userauth_keyboard_interactive_ex(
                session_, user.constData(), unsigned(user.size()), &KeyboardAnswers));
        });
        interactivePassword_.fill('\0');
        interactivePassword_.clear();
    } else {
        rc = co_await Retry([this, &user, &secret] {
            return long(libssh2_userauth_password_ex(session_, user.constData(),
                                                     unsigned(user.size()), secret.constData(),
                                                     unsigned(secret.size()), nullptr));
        });
    }
    const QString method =
        keyboard ? QStringLiteral("keyboard-interactive") : QStringLiteral("password");
    if (rc == 0) {
        security_.authMethod = method;
        tried.append(method);
        co_return true;
    }
    // No password-change callback is passed above, so an expired password cannot be renewed here
    // and is listed as refused.
    tried.append(rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PASSWORD_EXPIRED
                     ? method + QStringLiteral(" (refused)")
                     : QStringLiteral("%1 (%2)").arg(method, LastFailure(rc)));
    co_return false;
}

}  // namespace kesto
