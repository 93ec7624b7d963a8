#include "core/WorkFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Opens the file, never through a link: the descriptor, or -1 unless it is a plain file with no
// other name.
int OpenOwnPlainFile(const QByteArray& path, int flags) {
    // O_NONBLOCK: opening a pipe for writing would otherwise wait for a reader.
    const int fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (!IsOwnPlainFile(fd) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool CreateWorkFile(QFile& file, const QString& name, QIODevice::OpenMode mode) {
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
            return Adopt(file, name, fd, mode);
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool EmptyWorkFile(QFile& file, const QString& name) {
    if (!file.isOpen()) {
        return false;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(file.handle(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1 ||
        ::lstat(QFile::encodeName(name).constData(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        return false;
    }
    return file.resize(0) && file.seek(0);
}

QString ReplaceWorkFile(const QString& name, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(name);
    auto failed = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    // A new name beside the file, taken exclusively; the mode the process gives new files.
    QByteArray part;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        part = path + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return failed(errno);
        }
    }
    if (fd < 0) {
        return failed(EEXIST);
    }
    struct stat old {};
    if (::lstat(path.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(part.constData());
            return failed(error);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(part.constData());
        return failed(error);
    }
    if (std::rename(part.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(part.constData());
        return failed(error);
    }
    return {};
}

QString CopyWorkFile(const QString& name, const QString& copy) {
    QFile original(name);
    if (!original.open(QIODevice::ReadOnly)) {
        return original.errorString();
    }
    const QByteArray bytes = original.readAll();
    if (original.error() != QFileDevice::NoError) {
        return original.errorString();
    }
    return ReplaceWorkFile(copy, bytes);
}

QString ReadyForRewrite(const QString& name, bool unreadable, bool& copyPending,
                        const QString& copy) {
    if (unreadable) {
        return QStringLiteral("%1 could not be read and is left as it is.").arg(name);
    }
    if (copyPending) {
        if (!CopyWorkFile(name, copy).isEmpty()) {
            return QStringLiteral("%1 could not be kept as %2 before it is changed.")
                .arg(name, copy);
        }
        copyPending = false;
    }
    return {};
}

bool AppendToWorkFile(QFile& file, const QString& name) {
    file.close();
    const int fd = OpenOwnPlainFile(QFile::encodeName(name), O_WRONLY | O_APPEND | O_CREAT);
    return fd >= 0 && Adopt(file, name, fd, QIODevice::WriteOnly | QIODevice::Append);
}

bool OpenOwnFile(QFile& file, const QString& name, QIODevice::OpenMode mode) {
    file.close();
    const bool write = mode.testFlag(QIODevice::WriteOnly);
    const int fd = OpenOwnPlainFile(QFile::encodeName(name), write ? O_RDWR : O_RDONLY);
    return fd >= 0 && Adopt(file, name, fd, write ? QIODevice::ReadWrite : QIODevice::ReadOnly);
}

QString WriteFailureReason(const QFileDevice& file, int error) {
    // A write the system took in part leaves no error of the file's own ("Unknown error"): the
    // call after it, which failed, left its reason in errno.
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString();
}

QString WorkFileWriteFailure(const QString& name, const QString& why) {
    return QStringLiteral("%1 cannot be written: %2.").arg(name, why);
}

QString WriteThrough(QFile& file, QByteArrayView bytes, qint64& written) {
    errno = 0;
    written = file.write(bytes.data(), bytes.size());
    const bool flushed = file.flush();
    const int error = errno;
    if (written == bytes.size() && flushed) {
        return {};
    }
    written = std::max<qint64>(written, 0);
    const QString why = WriteFailureReason(file, error);
    file.close();
    return why;
}

}  // namespace kesto
