#include "app/WorkFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>

namespace kesto {

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The number the lock file holds; 0 when it holds none.
qint64 HolderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        return 0;
    }
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

}  // namespace

WorkFolderLock::~WorkFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

WorkFolderLock::Result WorkFolderLock::Take() {
    const char* name = WorkFolderLockName;
    // A start beside another start: one of them makes the file, both lock the same one. What
    // stands under the name and is no plain file of its own (a link, a pipe) is replaced, but
    // only by a process that could lock what it found, so a held lock is never taken away.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) {
                continue;
            }
        }
        if (fd < 0 && errno == ELOOP) {
            // A symbolic link: nobody holds a lock through it.
            (void)::unlink(name);
            continue;
        }
        if (fd < 0) {
            why_ = SystemReason(errno);
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                holder_ = HolderOf(fd);
                ::close(fd);
                return Result::InUse;
            }
            ::close(fd);
            why_ = SystemReason(error);
            return Result::Failed;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd);
            (void)::unlink(name);
            continue;
        }
        fd_ = fd;
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd_, 0) == 0) {
            (void)!::pwrite(fd_, pid.constData(), size_t(pid.size()), 0);
        }
        return Result::Held;
    }
    why_ = QStringLiteral("something keeps taking the place of %1")
               .arg(QLatin1String(WorkFolderLockName));
    return Result::Failed;
}

QString FolderInUseText(const QString& folder, qint64 holder) {
    const QString who = holder > 0 ? QStringLiteral("another KESTO (process %1)").arg(holder)
                                   : QStringLiteral("another KESTO");
    return QStringLiteral(
               "%1 is in use by %2: one KESTO works in a folder at a time. Use that one, or "
               "start this one with another folder.")
        .arg(VisibleName(folder), who);
}

}  // namespace kesto
