#include "ftp/ByteTrace.h"

#include "core/ConnectionLog.h"
#include "core/WorkFile.h"

namespace kesto {

ByteTrace::ByteTrace(QString fileName, ConnectionLog& log, qint64 maxBytes)
    : name_(std::move(fileName)), log_(log), maxBytes_(maxBytes) {}

void ByteTrace::Recreate() {
    size_ = 0;
    cut_ = false;
    // Emptied in place while nothing has been put in its stead: a batch of small files sends a
    // few commands each, and making the trace anew for every one cost more than the command.
    if (!EmptyWorkFile(file_, name_)) {
        (void)CreateWorkFile(file_, name_);
    }
}

void ByteTrace::Write(QByteArrayView bytes) {
    if (!file_.isOpen() || cut_ || bytes.isEmpty()) {
        return;
    }
    const qint64 room = maxBytes_ - size_;
    const qint64 n = std::min<qint64>(room, bytes.size());
    if (n > 0) {
        qint64 written = 0;
        const QString why = WriteThrough(file_, bytes.first(n), written);
        size_ += written;
        if (!why.isEmpty()) {
            WriteFailed.Failed(name_, why,
                               QStringLiteral("The byte trace misses the replies from here on; "
                                              "KESTO goes on without it."));
            return;
        }
    }
    if (n < bytes.size()) {
        cut_ = true;
        log_.LogLine(name_.toUtf8() + " has reached its limit of " + BoundText(maxBytes_).toUtf8() +
                     "; the rest of the reply to this command is not kept there.");
    }
}

void ByteTrace::Close() {
    file_.close();
}

}  // namespace kesto
