// Whether an upload whose remote file is shorter than the local one could go on: the list gave a
// hint, SIZE gives the server's own count. The user decides in the question on the file.

#include <QDir>
#include <QFileInfo>

#include "ftp/ControlConnection.h"
#include "ftp/DataConnection.h"
#include "ftp/Upload.h"
#include "rules/LocalName.h"

namespace kesto {

QCoro::Task<qint64> Upload::ResumePoint(QString name, QString localPath, qint64 listedRemoteSize) {
    const QFileInfo local(QDir(localPath).filePath(name));
    const qint64 whole = local.isFile() ? local.size() : 0;
    // A work file is refused by the upload itself, before any question.
    if (listedRemoteSize <= 0 || listedRemoteSize >= whole || s_.CancelRequested ||
        s_.SizeUnknown || IsWorkFile(localPath, name)) {
        co_return 0;
    }
    // SIZE counts bytes only in image type on some servers.
    const bool typeSet = co_await data_.SetImageType();
    if (!typeSet) {
        co_return 0;
    }
    const qint64 held = co_await remoteSize(name);
    if (held <= 0 || held >= whole || s_.CancelRequested) {
        co_return 0;
    }
    co_return held;
}

}  // namespace kesto
