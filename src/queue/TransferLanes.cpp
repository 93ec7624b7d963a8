/*
 * Moves queued files over several connections at once, beside the session's own. Ready logs lanes
 * in and remembers how many the server took; LaneFolder then adds a folder's files to the queue
 * and calls Carry, which starts a run loop in idle lanes. A run takes one job after another, and
 * move drives it to a final state, with new logins and retries. The coroutines share generation_,
 * which Close raises: one that wakes to another value stops. They also share the opening_ count,
 * which Ready and Busy read; whoever changes a condition that others await wakes them through
 * WakeHub.
 */
#include "queue/TransferLanes.h"

#include <QDir>

#include "core/Cancel.h"
#include "core/Operations.h"
#include "core/Questions.h"
#include "core/Waits.h"
#include "queue/TransferQueue.h"
#include "rules/LocalName.h"
#include "rules/RemoteName.h"
#include "transfer/Batch.h"
#include "transfer/UploadQuestion.h"

namespace kesto {

// One lane: its connection, and the view its connection reports to. What the connection says
// about the file it moves becomes the file's reason in the queue; its figures the file's
// progress; its questions go to the user one at a time (a file that goes again after a broken
// connection goes on as the user chose the first time: resumed, replaced). Nothing it reports
// changes the session's panes.
class TransferLanes::Lane : public EngineView {
  public:
    Lane(TransferLanes& owner, int number)
        : owner_(owner), progress(tally_, *this), number(number) {}

    void ShowStatus(const QString&) override {}
    void ShowHostName(const QString&) override {}
    void ShowCurrentDirectory(const QString&) override {}
    void ShowListing(const RemoteListing&) override {}
    void ShowTransferName(const QString&) override {}
    // The queue gets this file's own bytes, while figures adds the count over the lanes before the
    // user sees it. Figures that come while no file is assigned are dropped.
    void ShowProgress(const TransferFigures& f) override {
        if (item >= 0) {
            owner_.queue_.Progress(item, f.bytesDone, f.bytesTotal);
            owner_.figures(f);
        }
    }
    void SetProgressVisible(ProgressShow) override {}
    void ShowSites(const QStringList&) override {}
    void ShowMessage(const QString& text) override {
        if (item >= 0) {
            owner_.queue_.Note(item, text);
        } else {
            // Login messages build up here, joined by a space, until open clears them; Ready
            // quotes the first refused lane's text in its log line.
            said = said.isEmpty() ? text : said + u' ' + text;
        }
    }
    void AskYesNo(const QString& text, std::function<void(bool)> answer) override {
        // On a repeat attempt the answer is given at once and never enters the question queue, so
        // a retry doesn't wait behind another lane's question.
        if (again) {
            answer(true);
            return;
        }
        owner_.ask([this, text, answer = std::move(answer)](std::function<void()> done) {
            owner_.view_.AskYesNo(text, [answer, done](bool yes) {
                // The answer is handled before done is called, because done may put the next
                // lane's question on the screen at once.
                answer(yes);
                done();
            });
        });
    }
    void AskChoice(const QString& text, const QList<Answer>& answers,
                   std::function<void(Answer)> answer) override {
        if (again) {
            // Yes where it is offered, else the first answer; for an empty list value(0) yields a
            // default-constructed Answer instead of reading out of range.
            answer(answers.contains(Answer::Yes) ? Answer::Yes : answers.value(0));
            return;
        }
        owner_.ask([this, text, answers, answer = std::move(answer)](std::function<void()> done) {
            owner_.view_.AskChoice(text, answers, [answer, done](Answer a) {
                answer(a);
                done();
            });
        });
    }
    void AskExistingFile(const ExistingFileQuestion& question,
                         std::function<void(ExistingFileDecision)> answer) override {
        if (again) {
            ExistingFileDecision d;
            d.action = question.resumable ? ExistingAction::Resume : ExistingAction::Overwrite;
            answer(d);
            return;
        }
        owner_.ask([this, question, answer = std::move(answer)](std::function<void()> done) {
            owner_.view_.AskExistingFile(question, [answer, done](ExistingFileDecision d) {
                answer(d);
                done();
            });
        });
    }
    // An SFTP lane's login: the session accepted the host key and opened the keys before, so
    // these come only when something changed since; the user is asked, one question at a time.
    void AskTrustHostKey(const HostKeyQuestion& question,
                         std::function<void(bool)> answer) override {
        // There is no shortcut for a repeat attempt here: a host key question that comes up during
        // a retry's login still goes to the user.
        owner_.ask([this, question, answer = std::move(answer)](std::function<void()> done) {
            owner_.view_.AskTrustHostKey(question, [answer, done](bool trust) {
                answer(trust);
                done();
            });
        });
    }
    void AskPassphrase(const QString& keyFile,
                       std::function<void(std::optional<QString>, bool)> answer) override {
        owner_.ask([this, keyFile, answer = std::move(answer)](std::function<void()> done) {
            owner_.view_.AskPassphrase(keyFile,
                                       [answer, done](std::optional<QString> pass, bool keep) {
                                           answer(std::move(pass), keep);
                                           done();
                                       });
        });
    }
    void OpenViewer(const QString&, const QString&) override {}
    void RefreshLocalFiles() override {}
    void SetCancelEnabled(bool) override {}

    std::unique_ptr<RemoteConnection> connection;
    QByteArray folder;   // where the connection stands, once it went there
    int item = -1;       // the file it moves
    bool again = false;  // the file goes again after a broken connection
    bool loggedIn = false;
    bool running = false;
    bool tried = false;  // its login was tried for the site
    QString said;        // what was said outside any file (its login)

  private:
    TransferLanes& owner_;
    Session tally_;  // its own figures' counters and start

  public:
    // Must stay declared after tally_: members are built in the order of their declaration, and
    // this one's constructor is handed tally_.
    Progress progress;
    const int number;
};

TransferLanes::TransferLanes(Session& session, TransferQueue& queue, EngineView& view,
                             ConnectionFactory make)
    : session_(session), queue_(queue), view_(view), make_(std::move(make)) {}

TransferLanes::~TransferLanes() {
    Close();
}

int TransferLanes::Open() const {
    int n = 0;
    for (const auto& lane : lanes_) {
        n += lane->loggedIn ? 1 : 0;
    }
    return n;
}

// A lane keeps its item through the retries and new logins of move, so a file whose connection is
// being rebuilt still counts as moving.
int TransferLanes::Moving() const {
    int n = 0;
    for (const auto& lane : lanes_) {
        n += lane->item >= 0 ? 1 : 0;
    }
    return n;
}

// Ends the lanes' work for the current site but keeps the Lane objects, since suspended coroutines
// still hold pointers to them. The running flags are left alone; each run clears its own on its
// way out.
void TransferLanes::Close() {
    // Raised before the connections are dropped, so that a coroutine resumed by the drop already
    // sees that its generation is over.
    ++generation_;
    for (const auto& lane : lanes_) {
        lane->loggedIn = false;
        lane->tried = false;
        lane->folder.clear();
        if (lane->connection) {
            // Its waits end now, and its work runs down its way out.
            lane->connection->Drop();
        }
    }
    siteSet_ = false;
    // -1 means that no limit is known, so the next Ready tries for the full count again.
    limit_ = -1;
    WakeHub::Program().Wake();
}

// Reaches a file only while a lane is moving it; one that still waits in the queue is not touched
// here.
void TransferLanes::CancelFile(int id) {
    for (const auto& lane : lanes_) {
        if (lane->item == id && lane->connection) {
            lane->connection->Cancel();
        }
    }
}

void TransferLanes::CancelAll() {
    for (const auto& lane : lanes_) {
        if (lane->item >= 0 && lane->connection) {
            lane->connection->Cancel();
        }
    }
}

// Returns how many lanes are logged in, or 0 when the program quits or Close ran during the wait.
// Another host, user or password closes the lanes of the former site first. The result may exceed
// count, because Open also counts lanes logged in by an earlier, larger request.
QCoro::Task<int> TransferLanes::Ready(SiteRecord site, int count) {
    const bool same = siteSet_ && site_.host == site.host && site_.user == site.user &&
                      site_.password == site.password;
    if (!same) {
        Close();
        site_ = site;
        siteSet_ = true;
    }
    // With count 5 and a limit_ of 3 learned earlier, wanted is 3 and the refused logins are not
    // repeated. A limit_ of 0 ends in the return below until Close resets it.
    const int wanted = limit_ >= 0 ? std::min(count, limit_) : count;
    if (wanted == 0) {
        // The server took no connection beside the session's: the files go on the session's.
        co_return 0;
    }
    // The list only grows here, and lane numbers start at 1, so index 0 holds lane 1.
    while (int(lanes_.size()) < wanted) {
        lanes_.push_back(std::make_unique<Lane>(*this, int(lanes_.size()) + 1));
    }
    // Read after the possible Close above, whose own raise of the generation must not look like an
    // interruption.
    const int generation = generation_;
    for (int i = 0; i < wanted; ++i) {
        Lane* lane = lanes_.at(i).get();
        // tried keeps a lane that was refused from knocking again at the same site on every call.
        if (!lane->loggedIn && !lane->tried) {
            // Raised before the launch, so that the wait below can't find 0 while a login is still
            // to come; open lowers it once.
            ++opening_;
            Launch(open(lane, site));
        }
    }
    co_await UntilAnswered(queue_.rules, [this] { return opening_ == 0; });
    if (session_.Quitting || generation != generation_) {
        co_return 0;
    }
    const int took = Open();
    if (took < wanted) {
        QString why;
        for (const auto& lane : lanes_) {
            if (lane->tried && !lane->loggedIn && !lane->said.isEmpty()) {
                why = lane->said;
                break;
            }
        }
        // Asked for 5 with 3 logged in, limit_ becomes 3, and later calls for this site settle for
        // that.
        limit_ = took;
        if (LogLine) {
            // The server's words are filled in last, so that a percent sign followed by a digit in
            // them is not taken for a placeholder.
            LogLine(QStringLiteral("*** The server took %1 of %2 more connections for transfers; "
                                   "the files move on %1. %3")
                        .arg(took)
                        .arg(wanted)
                        .arg(why.simplified()));
        }
    }
    co_return took;
}

// The caller must have raised opening_ by one beforehand. The site is taken by value because the
// coroutine still needs it after it suspends. A lane's connection is made once and then reused for
// later logins.
QCoro::Task<> TransferLanes::open(Lane* lane, SiteRecord site) {
    lane->tried = true;
    lane->said.clear();
    // A new login starts in a folder not known here, so the next file must enter its own.
    lane->folder.clear();
    if (!lane->connection) {
        lane->connection = make_(*lane, lane->progress, lane->number);
    }
    lane->loggedIn = co_await lane->connection->Open(site);
    --opening_;
    WakeHub::Program().Wake();
}

// Waits until the given files are finished or no lane is at work. Returns false when the wait was
// aborted or the program quits, and then leaves the files' states as they are.
QCoro::Task<bool> TransferLanes::Settled(QVector<int> ids) {
    const WaitResult r = co_await UntilAnswered(
        queue_.rules, [this, &ids] { return !queue_.AnyUnfinished(ids) || !Busy(); });
    if (r == WaitResult::Aborted || session_.Quitting) {
        co_return false;
    }
    for (const int id : std::as_const(ids)) {
        const TransferQueue::Job* job = queue_.Find(id);
        // With no lane busy, nothing would take these any more; failing them gives each a final
        // state and a reason to show.
        if (job != nullptr && job->item.state == TransferItem::Waiting) {
            queue_.Set(id, TransferItem::Failed,
                       QStringLiteral("No connection was left to move it."));
        }
    }
    co_return true;
}

// One batch number covers all files of this object, however many folders are added to it.
LaneFolder::LaneFolder(TransferQueue& queue, TransferLanes& lanes)
    : queue_(queue), lanes_(lanes), batch_(queue.NewBatch()) {}

// Queues a folder's files and returns once the backlog is small enough, so a walk over a large
// tree doesn't fill the queue far ahead of the lanes. Jobs of one call share the same existing
// object.
QCoro::Task<> LaneFolder::Add(Folder folder, std::shared_ptr<ExistingFiles> existing) {
    const QString shownFolder = DecodeRemoteName(folder.remotePath).text;
    for (const ListingEntry& file : std::as_const(folder.files)) {
        TransferQueue::Job job;
        job.batch = batch_;
        job.entry = file;
        job.localFolder = folder.localDir;
        job.item = DownloadItemIn(folder.remotePath, shownFolder, file, folder.localDir);
        job.shownWhere = folder.shownPath + QLatin1Char('/') + file.name;
        job.existing = existing;
        ids_ << queue_.Add(std::move(job));
    }
    co_await carried();
}

QCoro::Task<> LaneFolder::AddUploads(Uploads folder, std::shared_ptr<ExistingFiles> existing) {
    const QString shownFolder = DecodeRemoteName(folder.remotePath).text;
    // The listing is shared by the folder's jobs, not copied into each, and lives as long as the
    // last job that refers to it.
    const auto listed = std::make_shared<const QVector<ListingEntry>>(std::move(folder.listed));
    for (const QString& file : std::as_const(folder.files)) {
        TransferQueue::Job job;
        job.batch = batch_;
        job.localName = file;
        job.localFolder = folder.localDir;
        job.item = UploadItemIn(folder.remotePath, shownFolder, file, folder.localDir);
        job.shownWhere = folder.shownPath + QLatin1Char('/') + file;
        job.listedFolder = listed;
        job.listedWhole = folder.listedWhole;
        job.existing = existing;
        ids_ << queue_.Add(std::move(job));
    }
    co_await carried();
}

QCoro::Task<> LaneFolder::carried() {
    // Needed after each folder: a run ends when it finds the queue empty, so lanes that went idle
    // since the last folder must be started again.
    lanes_.Carry();
    // The walk goes on once few enough wait (or no lane is left to take them).
    co_await UntilAnswered(queue_.rules,
                           [this] { return queue_.Waiting() < MostWaiting || !lanes_.Busy(); });
}

// The tally is made even when settled comes back false. The caller's settled variable must outlive
// the coroutine, which writes to it after a wait.
QCoro::Task<FilesBeside::Outcome> LaneFolder::Finish(bool& settled) {
    settled = co_await lanes_.Settled(ids_);
    Outcome out;
    for (const int id : std::as_const(ids_)) {
        const TransferQueue::Job* job = queue_.Find(id);
        if (job == nullptr) {
            continue;
        }
        switch (job->item.state) {
            case TransferItem::Done:
                ++out.transferred;
                break;
            case TransferItem::Failed:
                out.failures.append(qMakePair(job->shownWhere, job->item.reason));
                break;
            case TransferItem::Cancelled:
                ++out.cancelled;
                break;
            // A file still waiting or running, possible after an aborted wait, enters no count.
            default:
                break;
        }
    }
    co_return out;
}

// Logins under way count too, since a lane that is just opening may still take files.
bool TransferLanes::Busy() const {
    for (const auto& lane : lanes_) {
        if (lane->running) {
            return true;
        }
    }
    return opening_ > 0;
}

// Can be called at any time: a lane whose loop is running is passed over, so no lane gets two
// loops.
void TransferLanes::Carry() {
    for (const auto& lane : lanes_) {
        if (lane->loggedIn && !lane->running) {
            Launch(run(lane.get()));
        }
    }
}

QCoro::Task<> TransferLanes::run(Lane* lane) {
    // Set before the first wait, so that another Carry can't start a second loop on this lane.
    lane->running = true;
    const int generation = generation_;
    while (!session_.Quitting && generation == generation_ && lane->loggedIn) {
        TransferQueue::Job* job = queue_.Take();
        if (job == nullptr) {
            break;
        }
        co_await move(lane, job->item.id);
    }
    lane->running = false;
    // Once nothing moves or waits, the count starts afresh and the next transfers are shown from
    // file 1 again.
    if (Moving() == 0 && queue_.Waiting() == 0) {
        shownDone_ = 0;
    }
    // Settled and carried wait on Busy, which may just have turned false.
    WakeHub::Program().Wake();
}

// Takes one file to its end on this lane. A success, a cancel or a refusal ends it at once; a
// broken connection brings another attempt, up to Retries more. If Close runs or the program quits
// meanwhile, it leaves without setting a state.
QCoro::Task<> TransferLanes::move(Lane* lane, int id) {
    const int generation = generation_;
    lane->item = id;
    for (int attempts = 0;; ++attempts) {
        lane->again = attempts > 0;
        if (attempts > 0) {
            queue_.Set(id, TransferItem::Running);
        }
        if (!lane->connection->Connected() || attempts > 0) {
            // A new login for the file: the old one broke under it (or its data did, which
            // may leave the connection half there).
            lane->connection->Drop();
            lane->tried = false;
            // open lowers this count at its end, also for a login made here and not by Ready.
            ++opening_;
            co_await open(lane, site_);
            if (session_.Quitting || generation != generation_) {
                break;
            }
            if (!lane->loggedIn) {
                queue_.Set(
                    id, TransferItem::Failed,
                    QStringLiteral("The connection for it could not log in again. ") + lane->said);
                break;
            }
        }
        bool cancelled = false;
        bool placed = false;
        {
            RemoteConnection& c = *lane->connection;
            OperationScope operation(c.Ops());
            const CancelScope cancel(c.State(), c.Ops(), *lane);
            placed = co_await attempt(lane, id);
            // Copied out while the two scopes still stand; the checks after the block work on the
            // copy.
            cancelled = c.State().CancelRequested;
        }
        if (session_.Quitting || generation != generation_) {
            break;
        }
        // Looked up afresh after the waiting, because the queue may have changed and the job may
        // be gone.
        const TransferQueue::Job* job = queue_.Find(id);
        if (job == nullptr) {
            break;
        }
        // Tested before the cancel, so a file that was completed although a cancel came late
        // counts as done.
        if (placed) {
            queue_.Set(id, TransferItem::Done);
            break;
        }
        if (cancelled) {
            queue_.Set(id, TransferItem::Cancelled);
            break;
        }
        // A fault of the connection, not the server's refusal: it closed, or the data broke
        // off once it had begun to move.
        const bool broken = !lane->connection->Connected() || job->item.done > 0;
        if (broken && attempts < Retries) {
            continue;
        }
        QString reason = job->item.reason;
        if (reason.isEmpty()) {
            reason = broken ? QStringLiteral("The connection broke under it.")
                            : QStringLiteral("It was not transferred.");
        }
        // attempts counts from 0: with Retries at 2, the third failure has attempts 2 and reads
        // "tried 3 times".
        if (broken) {
            reason += QStringLiteral(" (tried %1 times)").arg(attempts + 1);
        }
        queue_.Set(id, TransferItem::Failed, reason);
        break;
    }
    lane->again = false;
    lane->item = -1;
    // Failed and cancelled files count as well: the figures show how many files have been gone
    // through, not how many succeeded.
    ++shownDone_;
}

QCoro::Task<bool> TransferLanes::attempt(Lane* lane, int id) {
    // A copy: the queue may grow or drop finished files while this one moves.
    const TransferQueue::Job job = *queue_.Find(id);
    co_return co_await MoveQueued(*lane->connection, job, *lane, lane->again, lane->folder);
}

// Moves one queued file over c and returns whether it was placed. standsIn is read and updated: it
// names the folder the connection stands in, or is empty when that is unknown, which saves a
// change of folder between files of the same one.
QCoro::Task<bool> MoveQueued(RemoteConnection& c, TransferQueue::Job job, EngineView& view,
                             bool again, QByteArray& standsIn) {
    // An empty target is always entered, since an empty standsIn means "unknown" and would
    // otherwise match it.
    if (standsIn != job.item.remoteFolder || job.item.remoteFolder.isEmpty()) {
        const WaitResult r = co_await c.GoTo(RemoteName::FromServer(job.item.remoteFolder));
        if (r != WaitResult::Done) {
            // An abort stays silent; other failures are reported with the server's refusal.
            if (r != WaitResult::Aborted) {
                view.ShowMessage(QStringLiteral("%1 was not transferred: its folder could not be "
                                                "entered.\n%2")
                                     .arg(VisibleName(job.item.remotePath), c.Refusal()));
            }
            // After a failed change the position is uncertain, so the next file has to enter its
            // folder anew.
            standsIn.clear();
            co_return false;
        }
        standsIn = job.item.remoteFolder;
    }
    const QString shownFolder = DecodeRemoteName(job.item.remoteFolder).text;
    if (job.item.download) {
        // The pointer may be null for a job without a shared object; this coroutine's own copy of
        // the job keeps the object alive during the download.
        co_return co_await c.Download(job.entry, job.localFolder, shownFolder, job.existing.get());
    }
    // A file that goes again after a broken connection goes on as the user chose the first time
    // (resumed where the server holds part of it, else replaced): its lane's view answers.
    Q_UNUSED(again);
    // A job without a shared object gets one of its own, whose questions go to the given view.
    const std::shared_ptr<ExistingFiles> single =
        job.existing ? job.existing : std::make_shared<ExistingFiles>(c.State(), view);
    QVector<ListingEntry> listed;
    if (job.listedFolder) {
        listed = *job.listedFolder;
    } else if (job.listedRemoteSize >= 0) {
        ListingEntry e;
        e.name = job.localName;
        e.size = job.listedRemoteSize;
        listed << e;
    }
    // Handed to Upload instead of being run here. It holds copies of what it needs except the
    // connection, which is captured by reference and must outlive the upload.
    const BeforeUpload before = [&c, single, job, listed, shownFolder] {
        return DecideUpload(c, *single, job.localName, job.localFolder, listed, job.listedWhole,
                            shownFolder);
    };
    co_return co_await c.Upload(job.localName, job.localFolder, 0, before);
}

void TransferLanes::ask(std::function<void(std::function<void()>)> question) {
    gate_->questions.push_back(std::move(question));
    Gate::Next(gate_);
}

// Starts the next question if none is open. It is static and takes the shared pointer so that the
// callback can hold the gate weakly.
void TransferLanes::Gate::Next(const std::shared_ptr<Gate>& gate) {
    if (gate->asking || gate->questions.empty()) {
        return;
    }
    // Set, and the question taken off the queue, before it is asked: an answer given at once
    // re-enters Next from inside the call.
    gate->asking = true;
    auto question = std::move(gate->questions.front());
    gate->questions.pop_front();
    // The next question waits until this one is answered (the answer may come at once, or
    // after the lanes have gone: then nothing follows).
    auto answered = std::make_shared<bool>(false);
    question([weak = std::weak_ptr<Gate>(gate), answered] {
        const std::shared_ptr<Gate> g = weak.lock();
        // A second call of the same callback is ignored; it would otherwise clear asking while a
        // later question is still open.
        if (!g || *answered) {
            return;
        }
        *answered = true;
        g->asking = false;
        Next(g);
    });
}

// The bytes are those of the reporting lane, the counts those of the lanes together. With 2 files
// gone through, 3 moving and 5 waiting, it shows file 5 of 10.
void TransferLanes::figures(const TransferFigures& f) {
    TransferFigures shown = f;
    const int moving = Moving();
    shown.currentFile = shownDone_ + moving;
    shown.fileCount = shownDone_ + moving + queue_.Waiting();
    view_.ShowProgress(shown);
}

}  // namespace kesto
