#pragma once

// One file of the transfer queue as the window shows it: a value, handed over whenever it
// changes. The queue (src/queue) owns the items; the window keeps only what it was told.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "rules/RemoteName.h"

namespace kesto {

struct TransferItem {
    enum State {
        Waiting,
        Running,
        Done,
        Failed,  // `reason` says why
        Cancelled,
    };
    int id = 0;
    bool download = true;
    RemoteName remoteName;    // the file's name in its folder, in the server's bytes
    QByteArray remoteFolder;  // the folder it is in (or goes to), in the server's bytes
    QString remotePath;       // the remote file as shown
    QString localPath;        // the local file as shown
    qint64 size = 0;          // 0: not known
    qint64 done = 0;          // bytes moved of this attempt, from where it started
    qint64 rate = 0;          // bytes per second while it runs
    State state = Waiting;
    QString reason;    // why it failed
    int attempts = 0;  // attempts begun

    [[nodiscard]] bool finished() const { return state != Waiting && state != Running; }
};

}  // namespace kesto
