#pragma once

// The transfer queue: every file that TRANSFER, Download Folder and Upload Folder move, as a
// value with its state, in the order it was added. It owns the items and tells the view of
// every change (progress at most a few times a second per file, every change of state at once).
// The work on the session's connection tells it of its files as a TransferWatch; the transfers
// on connections of their own (TransferLanes) take their files from it. What it is asked from
// the window (cancel, retry, remove) changes the items and wakes whatever waits on them.

#include <QElapsedTimer>
#include <QHash>
#include <QVector>
#include <functional>
#include <memory>

#include "core/EngineView.h"
#include "core/Questions.h"
#include "core/TransferItem.h"
#include "core/Waits.h"
#include "remote/RemoteConnection.h"
#include "rules/ListingLine.h"
#include "transfer/TransferWatch.h"

namespace kesto {

class TransferQueue : public TransferWatch {
  public:
    // How often a running file's progress reaches the view at most.
    static constexpr qint64 ShowEveryMs = 200;

    TransferQueue(const bool& quitting, EngineView& view);

    // What a transfer on a connection of its own needs beyond the item.
    struct Job {
        TransferItem item;
        ListingEntry entry;            // a download: the file as listed
        QString localFolder;           // where a download goes, where an upload comes from
        QString localName;             // an upload: the local file's name
        qint64 listedRemoteSize = -1;  // an upload: the size the remote list showed (-1: none)
        // A folder's upload: what its remote folder listed (shared by the folder's files), and
        // whether that was the whole of it.
        std::shared_ptr<const QVector<ListingEntry>> listedFolder;
        bool listedWhole = true;
        int batch = 0;       // the piece of work that added it
        QString shownWhere;  // a folder's file: where it is below the folder chosen
        // Decides on a file there already (a download's local one, an upload's remote one), for
        // the batch or tree the file belongs to; none: asked on its own.
        std::shared_ptr<ExistingFiles> existing;
    };

    // TransferWatch: the work on the session's connection.
    int Planned(TransferItem item, ListingEntry listed, QString localFolder,
                QString localName) override;
    bool Begins(int id) override;
    void Ends(int id, TransferItem::State state) override;
    void Left(const QVector<int>& ids) override;

    // A file for the transfers beside the session's; its id.
    int Add(Job job);
    // A new number for a piece of work's files.
    int NewBatch() { return ++batches_; }

    // The first waiting file, taken (running from now on); nullptr when none waits.
    Job* Take();
    [[nodiscard]] Job* Find(int id);
    [[nodiscard]] const QVector<Job>& Jobs() const { return jobs_; }
    // Whether any of these files has not ended.
    [[nodiscard]] bool AnyUnfinished(const QVector<int>& ids) const;
    // Files waiting or running.
    [[nodiscard]] bool Pending() const;
    [[nodiscard]] int Waiting() const;

    // A running file's figures: bytes moved of this attempt (of `total`).
    void Progress(int id, qint64 done, qint64 total);
    // What was said about a running file (its failure's reason).
    void Note(int id, const QString& text);
    // A file that ran and goes again (a connection fault): waiting for its next attempt.
    void Again(int id);
    // The state a file ended in (or Running as it begins an attempt).
    void Set(int id, TransferItem::State state, const QString& reason = QString());

    // The window's commands. A waiting file is cancelled at once; a running one through
    // CancelRunning (its connection stops it) and ends as cancelled.
    void Cancel(const QVector<int>& ids);
    void CancelAll();
    void RetryFailed();
    void RemoveFinished();
    // Asked to stop the running file of this id.
    std::function<void(int id)> CancelRunning;
    // These failed files wait again (Retry Failed): whoever moves files takes them.
    std::function<void(QVector<int> ids)> Retried;

    // The file the session's own connection moves now (-1: none), whose figures and messages
    // come through the session's view.
    int sessionItem = -1;
    // What waits on the queue follows: the program's end, and Clear.
    WaitRules rules;

  private:
    void show(const Job& job);
    void changed();
    int index(int id) const;

    EngineView& view_;
    QVector<Job> jobs_;
    QHash<int, int> index_;              // id → position in jobs_
    QHash<int, QElapsedTimer> started_;  // running files: since their attempt began
    QHash<int, qint64> shownAt_;         // when each running file's progress was last shown
    QElapsedTimer clock_;
    int nextId_ = 1;
    int batches_ = 0;
};

}  // namespace kesto
