/*
 * Converts between settings text, made of [section] headers and key=value lines, and a flat map
 * whose keys read "Section/Key". ParseSettings skips a line it cannot read, records its number and
 * a reason, and goes on with the rest. FormatSettings regroups the map by section and writes it
 * out. Both directions check names with IsSettingsName, and Escape writes only sequences that
 * Unescape reads, so the two must be changed together.
 */
#include "rules/SettingsFormat.h"

#include <QStringDecoder>
#include <optional>

#include "rules/TextLines.h"

namespace kesto {

namespace {

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only blanks and tabs count as the blanks around a key or a value: a no-break space belongs
// to the value.
QStringView TrimBlanks(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsBlank(text[start])) {
        ++start;
    }
    while (end > start && IsBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7f;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Gives no value at all, rather than a partial one, when a backslash ends the text or starts an
// unknown escape.
std::optional<QString> Unescape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= text.size()) {
            return std::nullopt;
        }
        switch (text[i].unicode()) {
            case '\\':
                out += QLatin1Char('\\');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'x': {
                // Both digits must be there: a missing one counts as -1, like a wrong one. "\x1b"
                // gives 1 * 16 + 11 = 27, and the index then moves past the two digits.
                const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                out += QChar(char16_t(high * 16 + low));
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

QString Escape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        switch (c) {
            case '\\':
                out += QLatin1String("\\\\");
                continue;
            case '\n':
                out += QLatin1String("\\n");
                continue;
            case '\r':
                out += QLatin1String("\\r");
                continue;
            case '\t':
                out += QLatin1String("\\t");
                continue;
            case ' ':
                // A blank at either end would be taken for the blanks around the value.
                out +=
                    (i == 0 || i == value.size() - 1) ? QLatin1String("\\s") : QLatin1String(" ");
                continue;
            default:
                break;
        }
        // The controls with a short form were handled above. The highest value left is 0x7f, so
        // two hex digits are enough, padded with a zero: 1 becomes "\x01".
        if (IsControl(c)) {
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        } else {
            out += value[i];
        }
    }
    return out;
}

}  // namespace

// Turns down what the parser would read differently: a leading # or ; starts a comment, blanks at
// the ends are trimmed, brackets mark a section, the first = ends a key, and / joins section and
// key in the map. The empty test comes first because front() and back() need a character.
bool IsSettingsName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('#')) || name.startsWith(QLatin1Char(';')) ||
        IsBlank(name.front()) || IsBlank(name.back())) {
        return false;
    }
    for (const QChar c : name) {
        if (IsControl(c.unicode()) || c == QLatin1Char('[') || c == QLatin1Char(']') ||
            c == QLatin1Char('=') || c == QLatin1Char('/')) {
            return false;
        }
    }
    return true;
}

SettingsParseResult ParseSettings(QByteArrayView bytes) {
    SettingsParseResult result;
    QString section;
    bool sectionRead = true;  // false after a section line that could not be read
    ForEachLine(bytes, [&](int number, QByteArrayView raw) {
        auto problem = [&](const QString& reason) { result.problems.append({number, reason}); };
        // A fresh decoder for each line keeps bytes that are not UTF-8 from affecting the lines
        // after it.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decode(raw);
        if (decode.hasError()) {
            problem(QStringLiteral("not UTF-8 text"));
            return;
        }
        const QStringView line = TrimBlanks(text);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';'))) {
            return;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // "[ Log ]" gives "Log". Without the closing bracket the name stays empty, which the
            // check below refuses.
            const QString name = line.endsWith(QLatin1Char(']'))
                                     ? TrimBlanks(line.mid(1, line.size() - 2)).toString()
                                     : QString();
            if (!IsSettingsName(name)) {
                problem(QStringLiteral("not a section name"));
                // The keys that follow belong to no section known: they are left out too.
                sectionRead = false;
                return;
            }
            section = name;
            sectionRead = true;
            return;
        }
        // The first sign splits the line, so a value may hold more: "a=b=c" is key "a" with value
        // "b=c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            problem(QStringLiteral("no \"=\" after the key"));
            return;
        }
        const QString key = TrimBlanks(line.left(equals)).toString();
        if (!IsSettingsName(key)) {
            problem(QStringLiteral("not a key name"));
            return;
        }
        const std::optional<QString> value = Unescape(TrimBlanks(line.mid(equals + 1)));
        if (!value) {
            problem(QStringLiteral("a \"\\\" that starts no escape"));
            return;
        }
        // Tested last, so faulty lines under an unreadable header are still reported, while good
        // ones are dropped without a further problem.
        if (!sectionRead) {
            return;
        }
        // A key that comes twice keeps its last value, and a section header repeated later adds to
        // the same section.
        result.values.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key, *value);
    });
    return result;
}

QByteArray FormatSettings(const QMap<QString, QString>& values) {
    // Sorted by section, the keys without one first; QMap keeps the keys in order already, and
    // "Section/Key" sorts by section first.
    QMap<QString, QMap<QString, QString>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A bare "Zoom" sorts after "FTP/Host" in the flat map, yet it must be written before any
        // header or it would be read back as part of that section. Keys with more than one slash,
        // or with a part that is no valid name, are left out.
        const QStringList parts = it.key().split(QLatin1Char('/'));
        if (parts.size() == 1 && IsSettingsName(parts[0])) {
            sections[QString()].insert(parts[0], it.value());
        } else if (parts.size() == 2 && IsSettingsName(parts[0]) && IsSettingsName(parts[1])) {
            sections[parts[0]].insert(parts[1], it.value());
        }
    }
    QString out = QStringLiteral("# KESTO settings, kept by the program; one key=value a line.\n");
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        // The empty section sorts first and gets no header.
        if (!s.key().isEmpty()) {
            out += QLatin1String("\n[") + s.key() + QLatin1String("]\n");
        }
        for (auto k = s->cbegin(); k != s->cend(); ++k) {
            out += k.key() + QLatin1Char('=') + Escape(k.value()) + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

}  // namespace kesto
