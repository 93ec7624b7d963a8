/*
 * Turns the bytes of the control connection into complete replies and answers questions about
 * them. ReplyBuffer::append hands each block to ReplyParser::feed, which gathers a line and lets
 * endLine decide whether it is a reply, opens one or continues the open one. Finished replies land
 * in the buffer's list, which the lookups search from the oldest kept. Clearing the buffer also
 * resets the parser, which may go on skipping the rest of a half-received line.
 */
#include "rules/ReplyBuffer.h"

#include <algorithm>

#include "rules/ReplyCodes.h"

namespace kesto {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code of a line that starts with three digits and the separator, or 0.
int LineCode(QByteArrayView line, char separator) {
    // The size test comes first, so the four indexed reads stay inside the line. With '2', '2',
    // '6' the sum is 200 + 20 + 6; a line coded "000" gives 0 and so counts as no code.
    if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        line[3] != separator) {
        // "226" alone ends a reply too: some servers send a code without text.
        if (separator == ' ' && line.size() == 3 && IsDigit(line[0]) && IsDigit(line[1]) &&
            IsDigit(line[2])) {
            return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        }
        return 0;
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

int LineCodeDigits(QByteArrayView line) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) {
        return 0;
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

QByteArray Reply::text() const {
    QByteArray out;
    for (const QByteArray& line : lines) {
        // "211-Features", " MDTM", "211 End" give "Features", " MDTM" and "End" on three lines. No
        // line feed is added while the output is still empty, so leading lines without text leave
        // no gap.
        if (!out.isEmpty()) {
            out += '\n';
        }
        // Only a line that starts with the code carries it; the lines between are all text.
        const bool coded = line.size() >= 3 && LineCodeDigits(line) == code &&
                           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        out += coded ? line.mid(4) : line;
    }
    return out;
}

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
        from = at + 1;
    }
}

void ReplyParser::reset() {
    // The server went on after a line it never ended (the wait sat out its silence): the answer
    // to the next command follows that line without a line end between them.
    if (overflowed_) {
        skipLine_ = false;
    } else if (!line_.isEmpty() || open_.code != 0) {
        // A reset after "226 Do" makes the parser drop "ne\r\n" when it comes. A skip already
        // under way stays on, since line_ is empty while skipping.
        skipLine_ = !line_.isEmpty() || skipLine_;
    }
    overflowed_ = false;
    skipping_ = false;
    line_.clear();
    open_ = Reply();
    openBytes_ = 0;
}

void ReplyParser::feed(QByteArrayView bytes, QList<Reply>& replies) {
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', from);
        const qsizetype end = nl < 0 ? bytes.size() : nl;
        if (!skipLine_) {
            // A line longer than the bound keeps its head: the code is all that decides.
            const qsizetype room = MaxReplyBytes - line_.size();
            const qsizetype take = std::min(room, end - from);
            if (take > 0) {
                line_.append(bytes.data() + from, take);
            }
            // Set while the line is still arriving, so a wait can give up without a line end ever
            // coming.
            if (end - from > room || openBytes_ + line_.size() > MaxReplyBytes) {
                overflowed_ = true;
            }
        }
        if (nl < 0) {
            // line_ stays empty during a skip, so this flag is what lets unfinished() report that
            // a line is still on its way.
            skipping_ = skipLine_;
            return;
        }
        if (skipLine_) {
            skipLine_ = false;
            skipping_ = false;
            line_.clear();
        } else {
            endLine(replies);
        }
        from = nl + 1;
    }
}

void ReplyParser::finish(QList<Reply>& replies) {
    if (!skipLine_ && !line_.isEmpty()) {
        endLine(replies);
    }
    skipLine_ = false;
    skipping_ = false;
    line_.clear();
}

void ReplyParser::endLine(QList<Reply>& replies) {
    if (line_.endsWith('\r')) {
        line_.chop(1);
    }
    if (open_.code == 0) {
        // "226 Done" is a whole reply at once, while "226-Done" opens one that stays in open_
        // until its closing line.
        if (const int code = LineCode(line_, ' ')) {
            replies.append(Reply{code, {line_}});
        } else if (const int first = LineCode(line_, '-')) {
            open_.code = first;
            open_.lines = {line_};
            openBytes_ = line_.size();
        }
        // Anything else is no reply: a stray line a server sent between replies.
    } else {
        if (openBytes_ + line_.size() > MaxReplyBytes) {
            overflowed_ = true;
        } else {
            open_.lines.append(line_);
            openBytes_ += line_.size();
        }
        // Only the opening code followed by a blank, or alone, closes the reply: within a 211
        // reply, "226 Done" and "211-More" are plain text lines.
        if (LineCode(line_, ' ') == open_.code) {
            // The closing line may have been left out above for its size; it is added here so that
            // lastLine() still returns it.
            if (open_.lines.last() != line_) {
                open_.lines.append(line_);
            }
            replies.append(open_);
            open_ = Reply();
            openBytes_ = 0;
        }
    }
    line_.clear();
}

QList<Reply> ParseReplies(QByteArrayView text) {
    QList<Reply> replies;
    ReplyParser parser;
    parser.feed(text, replies);
    return replies;
}

void ReplyBuffer::clear() {
    text_.clear();
    received_ = 0;
    completed_ = 0;
    overdue_ = false;
    replies_.clear();
    parser_.reset();
}

void ReplyBuffer::set(QByteArrayView text) {
    clear();
    append(text);
}

void ReplyBuffer::append(QByteArrayView block) {
    received_ += block.size();
    const qsizetype before = replies_.size();
    parser_.feed(block, replies_);
    // Counted before the trim below, so the total goes on rising when old replies are dropped.
    completed_ += replies_.size() - before;
    if (replies_.size() > MaxReplies) {
        replies_.remove(0, replies_.size() - MaxReplies);
    }
    text_.append(block.data(), block.size());
    if (text_.size() <= MaxBytes) {
        return;
    }
    // Keep the newest text, starting at a line start where the kept part holds one.
    const qsizetype cut = text_.size() - MaxBytes;
    // The search begins one byte early, so a cut that already falls on a line start removes
    // nothing more. If the first line feed found is the last byte, cutting after it would leave
    // nothing, so the plain cut is used.
    const qsizetype nl = text_.indexOf('\n', cut - 1);
    text_.remove(0, nl >= 0 && nl + 1 < text_.size() ? nl + 1 : cut);
}

void ReplyBuffer::endOfStream() {
    parser_.finish(replies_);
}

const Reply* ReplyBuffer::find(int code) const {
    for (const Reply& r : replies_) {
        if (r.code == code) {
            return &r;
        }
    }
    return nullptr;
}

namespace {

template <typename Codes>
bool HasAnyOf(const ReplyBuffer& buffer, const Codes& codes) {
    return std::any_of(codes.begin(), codes.end(), [&buffer](int c) { return buffer.hasCode(c); });
}

}  // namespace

bool ReplyBuffer::hasAny(std::initializer_list<int> codes) const {
    return HasAnyOf(*this, codes);
}

bool ReplyBuffer::hasAny(const ReplyCodeSet& codes) const {
    return HasAnyOf(*this, codes);
}

bool ReplyBuffer::hasFailureReply() const {
    for (const Reply& r : replies_) {
        if (ReplyCode::IsRefusal(r.code)) {
            return true;
        }
    }
    return false;
}

QByteArray ReplyBuffer::lineWithCode(int code) const {
    const Reply* r = find(code);
    return r ? r->lastLine() : QByteArray();
}

QByteArray ReplyBuffer::failureLine(Pick pick) const {
    QByteArray found;
    for (const Reply& r : replies_) {
        if (ReplyCode::IsRefusal(r.code)) {
            found = r.lastLine();
            if (pick == Pick::First) {
                break;
            }
        }
    }
    return found;
}

bool EndsAbort(const QList<Reply>& sinceAbort, bool transferAnswered) {
    // With false, {426, 500} ends the abort at the second reply and {426} alone does not; with
    // true, {500} alone is enough.
    int finals = transferAnswered ? 1 : 0;
    for (const Reply& r : sinceAbort) {
        if (r.code < 200) {
            continue;
        }
        if (r.code < 300 || ++finals >= 2) {
            return true;
        }
    }
    return false;
}

}  // namespace kesto
