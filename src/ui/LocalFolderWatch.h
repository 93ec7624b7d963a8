#pragma once

// The local file list follows its folder on its own: files made, renamed or removed there by
// anyone show without a command. Changes come in bursts (a download makes and moves its
// receive file), so they are gathered for a moment and the list is read once.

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

  signals:
    void changed();

  private:
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QString folder_;
};

}  // namespace kesto
