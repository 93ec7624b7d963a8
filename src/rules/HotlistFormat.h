#pragma once

// The hotlist file ftpalias.dat as bytes: a count line, then five double-quoted lines per site,
// every line ended by CR LF. The password line is always written empty; the password itself is
// kept in the credential store. There is no escape inside quotes, so a field that holds a double
// quote or a line end cannot be written faithfully and is refused before it gets this far (the
// password only for a line end: it is never written).

#include <QByteArray>
#include <QString>
#include <QVector>

namespace kesto {

// One saved site: the five fields in file order.
struct SiteRecord {
    QString name;
    QString host;
    QString user;
    QString password;
    QString startDir;
    // The password is kept in the credential store and not yet fetched (password is empty until
    // it is needed: see Hotlist::FetchPassword).
    bool passwordPending = false;
};

constexpr int MaxSites = 100;

struct HotlistParseResult {
    QVector<SiteRecord> sites;
    // The file could not be read as written by this program (a count that is not a number or
    // above the limit, or fewer fields than announced); `sites` holds what could be read.
    bool malformed = false;
    QString reason;
};

// Reads the file's bytes (UTF-8). Blanks before an item are skipped; a quoted item runs to the
// next double quote, an unquoted one to a comma or the line end; a comma also separates items on
// one line. Anything after the last announced site is ignored.
[[nodiscard]] HotlistParseResult ParseHotlist(const QByteArray& bytes);

// The file's bytes for these sites: "n" CR LF, then five quoted lines per site in field order,
// the password line as two double quotes.
[[nodiscard]] QByteArray FormatHotlist(const QVector<SiteRecord>& sites);

// Empty when the site can be written and sent as it stands; otherwise the message to show.
// A double quote cannot be written into the file (the password, which never goes there, may hold
// one); CR, LF or NUL would carry a line end into the file or into a command.
[[nodiscard]] QString CheckSiteFields(const SiteRecord& site);

}  // namespace kesto
