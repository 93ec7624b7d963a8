#pragma once

// What the work on a connection tells whoever keeps the list of files (the transfer queue):
// the files a batch or a folder is about to move, as each begins and as each ends. The work runs
// the same whether anyone watches or not; a file the watcher no longer wants (cancelled in the
// queue before its turn) is passed over.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

#include "core/Questions.h"
#include "core/TransferItem.h"
#include "remote/RemoteConnection.h"

namespace kesto {

class TransferWatch {
  public:
    virtual ~TransferWatch() = default;
    // A file that will move (a download: as listed; an upload: its local name), between the
    // remote folder and `localFolder`: its id in the list.
    virtual int Planned(TransferItem item, ListingEntry listed, QString localFolder,
                        QString localName) = 0;
    // Its turn has come: false when it must be passed over.
    virtual bool Begins(int id) = 0;
    // It ended: done, failed (the reason is what was said about it meanwhile), or cancelled.
    virtual void Ends(int id, TransferItem::State state) = 0;
    // The work has ended: those of its files that never had their turn did not move.
    virtual void Left(const QVector<int>& ids) = 0;
};

// Where a folder's walk hands the files it reads when they move on connections beside the one
// that walks (the queue's lanes): each folder's files as soon as it is read, so that files move
// while the walk goes on; the walk waits while many files wait already.
class FilesBeside {
  public:
    virtual ~FilesBeside() = default;
    struct Folder {
        QByteArray remotePath;  // in the server's bytes
        QString localDir;       // made already
        QString shownPath;      // below the folder chosen, for the summary
        QVector<ListingEntry> files;
    };
    // The folder's files are set to move, `existing` deciding on local files there already;
    // returns once few enough wait.
    [[nodiscard]] virtual QCoro::Task<> Add(Folder folder,
                                            std::shared_ptr<ExistingFiles> existing) = 0;
    // A local folder's files for the remote folder made for them.
    struct Uploads {
        QByteArray remotePath;  // in the server's bytes
        QString localDir;
        QString shownPath;  // below the folder chosen, for the summary
        QStringList files;
        // What the remote folder held (empty for one made just now), and whether it was listed
        // whole: a file it may hold unlisted is asked about too.
        QVector<ListingEntry> listed;
        bool listedWhole = true;
    };
    [[nodiscard]] virtual QCoro::Task<> AddUploads(Uploads folder,
                                                   std::shared_ptr<ExistingFiles> existing) = 0;
    struct Outcome {
        int transferred = 0;
        int cancelled = 0;
        QList<QPair<QString, QString>> failures;  // where (below the folder chosen), why
    };
    // Once every file added has ended (false from `settled` when the program ends first).
    [[nodiscard]] virtual QCoro::Task<Outcome> Finish(bool& settled) = 0;
};

// The files of one piece of work as its watcher knows them; at its end, those left are told.
class WatchedFiles {
  public:
    explicit WatchedFiles(TransferWatch* watch) : watch_(watch) {}
    ~WatchedFiles() {
        if (watch_ != nullptr && !ids_.isEmpty()) {
            watch_->Left(ids_);
        }
    }
    WatchedFiles(const WatchedFiles&) = delete;
    WatchedFiles& operator=(const WatchedFiles&) = delete;

    // -1 when nobody watches.
    int Plan(TransferItem item, const ListingEntry& listed, const QString& localFolder,
             const QString& localName) {
        if (watch_ == nullptr) {
            return -1;
        }
        const int id = watch_->Planned(std::move(item), listed, localFolder, localName);
        ids_ << id;
        return id;
    }
    [[nodiscard]] bool Begins(int id) { return watch_ == nullptr || id < 0 || watch_->Begins(id); }
    void Ends(int id, TransferItem::State state) {
        if (watch_ != nullptr && id >= 0) {
            watch_->Ends(id, state);
        }
    }

  private:
    TransferWatch* watch_;
    QVector<int> ids_;
};

}  // namespace kesto
