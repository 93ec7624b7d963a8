/*
 * Writes through QSaveFile and returns the error text of whichever step fails.
 */
#include "sites/WholeFile.h"

#include <QSaveFile>

namespace kesto {

QString WriteFileWhole(const QString& fileName, const QByteArray& bytes) {
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        return out.errorString();
    }
    if (out.write(bytes) != bytes.size()) {
        // Read before cancelWriting(), which sets an error text of its own.
        const QString why = out.errorString();
        out.cancelWriting();
        return why;
    }
    if (!out.commit()) {
        return out.errorString();
    }
    return {};
}

}  // namespace kesto
