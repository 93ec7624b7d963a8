#pragma once

// Files of the queue moved on connections of their own to the session's site, several at once,
// while the session's connection stays free for browsing. Each lane logs in as the session did
// (the site's record; the engine's factory sets the new connection up to be the same server),
// takes the next waiting file, goes to its folder and moves it, until none waits; an idle lane
// stays logged in for the next files. A server that refuses another login is given the lanes it
// took, and the log says so. A file whose connection broke under it goes again (twice at most,
// a download resuming from what arrived) on a new login; a server that closes one lane leaves
// the others moving. Questions about files (replace, resume) reach the user one at a time.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVector>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/EngineView.h"
#include "core/Progress.h"
#include "core/Session.h"
#include "queue/TransferQueue.h"
#include "remote/RemoteConnection.h"
#include "rules/HotlistFormat.h"
#include "transfer/TransferWatch.h"

namespace kesto {

class TransferLanes {
  public:
    // How often a file goes again after its connection broke under it.
    static constexpr int Retries = 2;

    // Makes the connection of lane `number` (1, 2, ...), reporting to `view` and its figures to
    // `progress`.
    using ConnectionFactory = std::function<std::unique_ptr<RemoteConnection>(
        EngineView& view, Progress& progress, int number)>;

    TransferLanes(Session& session, TransferQueue& queue, EngineView& view, ConnectionFactory make);
    ~TransferLanes();
    TransferLanes(const TransferLanes&) = delete;
    TransferLanes& operator=(const TransferLanes&) = delete;

    // Opens lanes to the site until `count` are logged in (fewer when the server refuses more);
    // the number logged in. Lanes open to another site go first.
    [[nodiscard]] QCoro::Task<int> Ready(SiteRecord site, int count);
    // Sets every open lane without a file to the waiting files.
    void Carry();
    // Until none of these files is waiting or running, or no lane is left to move them (those
    // left then fail); false when the program ends meanwhile.
    [[nodiscard]] QCoro::Task<bool> Settled(QVector<int> ids);
    // Every lane's connection ends (the session ended, another site, the program's end).
    void Close();
    // Lanes logged in now.
    [[nodiscard]] int Open() const;
    // Lanes moving a file now.
    [[nodiscard]] int Moving() const;
    // A lane is at work or logging in.
    [[nodiscard]] bool Busy() const;
    // The running file of this id stops (its lane's connection cancels it).
    void CancelFile(int id);
    // Every running file stops.
    void CancelAll();

    // Where lines for the connection log go (a lane the server would not take).
    std::function<void(const QString&)> LogLine;
    // Starts a lane's work without waiting for it (the engine keeps count).
    std::function<void(QCoro::Task<>)> Launch;

  private:
    class Lane;
    friend class Lane;
    [[nodiscard]] QCoro::Task<> open(Lane* lane, SiteRecord site);
    [[nodiscard]] QCoro::Task<> run(Lane* lane);
    // One file on the lane, with its retries.
    [[nodiscard]] QCoro::Task<> move(Lane* lane, int id);
    // One attempt: true when the file is in place.
    [[nodiscard]] QCoro::Task<bool> attempt(Lane* lane, int id);
    // A question from a lane: asked once the one before it was answered.
    void ask(std::function<void(std::function<void()> done)> question);
    void figures(const TransferFigures& f);

    Session& session_;
    TransferQueue& queue_;
    EngineView& view_;
    ConnectionFactory make_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    SiteRecord site_;
    bool siteSet_ = false;
    // The most lanes the server took at once (0: none beside the session's); -1: no limit seen.
    int limit_ = -1;
    int opening_ = 0;
    int generation_ = 0;
    // The questions of all lanes, one at a time; answers that come after the lanes went find
    // it gone.
    struct Gate {
        bool asking = false;
        std::deque<std::function<void(std::function<void()>)>> questions;
        static void Next(const std::shared_ptr<Gate>& gate);
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    // The progress display's counter while lanes move files: how many have ended since the
    // lanes were last all idle.
    int shownDone_ = 0;
};

// One queued file on the connection `c`, which stands in the folder `standsIn` (in the server's
// bytes; empty: not known) and is there afterwards; `again` when it goes again after a broken
// connection. True when the file is in place; what went wrong was said to `view`.
[[nodiscard]] QCoro::Task<bool> MoveQueued(RemoteConnection& c, TransferQueue::Job job,
                                           EngineView& view, bool again, QByteArray& standsIn);

// A folder's download or upload whose files move on the lanes while its walk goes on: at most
// MostWaiting wait at a time.
class LaneFolder : public FilesBeside {
  public:
    static constexpr int MostWaiting = 1000;

    LaneFolder(TransferQueue& queue, TransferLanes& lanes);
    [[nodiscard]] QCoro::Task<> Add(Folder folder,
                                    std::shared_ptr<ExistingFiles> existing) override;
    [[nodiscard]] QCoro::Task<> AddUploads(Uploads folder,
                                           std::shared_ptr<ExistingFiles> existing) override;
    [[nodiscard]] QCoro::Task<Outcome> Finish(bool& settled) override;

  private:
    // Until few enough wait.
    [[nodiscard]] QCoro::Task<> carried();

    TransferQueue& queue_;
    TransferLanes& lanes_;
    int batch_;
    QVector<int> ids_;
};

}  // namespace kesto
