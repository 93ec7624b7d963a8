#pragma once

// The work files in the working directory (the log, the byte trace, the receive file, the
// hotlist, the trusted certificates and the copies of those two) are KESTO's own: whatever stands
// under such a name when KESTO makes the file (an old file, a link to a file elsewhere, a hard
// link, a pipe) is taken away or replaced, and the file is made new, never opened through a link.
// The target of a link someone placed there stays untouched.

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <functional>

namespace kesto {

// Removes what stands under the name and creates the file anew, empty, for writing. False (and
// `file` closed) when it cannot be made, for example because a directory has that name. A file
// that only ever takes large blocks is opened with QIODevice::Unbuffered too: each block goes
// to the system as it comes, without a copy into a buffer first.
[[nodiscard]] bool CreateWorkFile(QFile& file, const QString& name,
                                  QIODevice::OpenMode mode = QIODevice::WriteOnly);

// Empties a work file made by CreateWorkFile and still open, in place, while it is still the file
// under its name (a plain file with no other name): the same as making it anew, without the
// removal and the creation. False (nothing changed) when something else stands there now; then
// CreateWorkFile makes it.
[[nodiscard]] bool EmptyWorkFile(QFile& file, const QString& name);

// Replaces the file whole or not at all: the bytes go to a new file beside it, which is then
// renamed over the name in one step, so a link standing there is replaced, never followed. A
// plain file's permissions are kept. Empty, or why it failed (nothing has changed then).
[[nodiscard]] QString ReplaceWorkFile(const QString& name, const QByteArray& bytes);

// Copies the file whole to `copy` (replaced as ReplaceWorkFile replaces it), the copy a file that
// could not be read whole gets before the program first rewrites it. Empty, or why it failed.
[[nodiscard]] QString CopyWorkFile(const QString& name, const QString& copy);

// Whether a file that was read at the start may be rewritten now: never when it could not be read
// at all; when it could not be read whole, only once its copy has been made (`copy`, after which
// `copyPending` is cleared). Empty when it may; otherwise the reason, as the user reads it.
[[nodiscard]] QString ReadyForRewrite(const QString& name, bool unreadable, bool& copyPending,
                                      const QString& copy);

// Opens the file for appending, creating it when it is missing, but never through a link and
// never anything but a plain file of that one name (a pipe would block the program, a hard link
// would carry the lines elsewhere). False when it cannot.
[[nodiscard]] bool AppendToWorkFile(QFile& file, const QString& name);

// Opens a file that exists (QIODevice::ReadOnly or ReadWrite), with the same care: never through
// a link, never anything but a plain file of that one name. False when it cannot.
[[nodiscard]] bool OpenOwnFile(QFile& file, const QString& name, QIODevice::OpenMode mode);

// Why a write into the file failed (a full disk, an I/O error): the system's reason as the
// failed call left it in `error` (errno, read right after the call), else the file's own word.
[[nodiscard]] QString WriteFailureReason(const QFileDevice& file, int error);

// The message for a work file whose write failed: its name and the reason, "FTPLOG.TMP cannot
// be written: No space left on device."
[[nodiscard]] QString WorkFileWriteFailure(const QString& name, const QString& why);

// Writes the bytes and hands them to the system at once. Empty when they went whole; otherwise
// why not, and the file is closed (what did not fit would only pile up in its buffer). `written`
// counts what went.
[[nodiscard]] QString WriteThrough(QFile& file, QByteArrayView bytes, qint64& written);

// Tells once in the run that a work file cannot be written, with the message to show.
class WriteFailureReport {
  public:
    std::function<void(const QString& message)> tell;
    // `meaning`: what follows for the program, on the line below.
    void Failed(const QString& name, const QString& why, const QString& meaning) {
        if (!told_ && tell) {
            told_ = true;
            tell(WorkFileWriteFailure(name, why) + QLatin1Char('\n') + meaning);
        }
    }

  private:
    bool told_ = false;
};

}  // namespace kesto
