/*
 * Keeps the files in one vector in the order they were added, with a hash from id to position, and
 * moves them from waiting to running to an end state. The session's work plans, begins and ends
 * its own files here; they carry batch -1, so Take passes them over, while the lanes get theirs
 * through Add and Take. Add, Again and Set show the item and then wake whatever waits, whereas
 * Progress only shows it and Note does neither. A pointer from Find or Take is good only until
 * jobs are added or removed.
 */
#include "queue/TransferQueue.h"

namespace kesto {

TransferQueue::TransferQueue(const bool& quitting, EngineView& view)
    : rules(quitting), view_(view) {
    // Progress measures its display interval on this clock, so it has to run before the first
    // report.
    clock_.start();
}

int TransferQueue::index(int id) const {
    return index_.value(id, -1);
}

TransferQueue::Job* TransferQueue::Find(int id) {
    const int i = index(id);
    return i < 0 ? nullptr : &jobs_[i];
}

void TransferQueue::show(const Job& job) {
    view_.ShowQueueItems({job.item});
}

void TransferQueue::changed() {
    WakeHub::Program().Wake();
}

int TransferQueue::Add(Job job) {
    job.item.id = nextId_++;
    job.item.state = TransferItem::Waiting;
    // The size before the append is the position the job is about to get.
    index_.insert(job.item.id, jobs_.size());
    jobs_.append(std::move(job));
    show(jobs_.last());
    changed();
    return jobs_.last().item.id;
}

int TransferQueue::Planned(TransferItem item, ListingEntry listed, QString localFolder,
                           QString localName) {
    Job job;
    job.item = std::move(item);
    job.entry = std::move(listed);
    job.localFolder = std::move(localFolder);
    job.localName = std::move(localName);
    job.batch = -1;  // moved by the session's own work, never taken by another connection
    return Add(std::move(job));
}

bool TransferQueue::Begins(int id) {
    Job* job = Find(id);
    if (job == nullptr || job->item.state != TransferItem::Waiting) {
        return false;
    }
    // Assigned before the state changes, so the view and the waiters that Set reaches already find
    // this file named as the session's.
    sessionItem = id;
    Set(id, TransferItem::Running);
    return true;
}

void TransferQueue::Ends(int id, TransferItem::State state) {
    if (sessionItem == id) {
        sessionItem = -1;
    }
    Job* job = Find(id);
    if (job == nullptr) {
        return;
    }
    if (state == TransferItem::Failed && job->item.reason.isEmpty()) {
        // Nothing was said: the user kept the file there, or the session ended under it.
        state = TransferItem::Cancelled;
    }
    Set(id, state, job->item.reason);
}

void TransferQueue::Left(const QVector<int>& ids) {
    for (const int id : ids) {
        const Job* job = Find(id);
        // A file that has ended keeps its state and reason; one waiting or running becomes
        // cancelled.
        if (job != nullptr && !job->item.finished()) {
            Set(id, TransferItem::Cancelled);
        }
    }
    if (ids.contains(sessionItem)) {
        sessionItem = -1;
    }
}

TransferQueue::Job* TransferQueue::Take() {
    for (Job& job : jobs_) {
        if (job.item.state == TransferItem::Waiting && job.batch >= 0) {
            Set(job.item.id, TransferItem::Running);
            return &job;
        }
    }
    return nullptr;
}

bool TransferQueue::AnyUnfinished(const QVector<int>& ids) const {
    for (const int id : ids) {
        const int i = index(id);
        // An id no longer in the queue counts as ended, so a removed file holds nobody up.
        if (i >= 0 && !jobs_.at(i).item.finished()) {
            return true;
        }
    }
    return false;
}

bool TransferQueue::Pending() const {
    for (const Job& job : jobs_) {
        if (!job.item.finished()) {
            return true;
        }
    }
    return false;
}

int TransferQueue::Waiting() const {
    int n = 0;
    for (const Job& job : jobs_) {
        // Counts just what Take would hand out; Pending also counts the session's files and the
        // running ones.
        n += job.item.state == TransferItem::Waiting && job.batch >= 0 ? 1 : 0;
    }
    return n;
}

void TransferQueue::Progress(int id, qint64 done, qint64 total) {
    Job* job = Find(id);
    // Figures that arrive after the file ended or went back to waiting are dropped.
    if (job == nullptr || job->item.state != TransferItem::Running) {
        return;
    }
    job->item.done = done;
    if (total > 0) {
        job->item.size = std::max(job->item.size, total);
    }
    const auto since = started_.constFind(id);
    // The average since the attempt began: 3,000,000 bytes after 1500 ms give 2,000,000 a second.
    // The test for zero elapsed time avoids a division by zero.
    if (since != started_.constEnd() && since->elapsed() > 0) {
        job->item.rate = done * 1000 / since->elapsed();
    }
    const qint64 now = clock_.elapsed();
    const auto last = shownAt_.constFind(id);
    // The first bytes show at once; after them, a few times a second.
    if (last == shownAt_.constEnd() || now - *last >= ShowEveryMs) {
        // A report of zero bytes does not start the interval. With first bytes at 1000 ms, a
        // report at 1150 is stored but not shown, and one at 1200 is shown.
        if (done > 0) {
            shownAt_.insert(id, now);
        }
        show(*job);
    }
}

void TransferQueue::Note(int id, const QString& text) {
    Job* job = Find(id);
    if (job == nullptr) {
        return;
    }
    // Messages add up in order. Ends turns a failure with an empty reason into a cancel, so a
    // failure keeps its state only when something was noted.
    job->item.reason = job->item.reason.isEmpty() ? text : job->item.reason + u' ' + text;
}

void TransferQueue::Again(int id) {
    Job* job = Find(id);
    if (job == nullptr) {
        return;
    }
    // Written here because Set would clear the reason; the attempts count stands too, and rises
    // when Set next makes the file running.
    job->item.state = TransferItem::Waiting;
    job->item.done = 0;
    job->item.rate = 0;
    started_.remove(id);
    show(*job);
    changed();
}

void TransferQueue::Set(int id, TransferItem::State state, const QString& reason) {
    Job* job = Find(id);
    if (job == nullptr) {
        return;
    }
    TransferItem& item = job->item;
    item.state = state;
    // The argument may be this very field, as when Ends calls; the conditional makes a copy before
    // the assignment.
    item.reason = state == TransferItem::Failed ? reason : QString();
    if (state == TransferItem::Running) {
        ++item.attempts;
        item.done = 0;
        item.rate = 0;
        started_[id].start();
    } else {
        started_.remove(id);
        shownAt_.remove(id);
        if (state == TransferItem::Done) {
            // The last report may fall short of the end: 900 of 1000 bytes becomes 1000, while a
            // count above the size stays.
            item.done = std::max(item.done, item.size);
        }
    }
    show(*job);
    changed();
}

void TransferQueue::Cancel(const QVector<int>& ids) {
    for (const int id : ids) {
        const Job* job = Find(id);
        if (job == nullptr) {
            continue;
        }
        if (job->item.state == TransferItem::Waiting) {
            Set(id, TransferItem::Cancelled);
        } else if (job->item.state == TransferItem::Running && CancelRunning) {
            // The state stays Running here; it changes when the file's mover reports the end.
            CancelRunning(id);
        }
    }
}

void TransferQueue::CancelAll() {
    QVector<int> ids;
    for (const Job& job : std::as_const(jobs_)) {
        ids << job.item.id;
    }
    Cancel(ids);
}

void TransferQueue::RetryFailed() {
    QVector<int> ids;
    for (Job& job : jobs_) {
        if (job.item.state == TransferItem::Failed) {
            job.item.reason.clear();
            job.item.attempts = 0;
            // Nobody takes it until the one who retries says how it moves.
            job.batch = -1;
            Again(job.item.id);
            ids << job.item.id;
        }
    }
    if (!ids.isEmpty() && Retried) {
        Retried(ids);
    }
}

void TransferQueue::RemoveFinished() {
    QVector<int> gone;
    QVector<Job> kept;
    for (Job& job : jobs_) {
        if (job.item.finished()) {
            gone << job.item.id;
        } else {
            kept.append(std::move(job));
        }
    }
    if (gone.isEmpty()) {
        return;
    }
    jobs_ = std::move(kept);
    index_.clear();
    // Positions shift when jobs go: with ids 4, 5, 6 and 5 removed, id 6 moves from position 2 to
    // 1.
    for (int i = 0; i < jobs_.size(); ++i) {
        index_.insert(jobs_.at(i).item.id, i);
    }
    view_.DropQueueItems(gone);
    changed();
}

}  // namespace kesto
