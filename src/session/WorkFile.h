#pragma once

// The work files in the working directory (the log, the byte trace, the receive file, the
// hotlist, the trusted certificates and the copies of those two) are KESTO's own: whatever stands
// under such a name when KESTO makes the file (an old file, a link to a file elsewhere, a hard
// link, a pipe) is taken away or replaced, and the file is made new, never opened through a link.
// The target of a link someone placed there stays untouched.

#include <QFile>
#include <QString>

namespace kesto {

// Removes what stands under the name and creates the file anew, empty, for writing. False (and
// `file` closed) when it cannot be made, for example because a directory has that name.
[[nodiscard]] bool CreateWorkFile(QFile& file, const QString& name);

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

}  // namespace kesto
