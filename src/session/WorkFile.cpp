#include "session/WorkFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kesto {

namespace {

// Hands an open descriptor to the QFile, which closes it from then on.
bool Adopt(QFile& file, const QString& name, int fd, QIODevice::OpenMode mode) {
    file.setFileName(name);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// A plain file with no other name: what a work file must be before a line goes into it.
bool IsOwnPlainFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

bool CreateWorkFile(QFile& file, const QString& name) {
    file.close();
    const QByteArray path = QFile::encodeName(name);
    // Whatever was put in the way between the removal and the creation makes the creation fail
    // (O_EXCL never follows a link), and the removal is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            return false;
        }
        const int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return Adopt(file, name, fd, QIODevice::WriteOnly);
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool AppendToWorkFile(QFile& file, const QString& name) {
    file.close();
    const QByteArray path = QFile::encodeName(name);
    // O_NONBLOCK: opening a pipe for writing would otherwise wait for a reader.
    const int fd =
        ::open(path.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (!IsOwnPlainFile(fd)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    return Adopt(file, name, fd, QIODevice::WriteOnly | QIODevice::Append);
}

}  // namespace kesto
