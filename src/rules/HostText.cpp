/*
 * Reads a typed host text into host, port, security and protocol, and builds such texts again.
 * ParseHostText takes off the scheme, which presets the port and turns on the strict rules, then
 * leaves the rest to ParseAuthority, which tries brackets, then a whole IPv6 address, then a host
 * with an optional port. The address parsers work on text alone and look nothing up. A refused
 * text may leave some result fields filled, so `valid` has to be checked before the others are
 * used.
 */
#include "rules/HostText.h"

#include <QList>
#include <utility>

namespace kesto {

namespace {

constexpr char16_t kLastDigit = u'9';  // code 57

// 1-65535 in decimal digits only; 0 otherwise.
quint32 ParsePort(QStringView text) {
    // Five characters at most keep the sum within 99999, so it cannot overflow before the range
    // check below. Leading zeros pass: "00021" is 21.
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

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// One to four hex digits.
std::optional<quint16> ParseGroup(QStringView text) {
    if (text.isEmpty() || text.size() > 4) {
        return std::nullopt;
    }
    quint16 value = 0;
    for (const QChar c : text) {
        const int digit = HexValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        // With at most four digits the value ends at 0xffff or below, so the narrowing loses
        // nothing.
        value = quint16(value * 16 + digit);
    }
    return value;
}

// The 16-bit groups of one side of "::"; the dotted IPv4 form is allowed as the last group only
// where `lastMayBeDotted` holds, and counts as two groups.
bool ParseGroups(QStringView text, bool lastMayBeDotted, QList<quint16>& groups) {
    // An empty side is right next to "::", as on both sides of "::" itself. A text that is empty
    // as a whole is refused by ParseIPv6Address before it gets here.
    if (text.isEmpty()) {
        return true;
    }
    // The split keeps empty parts, and ParseGroup refuses them, so a stray colon as in "1:" or
    // ":1" fails the whole text.
    const QList<QStringView> parts = text.split(u':');
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const QStringView part = parts[k];
        if (k == parts.size() - 1 && lastMayBeDotted && part.contains(u'.')) {
            const quint32 v4 = ParseDottedAddress(part.toString());
            // ParseDottedAddress gives 0 both for a failure and for the all-zero address;
            // comparing the text tells the two apart.
            if (v4 == 0 && part != u"0.0.0.0") {
                return false;
            }
            groups.append(quint16(v4 >> 16));
            groups.append(quint16(v4 & 0xffff));
            continue;
        }
        const std::optional<quint16> group = ParseGroup(part);
        if (!group) {
            return false;
        }
        groups.append(*group);
    }
    return true;
}

// Interface names and numbers as Linux gives them.
bool IsZone(QStringView zone) {
    if (zone.isEmpty()) {
        return false;
    }
    for (const QChar c : zone) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// An IPv6 address, optionally followed by "%zone".
bool IsIPv6Literal(QStringView text) {
    const qsizetype percent = text.indexOf(u'%');
    // A "%" with nothing after it is refused, since an empty zone is none. The zone is only
    // checked here and has no part in the address bytes.
    if (percent >= 0 && !IsZone(text.sliced(percent + 1))) {
        return false;
    }
    return ParseIPv6Address(percent >= 0 ? text.first(percent) : text).has_value();
}

// Hosts written after a scheme or in brackets are held to what an address can hold: no blank,
// no control character, and none of the characters that delimit the parts of an address.
bool IsStrictHostChar(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7f) {
        return false;
    }
    switch (u) {
        case u':':
        case u'/':
        case u'@':
        case u'[':
        case u']':
        case u'?':
        case u'#':
        case u'\\':
            return false;
        default:
            return true;
    }
}

bool HasLineEndOrNul(QStringView text) {
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            return true;
        }
    }
    return false;
}

// host, host:port, [v6]:port, [v6] or a bare v6 address into `result`; false when it is none.
// `strict` holds after a scheme.
bool ParseAuthority(QStringView text, bool strict, HostText& result) {
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            return false;
        }
        const QStringView inner = text.sliced(1, close - 1);
        const QStringView after = text.sliced(close + 1);
        // Stored before the check, so the host is filled in even when the brackets hold no IPv6
        // address and the result is false.
        result.host = inner.toString();
        if (!IsIPv6Literal(inner)) {
            return false;
        }
        result.isIPv6 = true;
        if (after.isEmpty()) {
            return true;
        }
        if (!after.startsWith(u':')) {
            return false;
        }
        const quint32 port = ParsePort(after.sliced(1));
        if (port != 0) {
            result.port = static_cast<quint16>(port);
        }
        return port != 0;
    }
    if (IsIPv6Literal(text)) {
        result.host = text.toString();
        result.isIPv6 = true;
        return true;
    }
    // The last colon splits off the port, so any earlier one stays in the host part, where the
    // strict check refuses it.
    const qsizetype colon = text.lastIndexOf(u':');
    QStringView hostPart = text;
    bool portOk = true;
    if (colon >= 0) {
        hostPart = text.first(colon);
        const quint32 port = ParsePort(text.sliced(colon + 1));
        portOk = port != 0;
        // The port is replaced only by a good one; with no colon the default or the scheme's port
        // stands. "host:" has an empty port and fails.
        if (portOk) {
            result.port = static_cast<quint16>(port);
        }
    }
    // For a bare host "example.org :21" gives "example.org". After a scheme nothing is trimmed, so
    // the strict check below sees the blank and refuses it.
    result.host = (strict ? hostPart : hostPart.trimmed()).toString();
    for (const QChar c : std::as_const(result.host)) {
        if (c.unicode() > kLastDigit) {
            result.isName = true;
            break;
        }
    }
    if (strict) {
        for (const QChar c : std::as_const(result.host)) {
            if (!IsStrictHostChar(c)) {
                return false;
            }
        }
    }
    return !result.host.isEmpty() && portOk;
}

struct Scheme {
    QStringView name;
    HostSecurity security;
    HostProtocol protocol;
    quint16 port;
};

constexpr Scheme kSchemes[] = {
    {u"ftp", HostSecurity::Plain, HostProtocol::Ftp, kFtpPort},
    {u"ftpes", HostSecurity::ExplicitTls, HostProtocol::Ftp, kFtpPort},
    {u"ftps", HostSecurity::ImplicitTls, HostProtocol::Ftp, kImplicitTlsPort},
    {u"sftp", HostSecurity::Auto, HostProtocol::Sftp, kSftpPort},
};

}  // namespace

HostText ParseHostText(const QString& text) {
    HostText result;
    const QStringView trimmed = QStringView(text).trimmed();
    QStringView authority = trimmed;
    bool strict = false;
    bool schemeOk = true;
    if (const qsizetype sep = trimmed.indexOf(u"://"); sep >= 0) {
        const QStringView name = trimmed.first(sep);
        // An unknown scheme makes the text invalid, but the authority after it is still parsed
        // into the result.
        schemeOk = false;
        for (const Scheme& s : kSchemes) {
            if (name.compare(s.name, Qt::CaseInsensitive) == 0) {
                result.security = s.security;
                result.protocol = s.protocol;
                result.port = s.port;
                schemeOk = true;
            }
        }
        authority = trimmed.sliced(sep + 3);
        if (authority.endsWith(u'/')) {
            authority.chop(1);
        }
        strict = true;
    }
    const bool authorityOk = ParseAuthority(authority, strict, result);
    // Needed for bare hosts, which skip the strict check and could otherwise carry a line end
    // inside. Line ends around the text are gone already, trimmed with the blanks.
    result.valid = schemeOk && authorityOk && !HasLineEndOrNul(trimmed);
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
        // Up to four digits are read, one more than allowed, so that a number that is too long is
        // seen and refused while the value stays below 10000.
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
            // Anything after the fourth number, even a period, makes the text no address.
            return i == n ? address : 0;
        }
        if (i >= n || host[i] != QLatin1Char('.')) {
            return 0;
        }
        ++i;
    }
}

// Collects the groups before "::" in `head` and those after it in `tail`, then writes the first
// from the front and the second up to the end. Without "::" the head alone must hold all eight
// groups.
std::optional<std::array<quint8, 16>> ParseIPv6Address(QStringView text) {
    constexpr int kGroups = 8;
    QList<quint16> head;
    QList<quint16> tail;
    const qsizetype gap = text.indexOf(u"::");
    if (gap >= 0) {
        const QStringView after = text.sliced(gap + 2);
        // The left side may not end in a dotted address, because that form is only allowed as the
        // last two groups. At most seven groups may be written, since "::" stands for at least
        // one.
        if (after.contains(u"::") || !ParseGroups(text.first(gap), false, head) ||
            !ParseGroups(after, true, tail) || head.size() + tail.size() > kGroups - 1) {
            return std::nullopt;
        }
    } else if (text.isEmpty() || !ParseGroups(text, true, head) || head.size() != kGroups) {
        return std::nullopt;
    }
    // Starts as all zeros, so the groups that "::" stands for need no writing.
    std::array<quint8, 16> bytes{};
    const auto put = [&bytes](qsizetype group, quint16 value) {
        bytes[std::size_t(2 * group)] = quint8(value >> 8);
        bytes[std::size_t(2 * group + 1)] = quint8(value & 0xff);
    };
    for (qsizetype k = 0; k < head.size(); ++k) {
        put(k, head[k]);
    }
    for (qsizetype k = 0; k < tail.size(); ++k) {
        put(kGroups - tail.size() + k, tail[k]);
    }
    return bytes;
}

QString JoinHostPort(const QString& host, quint16 port) {
    // A colon in the host is taken as the mark of an IPv6 address; without brackets its last group
    // could not be told from the port.
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

QString HostTextWithPort(const QString& text, quint16 port) {
    const HostText parsed = ParseHostText(text);
    if (!parsed.valid || port == 0) {
        return text;
    }
    QString scheme;
    switch (parsed.security) {
        case HostSecurity::Auto:
            break;
        case HostSecurity::Plain:
            scheme = QStringLiteral("ftp://");
            break;
        case HostSecurity::ExplicitTls:
            scheme = QStringLiteral("ftpes://");
            break;
        case HostSecurity::ImplicitTls:
            scheme = QStringLiteral("ftps://");
            break;
    }
    return scheme + JoinHostPort(parsed.host, port);
}

}  // namespace kesto
