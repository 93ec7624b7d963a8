#pragma once

// The host text of a site, as typed into the hotlist's host field. Its forms:
//
//   host, host:port              a dotted IPv4 address or a host name; security Auto
//   [v6address], [v6address]:port, or a bare v6address ("::1", "fe80::1%eth0"); security Auto
//   ftp://host[:port]            plain FTP only
//   ftpes://host[:port]          explicit TLS (AUTH TLS), required
//   ftps://host[:port]           implicit TLS from the first byte; port 990 unless given
//   sftp://host[:port]           SSH file transfer; port 22 unless given
//
// After a scheme the host may be any of the three host forms above, and one "/" may end the text
// (as in a pasted address); nothing else may follow. The schemes are matched without regard to
// case.
//
// For a host without brackets or scheme, whether it is a name follows a simple rule: any
// character above "9" (a letter, an underscore, but also ":") makes it a name; digits, periods,
// hyphens and the like keep it numeric. The port is split off first, so its ":" does not count.
// A text that is an IPv6 address as a whole is taken as one before any port is split off, so
// "fe80::1" is that address on port 21, not the host "fe80:" on port 1; an IPv6 address is never
// a name.

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>

namespace kesto {

// How the session protects its connections, as the host text asks.
enum class HostSecurity {
    Auto,         // no scheme: explicit TLS when the server accepts AUTH TLS, plain when it refuses
    Plain,        // ftp://: plain FTP, AUTH is never sent
    ExplicitTls,  // ftpes://: AUTH TLS must be accepted, else the session ends before USER
    ImplicitTls,  // ftps://: the connection is encrypted from its first byte
};

// The protocol the host text names: FTP in all its forms, or SSH file transfer (sftp://).
enum class HostProtocol { Ftp, Sftp };

inline constexpr quint16 kFtpPort = 21;
inline constexpr quint16 kImplicitTlsPort = 990;
inline constexpr quint16 kSftpPort = 22;

struct HostText {
    QString host;  // without the port, the scheme or the brackets of an IPv6 address
    quint16 port = kFtpPort;
    // Any character of a bare host part with a code above 57 ("9") makes it a name; an IPv6
    // address is no name.
    bool isName = false;
    // The host is an IPv6 address (bracketed or bare); `host` may end in a zone ("%eth0").
    bool isIPv6 = false;
    // False for an empty host, a bad port (non-digits, 0, above 65535), CR, LF or NUL anywhere,
    // an unknown scheme, brackets around anything but an IPv6 address, or, in the forms with a
    // scheme or brackets, a blank or control character or a ":" left in the host.
    bool valid = false;
    HostSecurity security = HostSecurity::Auto;  // FTP's; an SSH session is always encrypted
    HostProtocol protocol = HostProtocol::Ftp;
};

// Blanks around the whole text and, for a bare host, around the host part are not part of the
// host.
[[nodiscard]] HostText ParseHostText(const QString& text);

// A numeric host as a dotted IPv4 address in host order; 0 when it is not one (as for "1-2-3-4").
// Exactly four decimal numbers of 0-255 without leading zeros (which older parsers read as octal).
[[nodiscard]] quint32 ParseDottedAddress(const QString& host);

// An IPv6 address in its text forms (eight groups of one to four hex digits, one "::" standing
// for one or more zero groups, a dotted IPv4 address as the last two groups), without a zone or
// brackets; std::nullopt when the text is not exactly one.
[[nodiscard]] std::optional<std::array<quint8, 16>> ParseIPv6Address(QStringView text);

// "host:port", with an IPv6 host in brackets ("[::1]:21"), as the key of a remembered
// certificate and in messages.
[[nodiscard]] QString JoinHostPort(const QString& host, quint16 port);

// The host text with the given port in place of the one it names or implies, in the same form
// otherwise (its scheme kept, an IPv6 address in brackets): "ftps://example.org" with 2990 gives
// "ftps://example.org:2990". A text that is no valid host text, or a port of 0, leaves the text as
// it is.
[[nodiscard]] QString HostTextWithPort(const QString& text, quint16 port);

}  // namespace kesto
