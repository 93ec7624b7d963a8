#include "session/FailureReason.h"

#include <QStringList>

#include "session/ConnectionState.h"
#include "session/ReplyCodes.h"
#include "transfer/LocalName.h"

namespace kesto {

namespace {

// A refusal is a line or two; a server that sends more gets its first lines shown.
constexpr qsizetype MaxLines = 6;
constexpr qsizetype MaxLineChars = 240;

QString Shortened(const QString& line) {
    if (line.size() <= MaxLineChars) {
        return line;
    }
    return line.left(MaxLineChars) + QStringLiteral("...");
}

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

QString WithReason(const QString& message, const QString& reason) {
    if (reason.isEmpty()) {
        return message;
    }
    return message + QLatin1Char('\n') + reason;
}

QString WaitedFor(int milliseconds) {
    if (milliseconds == 1000) {
        return QStringLiteral("1 second");
    }
    if (milliseconds % 1000 == 0) {
        return QStringLiteral("%1 seconds").arg(milliseconds / 1000);
    }
    return QStringLiteral("%1 seconds")
        .arg(milliseconds / 1000.0, 0, 'f', milliseconds % 100 == 0 ? 1 : 2);
}

QString ServerText(const QByteArray& text) {
    const QString decoded = QString::fromUtf8(text);
    QStringList lines;
    for (const QString& raw : decoded.split(QLatin1Char('\n'))) {
        QString line;
        line.reserve(raw.size());
        for (const QChar c : raw) {
            // Line ends, tabs' cousins and the like have no place inside one line of a message;
            // neither have the marks that reorder or hide text.
            const QChar::Category category = c.category();
            if (c == QLatin1Char('\t')) {
                line += QLatin1Char(' ');
            } else if (category != QChar::Other_Control && category != QChar::Other_Format &&
                       category != QChar::Separator_Line &&
                       category != QChar::Separator_Paragraph) {
                line += c;
            }
        }
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (lines.size() == MaxLines) {
            lines << QStringLiteral("...");
            break;
        }
        lines << Shortened(line);
    }
    return lines.join(QLatin1Char('\n'));
}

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

QString HostAndPort(const QString& host, quint16 port) {
    // A host text may hold anything a hotlist held; the message shows it as plainly as a name.
    return QStringLiteral("%1 port %2").arg(VisibleName(host)).arg(port);
}

}  // namespace kesto
