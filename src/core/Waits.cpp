/*
 * Suspends coroutines until a condition holds and resumes them from one hub on the event loop. A
 * Wait tests itself first and enters the hub only when nothing has settled it; a wake or the
 * single timer then brings a pass, which tests the suspended waits again and resumes the settled
 * ones. The hub holds plain pointers into coroutine frames, so a Wait takes itself out when
 * destroyed. Nothing is locked: all of it belongs on the event loop's thread.
 */
#include "core/Waits.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kesto {

WakeHub& WakeHub::Program() {
    // Made with the first wait and kept for the whole process.
    static WakeHub* hub = new WakeHub;
    return *hub;
}

WakeHub::WakeHub() {
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { pass(); });
}

void WakeHub::Wake() {
    if (passQueued_) {
        return;
    }
    passQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { pass(); }, Qt::QueuedConnection);
}

void WakeHub::CheckNow() {
    pass();
}

void WakeHub::LookWithin(qint64 ms) {
    const qint64 at = Now() + std::max<qint64>(0, ms);
    // The earliest request wins: after 500 ms and then 200 ms, the look comes within 200.
    if (lookBy_ < 0 || at < lookBy_) {
        lookBy_ = at;
        arm();
    }
}

void WakeHub::enter(Wait* wait) {
    wait->id_ = nextId_++;
    waiting_.emplace(wait->id_, wait);
    // A Turn wait has no condition and no deadline, so no timer would ever bring its look; it has
    // to ask for one itself.
    if (wait->kind_ == Wait::Kind::Turn) {
        Wake();
    } else {
        arm();
    }
}

void WakeHub::leave(Wait* wait) {
    if (wait->id_ != 0) {
        waiting_.erase(wait->id_);
        wait->id_ = 0;
    }
}

void WakeHub::pass() {
    // Both are cleared before any wait is looked at, so a Wake or LookWithin made by a condition
    // or a resumed coroutine counts for the next pass.
    passQueued_ = false;
    lookBy_ = -1;
    // The waits suspended when the look began, each as it stands at its turn: a wait resumed
    // before it may have changed what it looks at. Waits that begin meanwhile had their look
    // when they began.
    std::vector<quint64> ids;
    // Ids are copied because a resumed coroutine may add or remove waits. With 3, 5 and 7
    // suspended, resuming 3 may destroy 5; 5 is then not found and 7 still gets its look.
    ids.reserve(waiting_.size());
    for (const auto& entry : waiting_) {
        ids.push_back(entry.first);
    }
    for (const quint64 id : ids) {
        const auto found = waiting_.find(id);
        if (found == waiting_.end()) {
            continue;
        }
        Wait* wait = found->second;
        if (!wait->settled(true)) {
            continue;
        }
        waiting_.erase(found);
        wait->id_ = 0;
        // The frame the wait lives in may be gone once its coroutine has run on.
        const std::coroutine_handle<> handle = std::exchange(wait->handle_, {});
        handle.resume();
    }
    arm();
}

void WakeHub::arm() {
    qint64 next = lookBy_;
    for (const auto& entry : waiting_) {
        const qint64 at = entry.second->deadline();
        if (at >= 0 && (next < 0 || at < next)) {
            next = at;
        }
    }
    if (next < 0) {
        timer_.stop();
        return;
    }
    // The timer only guarantees that the look comes once the time has run out.
    const qint64 in = std::clamp<qint64>(next - Now(), 0, 24 * 3600 * 1000) + 1;
    // A timer due sooner is left alone: if activity has moved the deadline from 5 s to 8 s away,
    // the pass at 5 s finds nothing settled and arms for the rest.
    if (!timer_.isActive() || timer_.remainingTime() > in) {
        timer_.start(int(in));
    }
}

Wait::Wait(Kind kind, WaitRules* rules, std::function<bool()> done, std::function<bool()> failed,
           qint64 boundMs)
    : kind_(kind), rules_(rules), done_(std::move(done)), failed_(std::move(failed)) {
    WakeHub& hub = WakeHub::Program();
    started_ = hub.Now();
    if (boundMs >= 0) {
        boundAt_ = started_ + boundMs;
    }
    if (rules_ != nullptr) {
        generation_ = rules_->SessionGeneration;
        // Counted from construction until destruction, so a wait that never suspends counts as
        // well while it exists.
        ++rules_->WaitsRunning;
        if (!rules_->LastActivity.isValid()) {
            rules_->NoteActivity();
        }
    }
}

Wait::Wait(Wait&& other) noexcept
    : kind_(other.kind_),
      rules_(std::exchange(other.rules_, nullptr)),
      done_(std::move(other.done_)),
      failed_(std::move(other.failed_)),
      generation_(other.generation_),
      started_(other.started_),
      boundAt_(other.boundAt_) {
    Q_ASSERT(other.id_ == 0);
}

Wait::~Wait() {
    WakeHub::Program().leave(this);
    if (rules_ != nullptr) {
        --rules_->WaitsRunning;
    }
}

bool Wait::settled(bool inPass) {
    // The order decides the result. An ended session wins over a condition that holds, and Done
    // wins over TimedOut, so an answer seen right at the deadline still counts.
    if (rules_ != nullptr && (rules_->Quitting || rules_->SessionGeneration != generation_)) {
        result_ = WaitResult::Aborted;
        return true;
    }
    // Returns before done_, which is empty for this kind and would throw if called. Outside a pass
    // the answer is no, which forces the suspension.
    if (kind_ == Kind::Turn) {
        result_ = WaitResult::Done;
        return inPass;
    }
    if (done_()) {
        result_ = WaitResult::Done;
        return true;
    }
    if (failed_ && failed_()) {
        result_ = WaitResult::Failed;
        return true;
    }
    const qint64 at = deadline();
    if (at >= 0 && WakeHub::Program().Now() >= at) {
        result_ = WaitResult::TimedOut;
        return true;
    }
    return false;
}

qint64 Wait::deadline() const {
    if (kind_ == Kind::Bounded) {
        return boundAt_;
    }
    if (kind_ != Kind::Session || rules_ == nullptr) {
        return -1;
    }
    // Quiet since the wait began or since the last arrival, whichever is later.
    const qint64 now = WakeHub::Program().Now();
    // Started at 0, last arrival at 12000, now 20000: quiet is min(20000, 8000) = 8000, so with
    // 30000 allowed the deadline is 42000, exactly 30000 after the arrival.
    const qint64 quiet = std::min(now - started_, rules_->LastActivity.elapsed());
    return now + (rules_->WaitTimeoutMs - quiet);
}

bool Wait::await_ready() {
    return settled(false);
}

void Wait::await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    WakeHub::Program().enter(this);
}

Wait Until(WaitRules& rules, std::function<bool()> done, std::function<bool()> failed) {
    return Wait(Wait::Kind::Session, &rules, std::move(done), std::move(failed), -1);
}

Wait UntilAnswered(WaitRules& rules, std::function<bool()> done) {
    return Wait(Wait::Kind::Answer, &rules, std::move(done), {}, -1);
}

Wait UntilWithin(std::function<bool()> done, std::function<bool()> failed, qint64 ms) {
    // Without rules, neither quitting nor a session's end cuts this wait short. `ms` must not be
    // negative, since that means no bound at all.
    return Wait(Wait::Kind::Bounded, nullptr, std::move(done), std::move(failed), ms);
}

Wait NextTurn(WaitRules& rules) {
    return Wait(Wait::Kind::Turn, &rules, {}, {}, -1);
}

}  // namespace kesto
