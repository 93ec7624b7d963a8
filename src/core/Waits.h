#pragma once

// Waits are suspensions: the coroutine that waits returns to the one event loop and is resumed
// once what it waits for holds, so the window stays live without a nested loop and two waits
// never hold each other up. They always end.
//
// The program's suspended waits sit in one hub. Whatever may change what a wait looks at (bytes
// on a socket, a cancel, the end of a session, an answer of the user, the store or the name
// lookup) wakes the hub, which then looks at every wait once, from the top of the event loop
// (never from inside the handler that woke it): those whose condition holds at that moment are
// resumed. A timer brings the look when a wait's time runs out. A wait whose outcome is known
// already (the session has ended, the program quits, the condition holds) does not suspend at all,
// so code running down its way out after an end never suspends again.
//
// GCC 12 keeps the temporaries of a co_await expression in the coroutine's frame, and gets three
// kinds wrong: a conditional (?:) that makes one (destroyed twice), the array behind a braced
// list of values (an initializer_list) and a QStringLiteral. Such an argument is made in a local
// first; reply codes travel as a ReplyCodeSet, which a braced list of codes makes without an array.
// An awaited call inside a loop that copies a struct of strings into a by-value parameter broke
// the copy on the loop's second turn (-O2): such a call takes it by reference where the callee
// is done with it before it first suspends.
// And QCoro 0.8 moves from what `co_return` names when it is an lvalue that may be changed: a
// member or an element is returned as a copy (`co_return QString(member);`), never by its name.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <map>

namespace kesto {

// What the waits of one connection follow: the session's end (its generation moves on), the
// program's end, and how long the connection may stay quiet. Each connection has its own.
struct WaitRules {
    explicit WaitRules(const bool& quitting) : Quitting(quitting) {}

    // Set once the program ends: every wait ends at once.
    const bool& Quitting;
    // Raised when the session is torn down under a waiting operation (DISCONNECT, EXIT):
    // every wait then ends at once and its operation stops without further messages.
    int SessionGeneration = 0;
    // How long a wait may see nothing arrive before it gives up (tests shorten it).
    int WaitTimeoutMs = 30000;
    // Last time bytes arrived on the connection; waits measure their silence from it.
    QElapsedTimer LastActivity;
    // How many waits are suspended now (questions to the user included): the session is not
    // idle then.
    int WaitsRunning = 0;

    void NoteActivity() { LastActivity.restart(); }
};

enum class WaitResult {
    Done,      // the awaited condition holds
    Failed,    // the failure condition holds (a refusal, a closed connection)
    TimedOut,  // nothing arrived for the session's wait time (or the wait's own bound ran out)
    Aborted,   // the session was ended (DISCONNECT, EXIT) while waiting
};

class Wait;

class WakeHub : public QObject {
  public:
    // The program's one hub.
    static WakeHub& Program();

    // Something a wait may look at has changed: every wait is looked at soon, from the event
    // loop. Calls coalesce into one look.
    void Wake();
    // Every wait is looked at now (the program quits: each resumes as Aborted and its
    // coroutine runs down its way out before this returns).
    void CheckNow();
    // A wait's condition changes with time alone (a bound of its own, a count the system
    // keeps): it is looked at again within this many milliseconds. Asked from inside a
    // condition, for the next look only.
    void LookWithin(qint64 ms);
    // The hub's clock, in milliseconds.
    [[nodiscard]] qint64 Now() const { return clock_.elapsed(); }
    // Waits suspended now.
    [[nodiscard]] int Waiting() const { return int(waiting_.size()); }

  private:
    friend class Wait;
    WakeHub();
    void enter(Wait* wait);
    void leave(Wait* wait);
    void pass();
    void arm();

    QElapsedTimer clock_;
    QTimer timer_;
    std::map<quint64, Wait*> waiting_;
    quint64 nextId_ = 1;
    bool passQueued_ = false;
    qint64 lookBy_ = -1;  // the next look asked for by LookWithin, on the hub's clock
};

// One suspension. Made by the functions below and awaited at once:
//     const WaitResult r = co_await Until(session, done, failed);
class Wait {
  public:
    enum class Kind {
        Session,  // the session's rules: its end, its quiet time
        Answer,   // the session's end, no quiet time (a question waits for the user)
        Bounded,  // no session: a bound of its own
        Turn,     // the next look of the hub
    };
    Wait(Kind kind, WaitRules* rules, std::function<bool()> done, std::function<bool()> failed,
         qint64 boundMs);
    ~Wait();
    // Moved only before it is awaited (into the awaiting coroutine's frame).
    Wait(Wait&& other) noexcept;
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    Wait& operator=(Wait&&) = delete;

    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    [[nodiscard]] WaitResult await_resume() const { return result_; }

  private:
    friend class WakeHub;
    // The outcome if the wait is over now.
    [[nodiscard]] bool settled(bool inPass);
    // When the wait times out, on the hub's clock; -1: never.
    [[nodiscard]] qint64 deadline() const;

    Kind kind_;
    WaitRules* rules_;
    std::function<bool()> done_;
    std::function<bool()> failed_;
    int generation_ = 0;
    qint64 started_ = 0;  // on the hub's clock
    qint64 boundAt_ = -1;
    quint64 id_ = 0;  // while suspended in the hub
    std::coroutine_handle<> handle_;
    WaitResult result_ = WaitResult::Aborted;
};

// Until done() or failed() holds, the session has been quiet for its wait time, or the session is
// ended. Silence is measured from the wait's start or the session's last activity, whichever is
// later.
[[nodiscard]] Wait Until(WaitRules& rules, std::function<bool()> done,
                         std::function<bool()> failed = {});
// Until done() holds or the session is ended, however long it takes (the user's answer).
[[nodiscard]] Wait UntilAnswered(WaitRules& rules, std::function<bool()> done);
// Until done() or failed() holds, or `ms` have passed (TimedOut); no session's rules.
[[nodiscard]] Wait UntilWithin(std::function<bool()> done, std::function<bool()> failed, qint64 ms);
// Lets the events that are waiting run once: Done at the hub's next look, Aborted (at once) once
// the session is ended.
[[nodiscard]] Wait NextTurn(WaitRules& rules);

}  // namespace kesto
