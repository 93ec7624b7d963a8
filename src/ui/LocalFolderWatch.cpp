/*
 * Turns bursts of directory signals into a single changed signal through a one-shot timer. noted_
 * remembers a change while held_ keeps the timer stopped, so releasing the hold can start it.
 */
#include "ui/LocalFolderWatch.h"

namespace kesto {

LocalFolderWatch::LocalFolderWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        noted_ = true;
        if (!held_) {
            // Each further change restarts the wait: changes at 0, 100 and 200 ms are reported at
            // about 350 ms.
            settle_.start();
        }
    });
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (!held_ && noted_) {
            noted_ = false;
            emit changed();
        }
    });
}

void LocalFolderWatch::Watch(const QString& folder) {
    if (folder == folder_) {
        return;
    }
    if (!folder_.isEmpty()) {
        watcher_.removePath(folder_);
    }
    folder_ = folder;
    // A change noted for the former folder must not be reported for the new one.
    settle_.stop();
    noted_ = false;
    if (!folder_.isEmpty()) {
        watcher_.addPath(folder_);
    }
}

void LocalFolderWatch::Hold(bool held) {
    held_ = held;
    if (held_) {
        settle_.stop();
    } else if (noted_) {
        settle_.start();
    }
}

void LocalFolderWatch::Read() {
    noted_ = false;
    settle_.stop();
}

}  // namespace kesto
