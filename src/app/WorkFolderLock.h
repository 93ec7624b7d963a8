#pragma once

// One KESTO at a time in a working folder: two in one folder would replace each other's work
// files (each makes FTPDATA.TMP and FTPLOG.TMP anew, and moves the receive file into place), so
// a download could end as the other's listing. The lock is a lock of the system on a file in the
// folder, held from the start to the end of the process: the system releases it when the process
// ends, however it ends, so a crash leaves the folder free. A second start finds it held and
// ends without touching any file there.

#include <QString>
#include <QtGlobal>

#include "rules/LocalName.h"

namespace kesto {

class WorkFolderLock {
  public:
    enum class Result {
        Held,    // this process holds the folder now
        InUse,   // another process holds it; nothing was changed
        Failed,  // the folder cannot be locked (why() says why); nothing holds it
    };

    WorkFolderLock() = default;
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;

    // Takes the lock of the current directory, for as long as this object lives.
    [[nodiscard]] Result Take();
    // After InUse: the process that holds the folder, as its lock file says (0: unknown).
    [[nodiscard]] qint64 holder() const { return holder_; }
    // After Failed: the system's reason.
    [[nodiscard]] const QString& why() const { return why_; }

  private:
    int fd_ = -1;
    qint64 holder_ = 0;
    QString why_;
};

// What a second start says (the folder as the user reads it, the process holding it if known).
[[nodiscard]] QString FolderInUseText(const QString& folder, qint64 holder);

}  // namespace kesto
