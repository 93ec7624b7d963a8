/*
 * Gathers received blocks into one text and searches it for replies at line starts. Searches scan
 * the whole text, so a code split over two blocks is found once both are appended. append() trims
 * the front when the text passes MaxBytes and notes in startsAtLine_ whether position 0 still
 * begins a line, which findCode and hasFailureReply depend on.
 */
#include "session/ReplyBuffer.h"

namespace kesto {

qsizetype FindReplyCode(QByteArrayView text, QByteArrayView code, bool startIsLineStart) {
    if (code.isEmpty()) {
        return -1;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(code, from);
        if (at < 0) {
            return -1;
        }
        if ((at == 0 && startIsLineStart) || (at > 0 && text.at(at - 1) == '\n')) {
            return at;
        }
        // A match inside a line is passed over: in "x226 \n226 " the one at 1 fails and 6 is
        // returned.
        from = at + 1;
    }
}

namespace {
// The caller must know that i is a line start. The blank after the digits leaves out "550-", which
// opens a multi-line reply.
bool IsFailureStart(QByteArrayView t, qsizetype i) {
    return i + 3 < t.size() && (t[i] == '4' || t[i] == '5') && t[i + 1] >= '0' && t[i + 1] <= '9' &&
           t[i + 2] >= '0' && t[i + 2] <= '9' && t[i + 3] == ' ';
}
}  // namespace

QByteArray FailureReplyLine(QByteArrayView text, FailurePick pick) {
    QByteArrayView found;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        if (IsFailureStart(text, start)) {
            QByteArrayView line = text.sliced(start, end - start);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            // Later matches overwrite this one, which is how FailurePick::Last gets its line.
            found = line;
            if (pick == FailurePick::First) {
                break;
            }
        }
        start = end + 1;
    }
    return found.toByteArray();
}

void ReplyBuffer::clear() {
    text_.clear();
    startsAtLine_ = true;
}

void ReplyBuffer::set(QByteArrayView text) {
    clear();
    append(text);
}

void ReplyBuffer::append(QByteArrayView block) {
    text_.append(block.data(), block.size());
    if (text_.size() <= MaxBytes) {
        return;
    }
    // Keep the newest text, starting at a line start where the kept part holds one.
    const qsizetype cut = text_.size() - MaxBytes;
    // Searching from cut - 1 catches a line that begins exactly at the cut, so it is kept whole.
    const qsizetype nl = text_.indexOf('\n', cut - 1);
    // A newline in the very last byte does not count, since cutting after it would empty the
    // buffer.
    if (nl >= 0 && nl + 1 < text_.size()) {
        text_.remove(0, nl + 1);
        startsAtLine_ = true;
    } else {
        text_.remove(0, cut);
        startsAtLine_ = false;
    }
}

qsizetype ReplyBuffer::findCode(QByteArrayView code) const {
    return FindReplyCode(text_, code, startsAtLine_);
}

bool ReplyBuffer::hasFailureReply() const {
    const qsizetype n = text_.size();
    for (qsizetype i = 0; i + 3 < n; ++i) {
        const bool lineStart = (i == 0) ? startsAtLine_ : text_.at(i - 1) == '\n';
        if (lineStart && IsFailureStart(text_, i)) {
            return true;
        }
    }
    return false;
}

QByteArray ReplyBuffer::lineWithCode(QByteArrayView code) const {
    const qsizetype at = findCode(code);
    if (at < 0) {
        return {};
    }
    qsizetype end = text_.indexOf('\n', at);
    if (end < 0) {
        end = text_.size();
    }
    QByteArray line = text_.mid(at, end - at);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

}  // namespace kesto
