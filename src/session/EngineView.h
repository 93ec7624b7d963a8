#pragma once

// What the engine tells the window, and the little it asks of it. The engine knows no widget:
// the main window implements this interface and shows what it is told; engine tests implement
// it with a recorder. Everything travels as values.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include "remote/ListingLine.h"

namespace kesto {

// The remote directory as read: both lists in the order they are shown (alphabetical without
// regard to case), each entry with its whole name, kind and size.
struct RemoteListing {
    QVector<ListingEntry> directories;
    QVector<ListingEntry> files;
};

// The numbers behind the progress display at one moment of a transfer.
struct TransferFigures {
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;  // 0: a listing or an empty file, no fraction
    int currentFile = 0;
    int fileCount = 0;
    qint64 startSeconds = 0;  // when the transfer started, seconds since the epoch
    bool started = false;     // false until the first figures of a transfer
};

enum class ProgressShow {
    Whole,           // the whole progress group
    Hidden,          // none of it
    ThroughputOnly,  // the throughput labels alone, while a listing arrives
};

class EngineView {
  public:
    virtual ~EngineView() = default;

    virtual void ShowStatus(const QString& text) = 0;
    virtual void ShowHostName(const QString& text) = 0;
    virtual void ShowCurrentDirectory(const QString& path) = 0;
    // Replaces both remote lists; an empty listing empties them.
    virtual void ShowListing(const RemoteListing& listing) = 0;
    // The name shown on the progress line (empty: none).
    virtual void ShowTransferName(const QString& name) = 0;
    // Called at every block and chunk: the window turns the figures into captions at its own
    // pace (at most once a frame) and shows the last figures whenever the group changes.
    virtual void ShowProgress(const TransferFigures& figures) = 0;
    virtual void SetProgressVisible(ProgressShow show) = 0;
    // The site entries of the CONNECTION menu, in hotlist order.
    virtual void ShowSites(const QStringList& names) = 0;

    // A modal message; returns when the user has seen it.
    virtual void ShowMessage(const QString& text) = 0;
    // A yes/no question; true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
    // Opens the read-only viewer on a file without waiting for it; the title says what it shows.
    virtual void OpenViewer(const QString& file, const QString& title) = 0;
    // Reads the local file list again (files were downloaded).
    virtual void RefreshLocalFiles() = 0;

    // Whether Cancel can be given now: a transfer, a text read or a listing runs.
    virtual void SetCancelEnabled(bool enabled) = 0;
};

}  // namespace kesto
