#pragma once

// Reading a LIST answer: the bytes split into lines, each line cut into an entry (kind, name, size,
// time, permissions) by the server's system type, and the fixed-width item texts of the two remote
// lists together with the rule by which the transfer commands read an item back.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>

#include "rules/ListingTime.h"
#include "rules/RemoteName.h"

namespace kesto {

// A link ("lrwxrwxrwx ... latest -> release-1.2") may point at a folder or at a file: the listing
// cannot tell which.
enum EntryKind : int { EntryNone = 0, EntryDirectory = 1, EntryFile = 2, EntryLink = 3 };

struct ListingEntry {
    int kind = EntryNone;
    QString name;
    qint64 size = 0;
    // How the name was read from the server's bytes: EncodeRemoteName(name, encoding) gives
    // them back exactly, so a command names the very file the server listed.
    NameEncoding encoding = NameEncoding::Utf8;

    // The name in the bytes the server listed it in: what every command naming it sends.
    [[nodiscard]] QByteArray nameBytes() const { return EncodeRemoteName(name, encoding); }
    // A link's target as the listing shows it (only shown, never sent); empty for other kinds.
    QString target{};
    // When the entry was last changed, in UTC; invalid when the listing does not say.
    QDateTime modified{};
    // The entry's permissions as the listing gives them ("rwxr-xr-x"); empty when it does not.
    // Entries with the same plain permissions share one text.
    QString permissions{};
};

// One listing line (without its line end) into the entry, by the system type the server gave
// ("UNIX", "Wind", "MS-W"; any other value is read like "UNIX"). The entry is rewritten whole on
// every call; a line that gives nothing leaves it at EntryNone with an empty name and size 0.
//
// Each type has a fixed-column layout (name column, size window; columns from 1):
//   "UNIX" 55, 31-40    "Wind" 60, 31-45    "MS-W" 54, 32-41.
// A line fits its layout when all of this holds:
//   - it begins with "d" (directory) or "-" (file) followed by more of its first word (a lone
//     letter is another family's kind field or a kind letter in front of a line);
//   - it reaches at least the column before the name column; that column is a blank, and the one
//     before it is not;
//   - after the size window's leading blanks come digits that form a whole number: a blank stands
//     right before them and right after them (the window may end inside the date that follows);
//   - between that number and the blank before the name column stand one to four words, the last
//     holding a digit: the date, whatever its shape;
//   - where the line's fields can be read (below), they give this same kind, name and size.
// Such a line gives the name from the name column to the end of the line (blanks included, empty
// when the line ends just before it) and the size read from the window.
//
// Any other line is read by its fields, by its shape whatever the system type:
//   - long listings: a permissions word ("-rw-r--r--", with a mark "+", "@" or ".", with one extra
//     leading character that is punctuation or repeats the kind, or a numeric mode with its type
//     bits, "100644", "40755"), perhaps indented, then words up to a number (the size) followed by
//     the first date group. Date groups: "Dec 21 23:38", "Dec 21  2025", "21. Dez 23:38",
//     "12月 21 23:38", "Apr 17, 2001 09:30", "2026-12-21 23:38", "2001/04/17", "17-04-2001 9:30",
//     "2001.04.17", "17-apr-01", "11-03 1998", "11-03 08:15", "4 17 09:30", "2001년 4월 17일",
//     "4月 17日 2001年", "2001年4月17日"; hours up to 24:00, one-digit hours and minutes. A time
//     that follows a whole date belongs to it, so does one after a year that stands between
//     single blanks. The name is everything after the single blank that follows the date, but
//     after a year that stands left in its column ("Jun 04 2009  name") the two blanks are the
//     column's. Owner, group and link count may be missing or numeric, blanks may repeat; when a
//     number and a date group follow all three of them, that reading wins over an earlier one (a
//     numeric owner next to a group name can pass for a day and a month).
//   - EPLF: "+" facts separated by ",", a tab, the name; "/" marks a directory, "r" a file, "s" the
//     size. A line with both marks or neither gives nothing.
//   - NetWare and Hellsoft: "d [RWCEAFMS] owner 512 Jul 14 09:30    name"; the name stands after
//     the blanks that follow the date.
//   - OS/2: "4096  A  07-14-25  09:30  name", directories with the attribute "DIR"; VxWorks:
//     "4096  JUL-14-2025  09:30:15  name", directories with "<DIR>" after the name (the name is
//     then the text before the blanks that precede it). The name stands after the blanks.
//   - For "Wind" also MS-DOS style lines ("12-21-26  11:38PM  <DIR>  pub", "2011-05-30  08:45
//     7,654,321 setup.exe"; the size may be grouped with "," or "."); the name column is fixed:
//     ten blanks after "<DIR>", one after the size (a shorter run after "<DIR>" is skipped whole).
// A line that two families read differently, or that no reading knows, gives nothing.
//
// The time of the last change is read from the date group (or EPLF's "m" fact, seconds since the
// epoch in UTC) on the server's clock, as ListingTimes says (a date without a year is the most
// recent such date that is not after now); a time that ls writes with its zone ("+0100") is read
// in that zone. A date without a time is the start of that day. Numeric dates: a number above 12
// is the day; otherwise a dotted date ("21.12.2026") puts the day first, the others the month
// ("12-21-26", "04/17/01"). Two-digit years are 1970-2069. MS-DOS times with AM or PM are on a
// 12-hour clock. A month word no language table knows, or a day that does not exist, leaves the
// time invalid; the entry is given all the same.
// The permissions are the nine letters after the kind of a permissions word ("rwxr-xr-x", as
// written), a numeric mode's permission bits, or EPLF's "up" fact (octal); NetWare's rights,
// OS/2, VxWorks and MS-DOS lines have none.
//
// Only directories, files and links give entries; devices, "total" and everything else give
// nothing, as do entries named "." and ".." and, outside the fixed layouts, empty names. A link is
// a long-listing line of kind "l" (or a numeric mode of type 012), read by its fields: its name is
// the text before the first " -> " and its target the text after it (a line without the arrow
// gives the whole text as the name). Its size is 0: the listed one is the link's own. Names are
// reported as they stand, whatever characters they hold.
//
// The times are read against `times`; the forms without it read them against the current time,
// the server's clock taken as UTC.
void InterpretListingLine(QStringView line, const QString& systemType, ListingEntry& entry);
// The same for a line read in the given encoding (ListingLineReader says which). A line that was
// no UTF-8 as a whole (a Latin-1 owner, say) may still hold a name that is: the name is read
// again by itself, so it shows as the server's other tools show it and keeps its bytes.
void InterpretListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                          ListingEntry& entry);
void InterpretListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                          const ListingTimes& times, ListingEntry& entry);
// The same from the line's bytes (as ListingLineReader::feedLines hands them over): the usual
// long-listing line is read from its bytes and only its name decoded; any other line is decoded
// whole (UTF-8 where valid, Latin-1 where not) and read as above.
void InterpretListingBytes(QByteArrayView line, const QString& systemType,
                           const ListingTimes& times, ListingEntry& entry);

// The two readings InterpretListingLine is made of, for the checks that hold them to each other:
// the quick reading of the long-listing line most servers write (permissions of kind "-", "d" or
// "l", links, owner, group, size, an English month, day, time or year, blanks between), which
// answers only for such lines (false for any other, the entry untouched), and the reading of
// every shape. Where the quick one answers, the other gives the same entry.
[[nodiscard]] bool InterpretCommonLongListing(QByteArrayView line, const ListingTimes& times,
                                              ListingEntry& entry);
[[nodiscard]] bool InterpretCommonLongListing(QStringView line, NameEncoding lineEncoding,
                                              const ListingTimes& times, ListingEntry& entry);
void InterpretAnyListingLine(QStringView line, NameEncoding lineEncoding, const QString& systemType,
                             const ListingTimes& times, ListingEntry& entry);

// Splits listing bytes into lines as they arrive: a line ends at CR (an LF right after it is
// skipped) and also at a lone LF. A line longer than MaxLineBytes keeps its first MaxLineBytes
// bytes and loses the rest. Each line is read as UTF-8 when it is valid UTF-8 and as Latin-1 when
// it is not (DecodeRemoteName), so no byte of a name is lost.
class ListingLineReader {
  public:
    static constexpr qsizetype MaxLineBytes = 64 * 1024;

    // Appends every line that the bytes complete, and with `encodings` how each was read.
    void feed(QByteArrayView bytes, QStringList& lines, QList<NameEncoding>* encodings = nullptr);
    // Appends the last line when the data did not end with a line end.
    void finish(QStringList& lines, QList<NameEncoding>* encodings = nullptr);

    // The same lines as their bytes, without decoding: `line(QByteArrayView)` is called for each
    // line the bytes complete, with a view that lasts for the call only (a line that lies whole in
    // `bytes` is not copied).
    template <typename F>
    void feedLines(QByteArrayView bytes, F&& line);
    // The last line, when the data did not end with a line end.
    template <typename F>
    void finishLines(F&& line);

  private:
    static void appendLine(QByteArrayView line, QStringList& lines, QList<NameEncoding>* encodings);
    void keep(const char* from, qsizetype n) {
        const qsizetype room = MaxLineBytes - line_.size();
        if (room > 0 && n > 0) {
            line_.append(from, std::min(room, n));
        }
    }

    QByteArray line_;  // the start of a line the next bytes complete
    bool afterCr_ = false;
};

template <typename F>
void ListingLineReader::feedLines(QByteArrayView bytes, F&& line) {
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (afterCr_) {
            afterCr_ = false;
            if (p[i] == '\n') {
                ++i;
                continue;
            }
        }
        const char* end = std::find_if(p + i, p + n, [](char c) { return c == '\r' || c == '\n'; });
        const qsizetype j = end - p;
        if (j == n) {
            keep(p + i, j - i);
            break;
        }
        afterCr_ = p[j] == '\r';
        if (line_.isEmpty()) {
            line(QByteArrayView(p + i, std::min(j - i, MaxLineBytes)));
        } else {
            keep(p + i, j - i);
            line(QByteArrayView(line_));
            line_.resize(0);
        }
        i = j + 1;
    }
}

template <typename F>
void ListingLineReader::finishLines(F&& line) {
    if (!line_.isEmpty()) {
        line(QByteArrayView(line_));
        line_.resize(0);
    }
    afterCr_ = false;
}

// The whole of a listing at once.
[[nodiscard]] QStringList SplitListingLines(QByteArrayView data);

// Width of the name field of a list item, in characters: a character beyond the basic plane
// (an emoji) counts once, as every other, so the size after it stands in its column.
constexpr int ItemNameWidth = 20;

// Directory item: the name padded with blanks to 20 characters; a longer name stays whole.
[[nodiscard]] QString DirectoryItemText(const QString& name);
// File item: the 20-character name field (a longer name shows its first 20 characters), a tab, the
// size in decimal digits (none for 0).
[[nodiscard]] QString FileItemText(const QString& name, qint64 size);

struct FileItemFields {
    QString name;
    qint64 size = 0;
};

// A file item read back: the name is the first 20 characters without trailing blanks, the size the
// number after them (tab and blanks skipped; no digits gives 0).
[[nodiscard]] FileItemFields ReadBackFileItem(const QString& itemText);
// A directory item read back: the whole text without trailing blanks.
[[nodiscard]] QString ReadBackDirectoryItem(const QString& itemText);

}  // namespace kesto

// Entries move by their bytes when a list grows (a million of them are not copied one by one).
Q_DECLARE_TYPEINFO(kesto::ListingEntry, Q_RELOCATABLE_TYPE);
