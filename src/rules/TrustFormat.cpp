/*
 * Reads and writes the text form of two lists, servers with a remembered certificate digest and
 * servers accepted in plain, and looks servers up in them. Parsing splits a line into two fields,
 * checks host and port, then picks the list by the second field. Parsing and lookups share one
 * host comparison, so a server spelled two ways is one entry. The checks before writing reuse the
 * parser: a key is writable when its text reads back unchanged.
 */
#include "rules/TrustFormat.h"

#include "rules/HostText.h"
#include "rules/TextLines.h"

namespace kesto {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 64 hex digits, or 32 pairs separated by ":"; empty when it is neither.
QByteArray ParseDigest(QByteArrayView text) {
    // 32 pairs with 31 colons between them make 95 characters, against 64 without colons. Other
    // lengths fail here, so the loop never reads past the end.
    const bool paired = text.size() == kSha256Bytes * 3 - 1;
    if (text.size() != kSha256Bytes * 2 && !paired) {
        return {};
    }
    QByteArray digest;
    digest.reserve(kSha256Bytes);
    const qsizetype step = paired ? 3 : 2;
    for (qsizetype i = 0; i < text.size(); i += step) {
        const int high = HexDigit(text.at(i));
        const int low = HexDigit(text.at(i + 1));
        // The last pair starts at 93, where i + 2 equals the size of 95, so no colon is looked for
        // after it.
        if (high < 0 || low < 0 || (paired && i + 2 < text.size() && text.at(i + 2) != ':')) {
            return {};
        }
        digest.append(char(high * 16 + low));
    }
    return digest;
}

// "name:port" or "[v6]:port" with the port given; the reason it is not one otherwise.
QString ParseKey(const QString& key, TrustedCertificate& entry) {
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return QStringLiteral("a control character in the host");
        }
    }
    const HostText host = ParseHostText(key);
    if (!host.valid || host.security != HostSecurity::Auto || host.protocol != HostProtocol::Ftp) {
        return QStringLiteral("\"%1\" is no host and port").arg(key);
    }
    const bool bracketed = key.startsWith(u'[');
    if (host.host.contains(u':') && !bracketed) {
        return QStringLiteral("an IPv6 address without brackets");
    }
    // The port must stand in the text itself. In "[::1]" the last colon is at 2, before the
    // bracket at 4, and belongs to the address; in "[::1]:2121" it is at 5 and starts the port.
    const qsizetype portColon = key.lastIndexOf(u':');
    if (portColon < 0 || (bracketed && portColon < key.indexOf(u']'))) {
        return QStringLiteral("no port after the host");
    }
    entry.host = host.host;
    entry.port = host.port;
    return {};
}

}  // namespace

TrustParseResult ParseTrustFile(QByteArrayView bytes) {
    TrustParseResult result;
    ForEachLine(bytes, [&result](int number, QByteArrayView line) {
        QList<QByteArrayView> fields;
        qsizetype i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line.at(i))) {
                ++i;
            }
            const qsizetype fieldStart = i;
            while (i < line.size() && !IsBlank(line.at(i))) {
                ++i;
            }
            if (i > fieldStart) {
                fields.append(line.sliced(fieldStart, i - fieldStart));
            }
        }
        // The test is on the first field, so a "#" after leading blanks starts a comment too.
        if (fields.isEmpty() || fields.front().startsWith('#')) {
            return;
        }
        if (fields.size() != 2) {
            result.problems.append(
                {number, QStringLiteral("%1 fields, not a host and a digest").arg(fields.size())});
            return;
        }
        TrustedCertificate entry;
        const QString reason = ParseKey(QString::fromUtf8(fields[0]), entry);
        if (!reason.isEmpty()) {
            result.problems.append({number, reason});
            return;
        }
        // The word is matched exactly; "Plain" would go on to ParseDigest and be reported as a bad
        // digest.
        if (fields[1] == "plain") {
            if (!HoldsPlain(result.plain, entry.host, entry.port)) {
                result.plain.append({entry.host, entry.port});
            }
            return;
        }
        entry.sha256 = ParseDigest(fields[1]);
        if (entry.sha256.isEmpty()) {
            result.problems.append({number, QStringLiteral("the digest is not 64 hex digits")});
            return;
        }
        // A later line for the same server overwrites the digest in place, so the entry keeps its
        // earlier position and host spelling.
        RememberTrusted(result.entries, entry);
    });
    return result;
}

// Lines are looked up by their exact bytes. ForEachLine strips the line ends, so a CR LF file can
// match an LF rewrite. Neither order nor count matters: two equal lines are both satisfied by one.
bool RewriteKeepsEveryLine(QByteArrayView file, QByteArrayView rewrite) {
    QList<QByteArrayView> kept;
    ForEachLine(rewrite, [&kept](int, QByteArrayView line) { kept.append(line); });
    bool every = true;
    ForEachLine(file, [&](int, QByteArrayView line) {
        every = every && (line.trimmed().isEmpty() || kept.contains(line));
    });
    return every;
}

namespace {

// A host and port that read back from their text as they stand.
bool CanWriteKey(const QString& host, quint16 port) {
    if (port == 0) {
        return false;
    }
    for (const QChar c : host) {
        // A blank would split the key into two fields on reading, and a leading "#" would turn the
        // line into a comment.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == u'#') {
            return false;
        }
    }
    TrustedCertificate back;
    return ParseKey(JoinHostPort(host, port), back).isEmpty() && back.host == host &&
           back.port == port;
}

}  // namespace

bool CanWriteTrusted(const TrustedCertificate& entry) {
    return entry.sha256.size() == kSha256Bytes && CanWriteKey(entry.host, entry.port);
}

bool CanWritePlain(const PlainServer& server) {
    return CanWriteKey(server.host, server.port);
}

QByteArray FormatTrustFile(const QList<TrustedCertificate>& entries,
                           const QList<PlainServer>& plain) {
    QByteArray out("# host:port SHA-256 of the certificate trusted for it\n");
    for (const TrustedCertificate& e : entries) {
        out += JoinHostPort(e.host, e.port).toUtf8() + ' ' + e.sha256.toHex() + '\n';
    }
    if (!plain.isEmpty()) {
        out += "# host:port plain: a server that offered no encryption, used all the same\n";
    }
    for (const PlainServer& p : plain) {
        out += JoinHostPort(p.host, p.port).toUtf8() + " plain\n";
    }
    return out;
}

bool SameTrustHost(const QString& a, const QString& b) {
    // A zone is cut off before the address is parsed: "FE80::1%eth0" yields "FE80::1".
    const qsizetype zoneA = a.indexOf(u'%');
    const qsizetype zoneB = b.indexOf(u'%');
    const QStringView addressA = zoneA >= 0 ? QStringView(a).first(zoneA) : QStringView(a);
    const QStringView addressB = zoneB >= 0 ? QStringView(b).first(zoneB) : QStringView(b);
    const auto v6a = ParseIPv6Address(addressA);
    const auto v6b = ParseIPv6Address(addressB);
    if (v6a && v6b) {
        // Equal addresses still need equal zones, compared with case: "fe80::1%eth0" matches
        // "fe80:0:0:0:0:0:0:1%eth0" but not "fe80::1%eth1".
        return *v6a == *v6b &&
               QStringView(a).sliced(addressA.size()) == QStringView(b).sliced(addressB.size());
    }
    // Reached when at least one side is no IPv6 address; the whole texts are compared then.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> FindTrusted(const QList<TrustedCertificate>& entries, const QString& host,
                                      quint16 port) {
    for (const TrustedCertificate& e : entries) {
        if (e.port == port && SameTrustHost(e.host, host)) {
            return e.sha256;
        }
    }
    return std::nullopt;
}

void RememberTrusted(QList<TrustedCertificate>& entries, const TrustedCertificate& entry) {
    for (TrustedCertificate& e : entries) {
        if (e.port == entry.port && SameTrustHost(e.host, entry.host)) {
            e.sha256 = entry.sha256;
            return;
        }
    }
    entries.append(entry);
}

bool HoldsPlain(const QList<PlainServer>& plain, const QString& host, quint16 port) {
    for (const PlainServer& p : plain) {
        if (p.port == port && SameTrustHost(p.host, host)) {
            return true;
        }
    }
    return false;
}

// A 32-byte digest gives 95 characters, a form ParseDigest reads back.
QString FormatFingerprint(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

}  // namespace kesto
