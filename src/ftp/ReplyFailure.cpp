#include "ftp/ReplyFailure.h"

#include "core/FailureReason.h"
#include "ftp/ConnectionState.h"
#include "rules/ReplyCodes.h"

namespace kesto {

namespace {

// The whole reply's lines (a multi-line refusal often explains itself above its last line).
QByteArray WholeReply(const Reply& reply) {
    return reply.lines.join('\n');
}

const Reply* LastRefusal(const ReplyBuffer& buffer) {
    const QList<Reply>& replies = buffer.replies();
    for (qsizetype i = replies.size() - 1; i >= 0; --i) {
        if (ReplyCode::IsRefusal(replies.at(i).code)) {
            return &replies.at(i);
        }
    }
    return nullptr;
}

}  // namespace

QString ReplyFailureReason(const ConnectionState& s, WaitResult wait) {
    if (wait == WaitResult::Aborted || wait == WaitResult::Done) {
        return QString();
    }
    const ReplyBuffer& buffer = s.Reply;
    if (const Reply* refusal = LastRefusal(buffer)) {
        return QStringLiteral("The server answered: ") + ServerText(WholeReply(*refusal));
    }
    if (buffer.overdue()) {
        return QStringLiteral("The server's reply never ended: it was still coming after %1.")
            .arg(WaitedFor(s.ReplyDeadlineMs()));
    }
    if (buffer.overflowed()) {
        return QStringLiteral("The server's reply grew past %1 KiB without ending.")
            .arg(ReplyParser::MaxReplyBytes / 1024);
    }
    if (buffer.unending()) {
        // Lines or replies that were not the awaited one, streamed on: naming the last of them
        // would pass it off as the answer.
        return QStringLiteral(
                   "The server's answer did not end: more than %1 KiB came without "
                   "the awaited reply.")
            .arg(ReplyBuffer::MaxAnswerBytes / 1024);
    }
    if (!buffer.replies().isEmpty()) {
        // Another reply than the one awaited.
        return QStringLiteral("The server answered: ") +
               ServerText(WholeReply(buffer.replies().last()));
    }
    if (s.ControlClosed) {
        return QStringLiteral("The server closed the connection.");
    }
    if (wait == WaitResult::TimedOut) {
        if (!buffer.isEmpty()) {
            return QStringLiteral("The server's reply stayed unfinished for %1.")
                .arg(WaitedFor(s.WaitTimeoutMs));
        }
        return QStringLiteral("The server sent no answer in %1.").arg(WaitedFor(s.WaitTimeoutMs));
    }
    return QString();
}

}  // namespace kesto
