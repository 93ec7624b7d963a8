#pragma once

// The file of certificates the user chose to trust, one per server: a line "host:port hex" for
// each, the host as the site's host text names it (an IPv6 address in brackets) and the hex the
// SHA-256 digest of the certificate. A server that offered no encryption and that the user chose
// to use in plain FTP all the same has the line "host:port plain". Blank lines and lines
// starting with "#" are skipped.
//
//     # host:port SHA-256
//     ftp.example.org:21 3f2a...(64 hex digits)
//     [::1]:2121 9b07...
//     old.example.org:21 plain

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace kesto {

inline constexpr qsizetype kSha256Bytes = 32;

struct TrustedCertificate {
    QString host;  // without brackets
    quint16 port = 0;
    QByteArray sha256;  // the digest's 32 bytes
};

// A server the user chose to use without encryption.
struct PlainServer {
    QString host;  // without brackets
    quint16 port = 0;
};

struct TrustFileProblem {
    int line = 0;  // from 1
    QString reason;
};

struct TrustParseResult {
    // One entry per host and port; a later line for the same one replaces the earlier.
    QList<TrustedCertificate> entries;
    // The servers used without encryption, one per host and port.
    QList<PlainServer> plain;
    // Lines that are not an entry; they are left out of `entries`.
    QList<TrustFileProblem> problems;
};

// Reads the file's bytes (UTF-8, LF or CR LF line ends). A line is an entry when it has exactly two
// fields separated by blanks or tabs: a host with an explicit port ("name:port", "[v6]:port"), and
// 64 hex digits (either case, optionally in colon-separated pairs as tools print them), or the
// word "plain".
[[nodiscard]] TrustParseResult ParseTrustFile(QByteArrayView bytes);

// True when the entry reads back from its line as it stands: a host that a site's host text can
// name, without blanks or control characters, a port of 1-65535 and a digest of 32 bytes.
[[nodiscard]] bool CanWriteTrusted(const TrustedCertificate& entry);
// The same for a server used without encryption (its host and port).
[[nodiscard]] bool CanWritePlain(const PlainServer& server);

// The file's bytes: a comment line, then "host:port hex" LF per entry in the given order, the
// digest in lower-case hex; then, after a comment line of their own, "host:port plain" LF per
// server used without encryption. Entries must pass CanWriteTrusted and CanWritePlain.
[[nodiscard]] QByteArray FormatTrustFile(const QList<TrustedCertificate>& entries,
                                         const QList<PlainServer>& plain = {});

// Whether every line of a file (blank ones aside) stands unchanged in its rewrite; else the
// rewrite would lose lines: a malformed one, an entry it cannot write back, a comment, the
// earlier of two lines for one server.
[[nodiscard]] bool RewriteKeepsEveryLine(QByteArrayView file, QByteArrayView rewrite);

// Host names match without regard to case, IPv6 addresses by their value ("::1" is
// "0:0:0:0:0:0:0:1"), anything else as written.
[[nodiscard]] bool SameTrustHost(const QString& a, const QString& b);

// The remembered digest for the host and port, or std::nullopt.
[[nodiscard]] std::optional<QByteArray> FindTrusted(const QList<TrustedCertificate>& entries,
                                                    const QString& host, quint16 port);

// Adds the entry, or replaces the digest of the one for the same host and port.
void RememberTrusted(QList<TrustedCertificate>& entries, const TrustedCertificate& entry);

// Whether the list holds the host and port (names without regard to case, as above).
[[nodiscard]] bool HoldsPlain(const QList<PlainServer>& plain, const QString& host, quint16 port);

// A digest as people compare them: upper-case hex pairs joined by ":" ("3F:2A:...").
[[nodiscard]] QString FormatFingerprint(const QByteArray& digest);

}  // namespace kesto
