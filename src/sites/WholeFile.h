#pragma once

// Writing a file so that it is replaced whole or not at all: the bytes go to a new file that is
// renamed over the old one once all of them are written, so a full disk or a crash never leaves
// half a file behind.

#include <QByteArray>
#include <QString>

namespace kesto {

// Empty when the file now holds exactly `bytes`; otherwise why it could not be written (the old
// file, if any, is then unchanged).
[[nodiscard]] QString WriteFileWhole(const QString& fileName, const QByteArray& bytes);

}  // namespace kesto
