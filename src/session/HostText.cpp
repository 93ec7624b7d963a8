/*
 * Splits a site's host text into host and port, and turns a numeric host into an IPv4 number.
 * ParseHostText cuts at the last colon and lets ParsePort judge what follows; its isName result
 * tells the login whether to call ParseDottedAddress or look the name up. Both number parsers
 * report failure as 0.
 */
#include "session/HostText.h"

#include <utility>

namespace kesto {

namespace {

constexpr char16_t kLastDigit = u'9';  // code 57

// 1-65535 in decimal digits only; 0 otherwise.
quint32 ParsePort(QStringView text) {
    // Five digits at most keep the value within 99999, so it cannot overflow before the range
    // test.
    if (text.isEmpty() || text.size() > 5) {
        return 0;
    }
    quint32 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return 0;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= 65535 ? value : 0;
}

}  // namespace

HostText ParseHostText(const QString& text) {
    HostText result;
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    QStringView hostPart(trimmed);
    bool portOk = true;
    if (colon >= 0) {
        hostPart = QStringView(trimmed).left(colon);
        const quint32 port = ParsePort(QStringView(trimmed).mid(colon + 1));
        portOk = port != 0;
        if (portOk) {
            result.port = static_cast<quint16>(port);
        }
    }
    result.host = hostPart.trimmed().toString();
    for (const QChar c : std::as_const(result.host)) {
        if (c.unicode() > kLastDigit) {
            result.isName = true;
            break;
        }
    }
    result.valid = !result.host.isEmpty() && portOk;
    return result;
}

quint32 ParseDottedAddress(const QString& host) {
    quint32 address = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = host.size();
    while (true) {
        // One number: 1-3 digits, no leading zero unless it is 0 itself, at most 255.
        const qsizetype start = i;
        quint32 value = 0;
        // Takes up to four digits, so that "1234" is refused as too long while value stays small.
        while (i < n && i - start < 4 && host[i] >= QLatin1Char('0') &&
               host[i] <= QLatin1Char('9')) {
            value = value * 10 + (host[i].unicode() - u'0');
            ++i;
        }
        const qsizetype digits = i - start;
        if (digits == 0 || digits > 3 || value > 255 ||
            (digits > 1 && host[start] == QLatin1Char('0'))) {
            return 0;
        }
        address = (address << 8) | value;
        ++parts;
        if (parts == 4) {
            return i == n ? address : 0;
        }
        if (i >= n || host[i] != QLatin1Char('.')) {
            return 0;
        }
        ++i;
    }
}

}  // namespace kesto
