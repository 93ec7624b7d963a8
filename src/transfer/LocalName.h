#pragma once

// How a remote file name becomes a file in the local directory. The whole name is kept (cutting
// long names short would make different remote files collide), and a name that could reach
// outside the local directory, or that is no file name at all, is refused.

#include <QString>
#include <optional>

namespace kesto {

// The local file name for a remote name: the whole remote name, or nullopt when it would leave the
// local directory or is not a file name: empty, ".", "..", holding "/", "\\", NUL or any control
// character (below 32, and 127).
[[nodiscard]] std::optional<QString> LocalNameFor(const QString& remoteName);

// Joins the local directory and a name; a directory ending in "/" gets no second one. An empty
// directory stands for the current one: the name alone.
[[nodiscard]] QString LocalTargetPath(const QString& directory, const QString& name);

}  // namespace kesto
