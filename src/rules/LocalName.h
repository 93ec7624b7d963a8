#pragma once

// How a remote file name becomes a file in the local directory. The whole name is kept (cutting
// long names short would make different remote files collide), and a name that could reach
// outside the local directory, that is no file name at all, that the file system cannot hold, or
// that could pass for another name, is refused. Also: how any name is shown so that what the
// user reads is what the name holds, and which local files belong to KESTO itself.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kesto {

// The longest file name the local file system stores, in bytes of its encoding (UTF-8).
constexpr int MaxLocalNameBytes = 255;

// Why a name cannot be a local file name.
enum class LocalNameFault {
    None,
    // Empty, ".", "..", holding "/" or "\\" (a separator on many servers), or half of a
    // surrogate pair: no single file inside the local directory.
    NotAName,
    // NUL or another control character (below 32, and 127).
    ControlCharacter,
    // A character that shows nothing or reorders what follows (see IsDisguising), so the name
    // could be read as another one.
    Disguising,
    // Longer than MaxLocalNameBytes once encoded for the file system.
    TooLong,
};

[[nodiscard]] LocalNameFault CheckLocalName(const QString& remoteName);

// The local file name for a remote name: the whole remote name, or nullopt when CheckLocalName
// finds a fault.
[[nodiscard]] std::optional<QString> LocalNameFor(const QString& remoteName);

// The message for a name CheckLocalName refuses (the name shown through VisibleName); empty when
// the name is fine.
[[nodiscard]] QString LocalNameRefusal(const QString& remoteName);

// True for the characters that make one name look like another: the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), the zero-width and other invisible
// format characters (U+00AD, U+180E, U+200B-U+200D, U+2060-U+2064, U+206A-U+206F, U+FEFF,
// U+FFF9-U+FFFB, the tags U+E0000-U+E007F) and the line and paragraph separators (U+2028,
// U+2029).
[[nodiscard]] bool IsDisguising(char32_t codePoint);

// The name as it is shown anywhere (lists, questions, messages): every control character (C0,
// DEL, C1), every disguising character and every lone surrogate is written as "‹U+XXXX›", and so
// is a "‹" of the name itself, so no name can show the same text as another.
[[nodiscard]] QString VisibleName(const QString& name);

// Joins the local directory and a name; a directory ending in "/" gets no second one. An empty
// directory stands for the current one: the name alone.
[[nodiscard]] QString LocalTargetPath(const QString& directory, const QString& name);

// The files KESTO itself keeps in its working directory: the log, the byte trace, the receive
// file, the hotlist, the trusted certificates, the settings and the copies of those three, and
// the lock that keeps a second KESTO out of the folder.
[[nodiscard]] const QStringList& WorkFileNames();
// The lock file among them; it holds the number of the process that holds the lock.
inline constexpr char WorkFolderLockName[] = ".kesto.lock";

// True when the local file `name` in `directory` is one of the work files in the working
// directory (empty: the current directory). Folders compare as the file system resolves them
// (links, "..", a trailing "/"); names compare exactly, as the file system tells them apart, and a
// file that exists and is a work file under another name or through a link counts as well.
[[nodiscard]] bool IsWorkFile(const QString& directory, const QString& name,
                              const QString& workingDirectory = QString());

// The message for a transfer refused because its local file would be a work file.
[[nodiscard]] QString WorkFileRefusal(const QString& name);

// A name beside `name` that `taken` says is free: "report (1).txt", "report (2).txt", ... (the
// number before the last extension; a name starting with its only dot has none). Empty when the
// first thousand are all taken.
[[nodiscard]] QString FreeName(const QString& name,
                               const std::function<bool(const QString&)>& taken);

}  // namespace kesto
