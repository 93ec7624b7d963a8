/*
 * Turns bursts of directory notices into one delayed signal; an empty path watches nothing.
 */
#include "ui/LocalFolderWatch.h"

namespace kesto {

LocalFolderWatch::LocalFolderWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    // Each notice restarts the wait: notices at 0 and 100 ms give one signal at 250.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    connect(&settle_, &QTimer::timeout, this, &LocalFolderWatch::changed);
}

void LocalFolderWatch::Watch(const QString& folder) {
    if (folder == folder_) {
        return;
    }
    if (!folder_.isEmpty()) {
        watcher_.removePath(folder_);
    }
    folder_ = folder;
    // Drops a wait begun for the former folder.
    settle_.stop();
    if (!folder_.isEmpty()) {
        watcher_.addPath(folder_);
    }
}

}  // namespace kesto
