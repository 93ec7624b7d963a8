#pragma once

// The host text of a site: a dotted IPv4 address or a host name, optionally followed by ":port".
// Which of the two it is follows a simple rule: any character above "9" (a letter, an underscore,
// but also ":") makes it a name; digits, periods, hyphens and the like keep it numeric. The port is
// split off first, so its ":" does not count.

#include <QString>
#include <QtGlobal>

namespace kesto {

struct HostText {
    QString host;  // without the port
    quint16 port = 21;
    // Any character of the host part with a code above 57 ("9") makes it a name.
    bool isName = false;
    // False for an empty host or a bad port (non-digits, 0, above 65535).
    bool valid = false;
};

// Blanks around the whole text and around the host part are not part of the host.
[[nodiscard]] HostText ParseHostText(const QString& text);

// A numeric host as a dotted IPv4 address in host order; 0 when it is not one (as for "1-2-3-4").
// Exactly four decimal numbers of 0-255 without leading zeros (which older parsers read as octal).
[[nodiscard]] quint32 ParseDottedAddress(const QString& host);

}  // namespace kesto
