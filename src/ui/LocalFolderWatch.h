#pragma once

// The local lists follow their folder on their own: files made, renamed or removed there by
// anyone show without a command. Changes come in bursts (a download makes and moves its
// receive file), so they are gathered for a moment and the folder is read once. While a batch
// of transfers runs the folder is not read at all (each file that lands would make it read the
// whole folder again): a change seen meanwhile is read once when the batch has ended.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kesto {

class LocalFolderWatch : public QObject {
    Q_OBJECT
  public:
    // How long a burst of changes is gathered before the list is read again.
    static constexpr int SettleMs = 150;

    explicit LocalFolderWatch(QObject* parent = nullptr);

    // Watches this folder from now on (and no other).
    void Watch(const QString& folder);
    // While held, changes are noted but not reported; released, a noted change is reported.
    void Hold(bool held);
    // The folder has just been read: what was noted so far is in it.
    void Read();

  signals:
    void changed();

  private:
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QString folder_;
    bool held_ = false;
    bool noted_ = false;
};

}  // namespace kesto
