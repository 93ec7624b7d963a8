#include "core/FailureReason.h"

#include <QStringList>

#include "rules/LocalName.h"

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

QString HostAndPort(const QString& host, quint16 port) {
    // A host text may hold anything a hotlist held; the message shows it as plainly as a name.
    return QStringLiteral("%1 port %2").arg(VisibleName(host)).arg(port);
}

}  // namespace kesto
