/*
 * Checks the rules that read listings, replies and site lists, giving back an empty string when a
 * rule holds and otherwise a text on the first disagreement. Input is used in two ways: fed raw to
 * a reader, whose result is held against invariants, a plain reference or a second reading of the
 * same bytes; or taken as fields from which a well-formed line or reply is written, so the
 * expected result is known beforehand. CheckListing and CheckMachineListing choose between the two
 * by the input's first line, while CheckPassiveReply does both on the same bytes. No check leaves
 * state behind for the next call, and random choices are seeded from the input alone.
 */
#include "FuzzChecks.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cstring>
#include <optional>

#include "rules/EntryPermissions.h"
#include "rules/HotlistFormat.h"
#include "rules/ListingLine.h"
#include "rules/ListingOrder.h"
#include "rules/ListingTime.h"
#include "rules/MachineListing.h"
#include "rules/PassiveReply.h"
#include "rules/ReplyBuffer.h"

namespace kesto::fuzz {

namespace {

// Decisions the checks make about an input (chunk sizes, a size to show) come from its bytes, so a
// kept input replays exactly as the fuzzer ran it.
class InputRandom {
  public:
    // Folds the input into the seed by xor and then a multiplication, so the order of the bytes
    // counts as well as their values. The cast to unsigned char keeps a byte such as 0xff from
    // being sign-extended into the upper bits, which would make the seed depend on whether char is
    // signed. Empty input leaves the starting value, which is still a usable seed.
    explicit InputRandom(QByteArrayView input) {
        for (char c : input) {
            state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
    }
    // The state advances by a fixed odd step and wraps at 64 bits, so it goes through all 2^64
    // values before it repeats. The shifts and multiplications work on the copy in z and do not
    // feed back into the state.
    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. The caller must pass a positive n, since zero would divide by zero. Block
    // loops use 1 + below(...), which cannot be 0, so they advance on each turn.
    qsizetype below(qsizetype n) { return static_cast<qsizetype>(next() % std::uint64_t(n)); }

  private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// A text fit for a failure message: short, line ends and controls shown as escapes.
QString Shown(QStringView s) {
    // Cutting before escaping bounds the work as well as the message: a listing line may be long,
    // and each control character grows to four characters, as a line feed does to \x0a. The dots
    // are decided from the uncut length.
    QString out;
    for (QChar c : s.first(std::min<qsizetype>(s.size(), 120))) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (s.size() > 120) {
        out += QStringLiteral("...");
    }
    return u'"' + out + u'"';
}
QString Shown(QByteArrayView b) {
    // Latin-1 maps each byte to the one character of the same value, so bytes that are not valid
    // UTF-8 still show up distinctly in the message instead of collapsing into replacement
    // characters.
    return Shown(QString::fromLatin1(b.first(std::min<qsizetype>(b.size(), 120))));
}

QString WithoutTrailingBlanks(QString s) {
    // Takes off U+0020 alone; a tab at the end stays. Item texts are padded with blanks, so the
    // blanks that ended a name cannot be told from padding when the item is read back, and the
    // expected names are trimmed in the same way.
    while (s.endsWith(u' ')) {
        s.chop(1);
    }
    return s;
}

QString Entry(const ListingEntry& e) {
    return QStringLiteral("{kind %1, name %2, size %3}").arg(e.kind).arg(Shown(e.name)).arg(e.size);
}

// The UTF-16 units of the text's first n characters: a surrogate pair is one character.
qsizetype UnitsOfCharacters(QStringView text, qsizetype n) {
    // Gives an offset usable with first() or left(), and stops at the end of a text that has fewer
    // than n characters. A lone surrogate counts as one character of one unit. For "a", an emoji
    // outside the basic plane and "b", n = 2 gives 1 + 2 = 3 units.
    qsizetype i = 0;
    while (n-- > 0 && i < text.size()) {
        const bool pair =
            i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return i;
}

qsizetype Characters(QStringView text) {
    // Steps one character at a time. The slice is not empty inside the loop, so each step is at
    // least one unit and the loop ends. A text of "a", such an emoji and "b" has four units but
    // counts as 3.
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); i += UnitsOfCharacters(text.sliced(i), 1)) {
        ++n;
    }
    return n;
}

// The item texts of the two remote lists and how the transfer commands read them back. The name
// field counts characters, not UTF-16 units.
QString CheckItemTexts(const QString& name, qint64 size) {
    // Any text can come in as the name, even a whole listing line. The directory item must start
    // with the name untouched and fill at least ItemNameWidth characters; a longer name is
    // therefore not cut here, unlike in a file item.
    const QString dirText = DirectoryItemText(name);
    if (Characters(dirText) < ItemNameWidth || !dirText.startsWith(name)) {
        return QStringLiteral("directory item %1 of %2").arg(Shown(dirText), Shown(name));
    }
    if (ReadBackDirectoryItem(dirText) != WithoutTrailingBlanks(name)) {
        return QStringLiteral("directory item of %1 reads back as %2")
            .arg(Shown(name), Shown(ReadBackDirectoryItem(dirText)));
    }
    const QString fileText = FileItemText(name, size);
    // The offset in units at which the name field ends. It is compared with the size before the
    // tab is looked up there, so a text that is too short is reported and not indexed past its
    // end. With emoji in the name this offset is larger than ItemNameWidth.
    const qsizetype field = UnitsOfCharacters(fileText, ItemNameWidth);
    if (fileText.size() <= field || fileText[field] != u'\t' ||
        Characters(QStringView(fileText).first(field)) != ItemNameWidth) {
        return QStringLiteral("file item %1 has no tab after 20 characters").arg(Shown(fileText));
    }
    const FileItemFields back = ReadBackFileItem(fileText);
    // Cut first, trim second. A name of 19 letters, a blank and more letters is cut to end in that
    // blank, and the blank then looks like padding, so 19 letters come back. Trimming before the
    // cut would leave the blank in the expected name.
    const QString expectedName =
        WithoutTrailingBlanks(name.left(UnitsOfCharacters(name, ItemNameWidth)));
    if (back.name != expectedName || back.size != size) {
        return QStringLiteral("file item of %1 size %2 reads back as %3 size %4")
            .arg(Shown(name))
            .arg(size)
            .arg(Shown(back.name))
            .arg(back.size);
    }
    if (Characters(name) <= ItemNameWidth && !name.endsWith(u' ') && back.name != name) {
        return QStringLiteral("short name %1 lost in its file item").arg(Shown(name));
    }
    // Any text at all, as a user's list could hold it, reads back to something sane.
    const FileItemFields any = ReadBackFileItem(name);
    if (any.size < 0 || Characters(any.name) > ItemNameWidth || any.name.endsWith(u' ')) {
        return QStringLiteral("text %1 reads back as %2 size %3")
            .arg(Shown(name), Shown(any.name))
            .arg(any.size);
    }
    return {};
}

// Calls `visit` with each line start of `text` until it returns true; position 0 counts only when
// `startsLine` holds. Gives the position where it stopped, or -1.
template <typename Visit>
qsizetype FirstLineStart(QByteArrayView text, bool startsLine, Visit visit) {
    // A text that may begin in the middle of a line has its first line start behind its first line
    // feed; with no line feed it has none, and `visit` is not called at all.
    qsizetype p = 0;
    if (!startsLine) {
        p = text.indexOf('\n');
        if (p < 0) {
            return -1;
        }
        ++p;
    }
    // When the text ends in a line feed, the position after it equals text.size() and is visited
    // too, so `visit` must cope with an empty rest. For "a\nb" with startsLine set, the positions
    // are 0 and 2; without it, 2 alone.
    while (true) {
        if (visit(p)) {
            return p;
        }
        const qsizetype nl = text.indexOf('\n', p);
        if (nl < 0) {
            return -1;
        }
        p = nl + 1;
    }
}

// Expected position of `code` at a line start of `text` (-1 when none): the reference for the
// reply-code recognition, written the plain way. An empty code is never found.
qsizetype ExpectedCode(QByteArrayView text, bool startsLine, QByteArrayView code) {
    // Needed because any view starts with an empty one: without this test an empty code would
    // match at the first line start visited.
    if (code.isEmpty()) {
        return -1;
    }
    return FirstLineStart(text, startsLine,
                          [&](qsizetype p) { return text.sliced(p).startsWith(code); });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool SameSite(const SiteRecord& a, const SiteRecord& b) {
    return a.name == b.name && a.host == b.host && a.user == b.user && a.password == b.password &&
           a.startDir == b.startDir;
}

QString Site(const SiteRecord& s) {
    return QStringLiteral("{%1, %2, %3, %4, %5}")
        .arg(Shown(s.name), Shown(s.host), Shown(s.user), Shown(s.password), Shown(s.startDir));
}

// Lines written the way real servers write them, from fields that the input supplies: each line of
// the input is a record of tab-separated fields (kind, links, owner, group, size, month, day, hour,
// minute, year, name; the name is the rest of the line, tabs included). Whatever the input holds,
// the fields are first made into ones a server could send.
struct GeneratedEntry {
    QString line;
    // From here on the fields are what the reader is expected to give back for `line`.
    // GenerateLine changes them together with the text whenever a style cannot carry a value, so a
    // change to one side needs the same change on the other.
    int kind = EntryNone;
    QString name;
    // Not necessarily the record's size: the MS-DOS, EPLF and OS/2 styles set it to 0 for a
    // directory, and the styles with the size first may add a digit to it.
    qint64 size = 0;
    // The time the line writes, in its parts (EPLF: seconds since the epoch), and the
    // permissions it gives.
    ListedTime when{};
    // When set, it replaces `when` as the source of the expected time in CheckGeneratedListing.
    std::optional<qint64> epochSeconds;
    // The nine letters without the leading kind, or empty for a style whose line carries no such
    // rights.
    QString permissions;
};

// The digits of the field as a number below `modulo` (at most 10^18).
qint64 Number(QStringView field, qint64 modulo, qint64 fallback) {
    // Reducing after each digit keeps v below modulo, so v * 10 + 9 stays under 10^19 and fits in
    // 64 unsigned bits. Characters that are not digits are skipped, not refused: "-1a2" gives 12.
    // Number("1234", 100) runs 1, 12, 23, 34. The fallback is used when there is no digit at all
    // and is returned unreduced.
    std::uint64_t v = 0;
    bool any = false;
    for (QChar c : field) {
        if (c >= u'0' && c <= u'9') {
            v = (v * 10 + (c.unicode() - u'0')) % std::uint64_t(modulo);
            any = true;
        }
    }
    return any ? qint64(v) : fallback;
}

// Owner and group names as systems make them: letters, digits and ".-_", or a bare number.
QString AccountName(QStringView field) {
    static const char kAllowed[] =
        "abcdefghijklmnopqrstuvwxyz0123456789._-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString out;
    for (QChar c : field.first(std::min<qsizetype>(field.size(), 16))) {
        // Zero is excluded by hand because strchr also finds the terminating zero of kAllowed and
        // would call it allowed.
        const bool allowed = c.unicode() != 0 && c.unicode() < 0x80 &&
                             std::strchr(kAllowed, char(c.unicode())) != nullptr;
        // A blank inside an account name would split the column in two, so a character that is not
        // allowed is replaced, and always by the same one. The modulus is the table's 65
        // characters without its final zero: a blank (32) picks index 32, which is '6', so "my
        // group" becomes "my6group".
        out += allowed ? c : QLatin1Char(kAllowed[c.unicode() % (sizeof kAllowed - 1)]);
    }
    return out.isEmpty() ? QStringLiteral("ftp") : out;
}

const char* const kEnglishMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A name that the shape written before it could also read as part of its date (a time after a
// date that may stand without one, blanks after a year that may stand left) gets a letter in
// front: such a line is ambiguous on the wire too, and the reader takes the whole date.
QString AwayFromDate(const QString& name, bool blanksToo) {
    // After "17-apr-01 " a file called "12.txt" is written as "x12.txt". The result must be stored
    // as the expected name as well as written into the line, which is why LsLine assigns it back
    // to its `name` reference.
    if (!name.isEmpty() &&
        (name[0].isDigit() || (blanksToo && (name[0] == u' ' || name[0] == u'\t')))) {
        return u'x' + name;
    }
    return name;
}

// A long listing as ls and other servers write it in other languages and date shapes, with fewer
// fields, wider columns, indented or with a marked permissions word: record field 10 chooses the
// date form and the width of the gaps, field 11 which fields are left out and how the permissions
// word is written. No year means a time. The name may be changed so the line stays unambiguous.
QString LsLine(const QString& perms, const QList<QStringView>& f, qint64 size, int month, int day,
               int hour, int minute, int year, QString& name, ListedTime& when) {
    static const char* const kGerman[] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    static const char* const kFrench[] = {"janv.", "févr.", "mars",  "avril", "mai",  "juin",
                                          "juil.", "août",  "sept.", "oct.",  "nov.", "déc."};
    constexpr int kForms = 16;
    // One number carries two choices: the remainder by kForms is the date form, the quotient sets
    // the gap. A field of "35" gives form 3 and gaps of 1 + 2 % 4 = 3 blanks.
    const int form = int(Number(f[10], 6400, 0));
    const QString time = QString::asprintf("%02d:%02d", hour, minute);
    const QString timeOrYear = year ? QString::asprintf("%5d", year) : time;
    // Some forms write a year in any case, even for a record without one. They then use 2026, the
    // year of the fixed moment at which CheckGeneratedListing has the lines read.
    const int someYear = year ? year : 2026;
    QString date;
    // What each form writes: the month and day always, then the year or the time or both.
    when = {};
    // `month` counts from 0, as an index into the name tables, while the written date and
    // ListedTime count from 1.
    when.month = month + 1;
    when.day = day;
    const auto timeOrYearWritten = [&] {
        if (year) {
            when.year = year;
        } else {
            when.hour = hour;
            when.minute = minute;
        }
    };
    const auto yearAndTimeWritten = [&] {
        when.year = someYear;
        when.hour = hour;
        when.minute = minute;
    };
    // Two switches run over the same form: this one sets the time the reader should find, the next
    // one writes the text. A new form needs a case in both and a larger kForms. A part left at its
    // default here means that the line does not state it, so `when` must not claim more than the
    // text shows.
    switch (form % kForms) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 15:
            timeOrYearWritten();
            break;
        case 4:
        case 7:
        case 11:
            yearAndTimeWritten();
            break;
        case 5:
            yearAndTimeWritten();
            // Minute, second and fraction all come from field 8. For "123456789" the minute is
            // 123456789 % 60 = 9, the second is 9 again, and the nanoseconds written are
            // 123456789, of which 123 whole milliseconds are expected. The offset of 3600 seconds
            // matches the "+0100" in the text.
            when.second = minute % 60;
            when.msec = int(Number(f[8], 1000000000, 0) / 1000000);
            when.hasOffset = true;
            when.offsetSeconds = 3600;
            break;
        case 8:
            yearAndTimeWritten();
            // "17-04-2001": a day of 12 or below reads as the month.
            if (day <= 12) {
                // Day 5 of April is written "05-04-2001", and the expected date becomes the 4th of
                // May. Day 17 cannot be a month, so "17-04-2001" keeps its order.
                std::swap(when.month, when.day);
            }
            break;
        case 9:
        case 14:
            when.year = someYear;
            break;
        case 10:
            // The text holds two digits of the year, so the century is lost. The expected year
            // goes through FullYear and may differ from the year in the record.
            when.year = FullYear(someYear % 100);
            break;
        case 12:
            // Midnight goes on the line as "24:00", so the expected parts say hour 24, not hour 0
            // of the same day, and ListedTimeUtc turns that into a moment.
            when.hour = hour == 0 && minute == 0 ? 24 : hour;
            when.minute = minute;
            break;
        case 13:
            when.year = someYear;
            if (!year) {
                when.hour = hour;
                when.minute = minute;
            }
            break;
    }
    switch (form % kForms) {
        case 0:
            date = QString::asprintf("%s %2d ", kEnglishMonths[month], day) + timeOrYear;
            break;
        case 1:
            date = QString::asprintf("%2d. ", day) + QString::fromUtf8(kGerman[month]) + u' ' +
                   timeOrYear;
            break;
        case 2:
            date = QString::asprintf("%2d ", day) + QString::fromUtf8(kFrench[month]) + u' ' +
                   timeOrYear;
            break;
        case 3:
            date = QString::fromUtf8("%1月 %2日 ").arg(month + 1, 2).arg(day, 2) + timeOrYear;
            break;
        case 4:
            date = QString::asprintf("%04d-%02d-%02d ", someYear, month + 1, day) + time;
            break;
        case 5:
            date =
                QString::asprintf("%04d-%02d-%02d %s:%02d.%09d +0100", someYear, month + 1, day,
                                  qPrintable(time), minute % 60, int(Number(f[8], 1000000000, 0)));
            break;
        case 6:  // "11-03 1998", "11-03 08:15"
            date = QString::asprintf("%02d-%02d ", month + 1, day) +
                   (year ? QString::number(year) : time);
            break;
        case 7:  // "2001/04/17 09:30"
            date = QString::asprintf("%04d/%02d/%02d ", someYear, month + 1, day) + time;
            break;
        case 8:  // "17-04-2001 9:30"
            date =
                QString::asprintf("%02d-%02d-%04d %d:%02d", day, month + 1, someYear, hour, minute);
            break;
        case 9:  // "2001.04.17"
            date = QString::asprintf("%04d.%02d.%02d", someYear, month + 1, day);
            name = AwayFromDate(name, false);
            break;
        case 10:  // "17-apr-01"
            date = QString::asprintf("%02d-%s-%02d", day, kEnglishMonths[month], someYear % 100)
                       .toLower();
            name = AwayFromDate(name, false);
            break;
        case 11:  // "Apr 17, 2001 09:30"
            date = QString::asprintf("%s %d, %04d ", kEnglishMonths[month], day, someYear) + time;
            break;
        case 12:  // "4 17 9:5", and midnight as "24:00"
            date = hour == 0 && minute == 0
                       ? QString::asprintf("%d %d 24:00", month + 1, day)
                       : QString::asprintf("%d %d %d:%d", month + 1, day, hour, minute);
            break;
        case 13:  // "2001년 4월 17일", with the time when the record has no year
            date = QString::fromUtf8("%1년 %2월 %3일").arg(someYear).arg(month + 1).arg(day);
            if (year) {
                name = AwayFromDate(name, false);
            } else {
                date += u' ' + time;
            }
            break;
        case 14:  // "4月 17日 2001年", the year between single blanks
            date = QString::fromUtf8("%1月 %2日 %3年").arg(month + 1).arg(day).arg(someYear);
            name = AwayFromDate(name, true);
            break;
        default:  // AIX: "Jun 04 2009 " (the year left in its column), "Jun 04 08:15"
            date = QString::asprintf("%s %02d ", kEnglishMonths[month], day) +
                   (year ? QString::asprintf("%-4d ", year) : time);
    }
    const int pad = 1 + (form / kForms) % 4;
    const QString gap(pad, u' ');
    // Again two choices in one number, 0 to 17: the quotient by 3 marks the permissions word, the
    // remainder leaves out account columns. Layout 10 gives 3, a '@' after the word, and 1, an
    // owner without a group; a remainder of 2 leaves out both. The marks change the text alone,
    // and the nine expected letters stay as they are.
    const int layout = int(Number(f[11], 18, 0));
    QString permissions = perms;
    switch (layout / 3) {
        case 1:
            permissions = gap + perms;  // indented
            break;
        case 2:
            permissions += u'+';  // ACL
            break;
        case 3:
            permissions += u'@';  // extended attributes
            break;
        case 4:
            permissions += u'.';  // security context
            break;
        case 5:
            permissions = perms[0] + perms;  // the kind written twice
            break;
        default:
            break;
    }
    QString line = permissions + gap + QString::number(Number(f[1], 100000, 1));
    const int leftOut = layout % 3;
    if (leftOut < 2) {
        line += gap + AccountName(f[2]);
    }
    if (leftOut < 1) {
        line += gap + AccountName(f[3]);
    }
    // The head ends in one blank, whatever the gap width, and does not include the name. A wider
    // gap here would add blanks that the reader could count as part of the name.
    return line + gap + QString::number(size) + gap + date + u' ';
}

QString WithoutLeadingBlanks(QString s) {
    qsizetype n = 0;
    while (n < s.size() && (s[n] == u' ' || s[n] == u'\t')) {
        ++n;
    }
    return s.mid(n);
}

// A size as Windows writes it with a separator: "7,654,321".
QString Grouped(qint64 size, QChar separator) {
    QString digits = QString::number(size);
    // Works from the right, so a separator put in does not move the places still to come. For
    // 7654321 the positions are 4 and then 1, giving "7654,321" and "7,654,321". For three digits
    // the position starts at 0 and nothing is inserted, so no separator can lead the number.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, separator);
    }
    return digits;
}

// serverStyle: "pyftpdlib" or "vsftpd" (long listings), "iis" (MS-DOS lines), "ls" (above),
// "eplf", "netware", "os2", "vxworks", "numeric" (a numeric mode for the permissions).
GeneratedEntry GenerateLine(const QString& serverStyle, QStringView record) {
    const qsizetype fields = serverStyle == u"ls" ? 12 : 10;
    QList<QStringView> f;
    qsizetype start = 0;
    // Stops at the fixed number of fields, so tabs further on stay in the name. A record with
    // fewer tabs ends the loop early: "d\tfoo" gives the kind "d" and the name "foo", and the
    // fields not given are filled with empty views below, which makes Number return its fallbacks.
    while (f.size() < fields) {
        const qsizetype tab = record.indexOf(u'\t', start);
        if (tab < 0) {
            break;
        }
        f.append(record.sliced(start, tab - start));
        start = tab + 1;
    }
    QStringView nameField = record.sliced(start);
    while (f.size() < fields) {
        f.append(QStringView());
    }
    GeneratedEntry g;
    g.kind = f[0] == u"d" ? EntryDirectory : EntryFile;
    g.size = Number(f[4], 1000000000000000000LL, 4096);
    // Any digits end up in 0 to 11. "1" gives (1 + 11) % 12 = 0, January; "0" and an empty field
    // both give 11, December. The modulus 1200 is a multiple of 12, so the first reduction does
    // not shift the month.
    const int month = int(Number(f[5], 1200, 12) + 11) % 12;  // 1 is January
    // Gives 1 to 31 whatever the month: "21" gives 51 % 31 + 1 = 21, and "0" gives 31. The day is
    // not fitted to the length of the month.
    const int day = int(Number(f[6], 3100, 21) + 30) % 31 + 1;
    const int hour = int(Number(f[7], 24, 23));
    const int minute = int(Number(f[8], 60, 38));
    const bool withYear = !f[9].isEmpty();
    // Brings the year into 1970 to 2099. Adding 13000, a multiple of 130, keeps the left side of %
    // positive for small numbers: 2001 gives 31 and stays 2001, while 0 gives 11030 % 130 = 110,
    // hence 2080. An empty field gives 2025 here, for the styles that write a year regardless of
    // withYear.
    const int year = 1970 + int(Number(f[9], 10000, 2025) - 1970 + 13000) % 130;
    g.name = nameField.toString();
    // These families put blanks between the date and the name that are not the name's.
    const bool nameAfterBlanks =
        serverStyle == u"netware" || serverStyle == u"os2" || serverStyle == u"vxworks";
    if (nameAfterBlanks) {
        g.name = WithoutLeadingBlanks(g.name);
    }
    if (serverStyle == u"vxworks") {
        // A directory's name is followed by blanks and "<DIR>"; a file's must not end like one.
        while (g.kind == EntryDirectory && (g.name.endsWith(u' ') || g.name.endsWith(u'\t'))) {
            g.name.chop(1);
        }
        QString trimmed = g.name;
        while (trimmed.endsWith(u' ') || trimmed.endsWith(u'\t')) {
            trimmed.chop(1);
        }
        if (trimmed.endsWith(u"<DIR>")) {
            g.name += u'x';
        }
    }
    // Stands after the trimming above because that can leave a name empty or bare dots. The reader
    // gives no entry for such names, so they get a letter and become "x", "x." or "x..".
    if (g.name.isEmpty() || g.name == u"." || g.name == u"..") {
        g.name = QStringLiteral("x") + g.name;
    }
    // Taken from the links field, so one digit string sets both the link count, where a style
    // writes one, and the choice among the style's spellings.
    const int variant = int(Number(f[1], 4, 0));
    // The long listings' date: the time without the year.
    g.when.month = month + 1;
    g.when.day = day;
    // A long listing line has either the year or the time in that column. The part that is not
    // written stays 0, so that ListedTimeUtc has to fill it in as it would for the line itself.
    // The styles with dates of their own overwrite `when` further down.
    g.when.year = withYear ? year : 0;
    g.when.hour = withYear ? 0 : hour;
    g.when.minute = withYear ? 0 : minute;
    if (serverStyle == u"iis") {
        // Variant 0 writes two digits of the year, so the expected year is whatever FullYear makes
        // of them; the other three variants write four digits.
        g.when = {variant == 0 ? FullYear(year % 100) : year, month + 1, day, hour, minute};
        static const char* const kForms[] = {
            "%02d-%02d-%02d  %02d:%02d%s", "%04d-%02d-%02d  %02d:%02d",
            "%02d/%02d/%04d  %02d:%02d %s", "%02d.%02d.%04d  %02d:%02d"};
        // Turns 0 to 23 into the twelve-hour clock, which has no hour 0: 0 gives 12 (AM), 12 gives
        // 12 (PM) and 13 gives 1 (PM). Variants 0 and 2 use it with the meridiem, the others print
        // the hour as it is.
        const int h12 = (hour + 11) % 12 + 1;
        const char* meridiem = hour < 12 ? "AM" : "PM";
        QString when;
        switch (variant) {
            case 0:
                when =
                    QString::asprintf(kForms[0], month + 1, day, year % 100, h12, minute, meridiem);
                break;
            case 1:
                when = QString::asprintf(kForms[1], year, month + 1, day, hour, minute);
                break;
            case 2:
                when = QString::asprintf(kForms[2], month + 1, day, year, h12, minute, meridiem);
                break;
            default:
                when = QString::asprintf(kForms[3], day, month + 1, year, hour, minute);
        }
        if (g.kind == EntryDirectory) {
            g.size = 0;
            g.line = when + QStringLiteral("       <DIR>          ") + g.name;
        } else {
            // The separator follows the date form, a comma with slashes and a dot with the dotted
            // date. The expected size remains the plain number, so the reader has to undo the
            // grouping.
            const QString size = variant == 2   ? Grouped(g.size, u',')
                                 : variant == 3 ? Grouped(g.size, u'.')
                                                : QString::number(g.size);
            g.line = when + u' ' + size.rightJustified(20) + u' ' + g.name;
        }
        return g;
    }
    const QString perms =
        g.kind == EntryDirectory ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--");
    g.permissions = perms.sliced(1);
    if (serverStyle == u"ls") {
        // LsLine may put a letter in front of g.name and rewrites g.when through its references.
        // The head is made in a statement of its own and the name is joined on afterwards, so the
        // line and the expected entry carry the same name.
        const QString head =
            LsLine(perms, f, g.size, month, day, hour, minute, withYear ? year : 0, g.name, g.when);
        g.line = head + g.name;
        return g;
    }
    const QString date =
        withYear ? QString::asprintf("%s %02d  %d", kEnglishMonths[month], day, year)
                 : QString::asprintf("%s %02d %02d:%02d", kEnglishMonths[month], day, hour, minute);
    // Not a calendar date: years count 365 days and months 31. That does no harm, because the same
    // number is written into the line and kept as the expected time.
    const qint64 epoch = 86400LL * 365 * (year - 1970) + 86400LL * (31 * month + day);
    if (serverStyle == u"eplf") {
        g.epochSeconds = epoch;
        // Must agree with the "up" fact added below: both depend on the lowest bit of the variant,
        // and a line without that fact has to give empty permissions.
        g.permissions = variant & 1 ? g.permissions : QString();
        QStringList facts{QStringLiteral("i%1.%2").arg(Number(f[2], 100000, 7)).arg(minute),
                          QStringLiteral("m%1").arg(epoch),
                          g.kind == EntryDirectory ? QStringLiteral("/") : QStringLiteral("r")};
        if (g.kind == EntryFile) {
            facts << QStringLiteral("s%1").arg(g.size);
        } else {
            g.size = 0;
        }
        if (variant & 1) {
            facts << QStringLiteral("up%1").arg(g.kind == EntryDirectory ? 755 : 644);
        }
        // The facts have no fixed order, so the reader must not rely on one. For a file with
        // variant 1 the list i, m, r, s, up becomes m, r, s, up, i.
        std::rotate(facts.begin(), facts.begin() + variant % facts.size(), facts.end());
        g.line = u'+' + facts.join(u',') + QStringLiteral(",\t") + g.name;
        return g;
    }
    if (serverStyle == u"netware") {
        // The letters in brackets are rights of another kind, not an rwx triple, so no permissions
        // are expected. The name is joined on with + after the last arg(), so a "%1" inside it is
        // not taken for a place marker.
        g.permissions.clear();
        static const char* const kRights[] = {"RWCEAFMS", "R----F--", "RWCEMFA", "-W------"};
        g.line = QStringLiteral("%1 [%2] %3 %4 %5%6")
                     .arg(QChar(g.kind == EntryDirectory ? u'd' : u'-'))
                     .arg(QLatin1String(kRights[variant]))
                     .arg(AccountName(f[2]), variant & 1 ? -1 : -16)
                     .arg(g.size, variant & 1 ? 1 : 14)
                     .arg(date, QString(1 + int(Number(f[3], 4, 3)), u' ')) +
                 g.name;
        return g;
    }
    // A size first on the line whose digits are a numeric mode with its type bits ("40216") makes
    // the line a long listing too when the name ends like one: such a line is ambiguous on the
    // wire, and the reader gives nothing. A nine keeps the size from being octal.
    const bool sizeFirst = serverStyle == u"os2" || serverStyle == u"vxworks";
    const QString sizeDigits = QString::number(g.size);
    // For example 40216 becomes 402169. The expected size is changed too, before the line is
    // written, so both still agree. Sizes of other lengths, or with an 8 or 9 among their digits,
    // are left alone.
    if (sizeFirst && sizeDigits.size() >= 5 && sizeDigits.size() <= 7 &&
        std::all_of(sizeDigits.begin(), sizeDigits.end(), [](QChar c) { return c < u'8'; })) {
        g.size = g.size * 10 + 9;
    }
    if (serverStyle == u"os2") {
        g.permissions.clear();
        g.when = {FullYear(year % 100), month + 1, day, hour, minute};
        static const char* const kFileAttributes[] = {"A", "", "R", "HSA"};
        if (g.kind == EntryDirectory) {
            g.size = 0;
        }
        const QString attributes = g.kind == EntryDirectory
                                       ? QStringLiteral("DIR")
                                       : QString::fromLatin1(kFileAttributes[variant]);
        g.line = QString::asprintf("%12lld %10s   %02d-%02d-%02d   %02d:%02d  ",
                                   static_cast<long long>(g.size), qPrintable(attributes),
                                   month + 1, day, year % 100, hour, minute) +
                 g.name;
        return g;
    }
    if (serverStyle == u"vxworks") {
        g.permissions.clear();
        // The record has no field for seconds, so the minute is written a second time in their
        // place and expected there as well.
        g.when = {year, month + 1, day, hour, minute, minute};
        // leftJustified pads a short directory name to 17 characters but does not cut a longer
        // one, and the marker brings a blank of its own. At least one blank therefore stands
        // between name and "<DIR>", which NameEndsLine also asks for.
        g.line = QString::asprintf("%9lld    %s-%02d-%04d  %02d:%02d:%02d   ",
                                   static_cast<long long>(g.size),
                                   qPrintable(QString::fromLatin1(kEnglishMonths[month]).toUpper()),
                                   day, year, hour, minute, minute) +
                 (g.kind == EntryDirectory ? g.name.leftJustified(17) + QStringLiteral(" <DIR>")
                                           : g.name);
        return g;
    }
    const int linksWidth = serverStyle == u"vsftpd" ? 4 : 3;
    QString mode = perms;
    if (serverStyle == u"numeric") {
        // The octal modes hold the same rights as the letters in `perms`, so the expected
        // permissions stay valid. Variants 1 and 3 put a zero in front, which must not change the
        // reading.
        mode = g.kind == EntryDirectory ? QStringLiteral("40755") : QStringLiteral("100644");
        if (variant & 1) {
            mode.prepend(u'0');
        }
    }
    g.line = QStringLiteral("%1 %2 %3 %4 %5 %6 ")
                 .arg(mode)
                 .arg(Number(f[1], 100000, 1), linksWidth)
                 .arg(AccountName(f[2]), -8)
                 .arg(AccountName(f[3]), -8)
                 .arg(g.size, 8)
                 .arg(date) +
             g.name;
    return g;
}

// Whether two readings of one line agree in everything the entry holds.
QString SameEntries(QByteArrayView line, const ListingEntry& a, const ListingEntry& b,
                    const char* aName, const char* bName) {
    // Validity is compared on its own, so the result does not rest on how QDateTime compares
    // invalid values. A field added to ListingEntry has to be added here, or the readings may
    // drift apart in it unnoticed.
    if (a.kind == b.kind && a.name == b.name && a.size == b.size && a.encoding == b.encoding &&
        a.target == b.target && a.modified == b.modified &&
        a.modified.isValid() == b.modified.isValid() && a.permissions == b.permissions) {
        return {};
    }
    const auto full = [](const ListingEntry& e) {
        return Entry(e) + QStringLiteral(" target %1, encoding %2, time %3, permissions %4")
                              .arg(Shown(e.target))
                              .arg(int(e.encoding))
                              .arg(e.modified.toString(Qt::ISODateWithMs), Shown(e.permissions));
    };
    return QStringLiteral("line %1: %2 gives %3, %4 gives %5")
        .arg(Shown(line), QLatin1String(aName), full(a), QLatin1String(bName), full(b));
}

// The order of the lists, written the plain way: by the item texts case-folded, then as they
// stand, then in the order the entries came.
QVector<ListingEntry> ReferenceOrder(const QVector<ListingEntry>& entries) {
    struct Keyed {
        QString folded;
        QString text;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString text = EntryItemText(entries[i]);
        keyed.push_back({text.toCaseFolded(), text, i});
    }
    // The position as last key leaves no two elements equal, so std::sort gives one definite order
    // although it is not a stable sort. Folding is done once for each entry beforehand, hence the
    // case-sensitive comparison of the folded texts. Item texts that differ in case alone, "b" and
    // "B", tie on the first key and are settled by the second: "B" comes first.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int c = QString::compare(a.folded, b.folded, Qt::CaseSensitive); c != 0) {
            return c < 0;
        }
        if (const int c = QString::compare(a.text, b.text, Qt::CaseSensitive); c != 0) {
            return c < 0;
        }
        return a.index < b.index;
    });
    QVector<ListingEntry> out;
    for (const Keyed& k : keyed) {
        out.append(entries[k.index]);
    }
    return out;
}

QString Names(const QVector<ListingEntry>& entries) {
    QStringList names;
    for (const ListingEntry& e : entries) {
        names << Shown(e.name) + u'/' + QString::number(e.kind) + u'/' + QString::number(e.size);
    }
    return names.join(u' ');
}

// The entries a listing gave, with a few made from them to meet the sort's edge cases (the
// parent, case twins, names that differ after their twentieth character), sorted at once, in
// runs of any length and one at a time: always the reference order.
QString CheckOrder(QVector<ListingEntry> entries, InputRandom& random) {
    // The count is taken before twins are appended, so the loop runs over the original entries and
    // adds at most eight. `twin` is a copy because append may move the vector's storage and leave
    // a reference into it dangling.
    const qsizetype n = entries.size();
    for (qsizetype i = 0; i < n && i < 8; ++i) {
        ListingEntry twin = entries[i];
        switch (random.below(4)) {
            case 0:
                twin.name = twin.name.toUpper();
                break;
            case 1:
                twin.name = twin.name.leftJustified(ItemNameWidth, u'x') + u'Z';
                break;
            case 2:
                twin.name = QStringLiteral("..");
                break;
            default:
                twin.kind = twin.kind == EntryFile ? EntryDirectory : EntryFile;
        }
        twin.size = random.below(3) == 0 ? 0 : twin.size;
        entries.append(twin);
    }
    const QVector<ListingEntry> expected = ReferenceOrder(entries);
    QVector<ListingEntry> whole = entries;
    SortEntries(whole);
    EntrySorter sorter;
    // Runs of 1 to 9 entries leave even a short listing with several runs to merge. Steps are
    // mixed in at random between the additions, so merging has to work while entries still arrive.
    // Take is then called without a final EndRun and without waiting for Step to finish, so it has
    // to deal with what is left open.
    const qsizetype runLength = 1 + random.below(9);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        sorter.Add(entries[i]);
        if ((i + 1) % runLength == 0) {
            sorter.EndRun();
        }
        if (random.below(4) == 0) {
            (void)sorter.Step();
        }
    }
    const QVector<ListingEntry> stepped = sorter.Take();
    QVector<ListingEntry> inserted;
    for (const ListingEntry& e : entries) {
        // Built up from an empty list, one entry at a time. Entries that tie on their item text
        // must come out in the order they were inserted, since the reference order ends on the
        // position.
        InsertSorted(inserted, e);
    }
    const std::pair<const QVector<ListingEntry>*, const char*> results[] = {
        {&whole, "sorted at once"}, {&stepped, "sorted in runs"}, {&inserted, "inserted"}};
    for (const auto& [got, how] : results) {
        if (Names(*got) != Names(expected)) {
            return QStringLiteral("%1: %2, not %3")
                .arg(QLatin1String(how), Names(*got), Names(expected));
        }
    }
    return {};
}

// The styles whose records GenerateLine writes; MS-DOS lines are read for "Wind" only.
bool IsGeneratorStyle(const QString& style) {
    // These words stand where a real system type would, on the input's first line, and
    // CheckListing uses this list to send the rest to the generator. A style added to GenerateLine
    // is not reached until it is named here as well.
    static const QStringList kStyles{"pyftpdlib", "vsftpd", "iis",     "ls",     "eplf",
                                     "netware",   "os2",    "vxworks", "numeric"};
    return kStyles.contains(style);
}

QString CheckGeneratedListing(const QString& serverStyle, QByteArrayView records) {
    const QStringList systemTypes =
        serverStyle == u"iis" ? QStringList{QStringLiteral("Wind")}
                              : QStringList{QStringLiteral("UNIX"), QStringLiteral("Wind"),
                                            QStringLiteral("MS-W"), QStringLiteral("VMS ")};
    // A fixed moment, because a line without a year gets its year from the time of reading. With
    // the current time, a kept input could give another result on another day.
    const ListingTimes times(QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC));
    for (const QString& record : SplitListingLines(records)) {
        const GeneratedEntry g = GenerateLine(serverStyle, record);
        // The expected moment goes through ListedTimeUtc, so what is compared is the parts that
        // the reader took from the text. The turning of those parts into a moment is used on the
        // expected side too and is not judged here.
        const QDateTime written =
            g.epochSeconds ? QDateTime::fromMSecsSinceEpoch(*g.epochSeconds * 1000, Qt::UTC)
                           : ListedTimeUtc(g.when, times);
        // One and the same line must give the same entry for each system type in the list, since
        // these line shapes do not depend on what the server calls itself.
        for (const QString& systemType : systemTypes) {
            ListingEntry entry;
            InterpretListingLine(g.line, NameEncoding::Utf8, systemType, times, entry);
            if (entry.kind != g.kind || entry.name != g.name || entry.size != g.size) {
                return QStringLiteral("%1 line %2 gives %3 for %4, written from %5")
                    .arg(serverStyle, Shown(g.line), Entry(entry), Shown(systemType),
                         Entry(ListingEntry{g.kind, g.name, g.size}));
            }
            if (entry.modified != written || entry.permissions != g.permissions) {
                return QStringLiteral(
                           "%1 line %2 gives the time %3 and permissions %4, written "
                           "with %5 and %6")
                    .arg(serverStyle, Shown(g.line), entry.modified.toString(Qt::ISODateWithMs),
                         Shown(entry.permissions), written.toString(Qt::ISODateWithMs),
                         Shown(g.permissions));
            }
        }
    }
    return {};
}

// A name is the end of its line as it stands; a VxWorks directory line has blanks and "<DIR>"
// after it (and perhaps blanks after that).
bool NameEndsLine(QStringView line, const ListingEntry& entry) {
    if (entry.kind == EntryLink) {
        // "name -> target", or the name alone where the line has no arrow.
        return line.endsWith(QString(entry.name + QStringLiteral(" -> ") + entry.target)) ||
               (entry.target.isEmpty() && line.endsWith(entry.name));
    }
    if (line.endsWith(entry.name)) {
        return true;
    }
    while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t')) {
        line.chop(1);
    }
    if (entry.kind != EntryDirectory || !line.endsWith(u"<DIR>")) {
        return false;
    }
    QStringView before = line.chopped(5);
    // Remembering the length before the blanks come off makes sure that there was at least one.
    // "foo  <DIR>" leaves "foo  " with 5 characters and then "foo" with 3, so it passes;
    // "foo<DIR>" stays at 3 and does not.
    const qsizetype marked = before.size();
    while (!before.isEmpty() && (before.back() == u' ' || before.back() == u'\t')) {
        before.chop(1);
    }
    return before.size() < marked && before.endsWith(entry.name);
}

// The text received ahead of a written reply, with every `code` at a line start made another
// code, so the written line is the only answer.
QByteArray TextAhead(QByteArrayView input, QByteArrayView code) {
    QByteArray ahead(input.data(), input.size());
    // Changing the third character turns a match into another code: for "227 " and "229 " it
    // becomes '6'. The '7' serves a code that already has a '6' there, which would otherwise match
    // again without end. Each pass removes one match, so the search finishes.
    for (qsizetype at = FindReplyCode(ahead, code); at >= 0; at = FindReplyCode(ahead, code)) {
        ahead[at + 2] = ahead[at + 2] == '6' ? '7' : '6';
    }
    // The reply joined on behind must begin a line to be recognised. Empty text needs nothing,
    // because the start of the stream already counts as a line start.
    if (!ahead.isEmpty() && !ahead.endsWith('\n')) {
        ahead += "\r\n";
    }
    return ahead;
}

// A reply as servers write it, from the input: its first six bytes are the numbers, the seventh
// picks how they are written, and the rest is text received ahead of the reply (with every "227 "
// at a line start made "226 ", so the written line is the only answer to PASV).
QString CheckWrittenPassiveReply(QByteArrayView input) {
    if (input.size() < 7) {
        return {};
    }
    const auto number = [&](int k) { return int(static_cast<unsigned char>(input[k])); };
    // One byte sets three things: its remainder by 3 the spelling of the numbers, bit 4 the
    // ending, bit 8 a further line. The bytes 10, 0, 0, 1, 4, 1 with style 5 give
    // "(010,000,000,001,004,001)." and a line end, and the port 4 * 256 + 1 = 1025.
    const int style = number(6);
    const QByteArray ahead = TextAhead(input.sliced(7), "227 ");
    QByteArray text = ahead + "227 Entering Passive Mode (";
    for (int k = 0; k < 6; ++k) {
        if (k > 0) {
            text += ',';
        }
        const QByteArray digits = QByteArray::number(number(k));
        switch (style % 3) {
            case 0:
                text += digits;
                break;
            case 1:
                text += ' ' + digits + "  ";
                break;
            default:
                text += digits.rightJustified(3, '0');
        }
    }
    text += style & 4 ? ").\r\n" : ")";
    if (style & 8) {
        // A decoy behind the reply: read as an address, it would give port 9 * 256 + 9 = 2313.
        // When bit 4 is clear there is no line end before it, so it follows directly on the
        // closing bracket.
        text += "150 (9,9,9,9,9,9)\r\n";
    }
    const int written = number(4) * 256 + number(5);
    const std::optional<quint16> port = ParsePassiveReply(text);
    // Two zero bytes write port 0, to which nothing can connect, and the parser has to answer with
    // no port instead of 0.
    const std::optional<quint16> expected =
        written == 0 ? std::nullopt : std::optional<quint16>(quint16(written));
    if (port != expected) {
        return QStringLiteral("the reply %1 gives port %2, written with %3")
            .arg(Shown(QByteArrayView(text).sliced(ahead.size())))
            .arg(port ? int(*port) : -1)
            .arg(written);
    }
    return {};
}

// An EPSV answer as servers write it, from the input: its first two bytes are the port, the third
// picks the delimiter, the fourth how the reply is written, and the rest is text received ahead
// of it. The reply must give back the port written (none for port 0); with its last delimiter
// swapped for another character it must give none.
QString CheckWrittenExtendedReply(QByteArrayView input) {
    if (input.size() < 4) {
        return {};
    }
    const auto byte = [&](int k) { return int(static_cast<unsigned char>(input[k])); };
    const int written = byte(0) * 256 + byte(1);
    // The printable ASCII characters from '!' to '~' without the ten digits, 84 in all. A digit as
    // delimiter would run together with the port number. Built on first use and constant from then
    // on.
    static const QByteArray kDelimiters = [] {
        QByteArray all;
        for (char c = '!'; c <= '~'; ++c) {
            if (c < '0' || c > '9') {
                all += c;
            }
        }
        return all;
    }();
    const char d = kDelimiters.at(byte(2) % kDelimiters.size());
    const int style = byte(3);
    const QByteArray ahead = TextAhead(input.sliced(4), "229 ");
    QByteArray reply = ahead;
    // A first line with "229-" opens a reply of several lines. It is not the answer itself, and
    // the port has to come from the "229 " line that follows.
    if (style & 1) {
        reply += "229-Extended passive mode next\r\n";
    }
    QByteArray digits = QByteArray::number(written);
    if (style & 2) {
        digits = digits.rightJustified(5, '0');
    }
    // Stops short of the last delimiter, so the same head serves the good reply and the one with a
    // wrong character there. Port 1025 with '|' gives "(|||1025", to which '|' and the tail are
    // added.
    const QByteArray head = reply + "229 Entering Extended Passive Mode (" + d + d + d + digits;
    const QByteArray tail =
        QByteArray(style & 4 ? ").\r\n" : ")") + QByteArray(style & 8 ? "150 (|||9|)\r\n" : "");
    const std::optional<quint16> port = ParseExtendedPassiveReply(head + d + tail);
    const std::optional<quint16> expected =
        written == 0 ? std::nullopt : std::optional<quint16>(quint16(written));
    if (port != expected) {
        return QStringLiteral("the reply %1 gives port %2, written with %3")
            .arg(Shown(QByteArrayView(head).sliced(ahead.size())))
            .arg(port ? int(*port) : -1)
            .arg(written);
    }
    // The offset added to the index of `d` is 1 to 83 in a table of 84, so after wrapping round it
    // cannot land on `d` again. The second reply is thus sure to have mismatched delimiters.
    const char other =
        kDelimiters.at((byte(2) + 1 + byte(3) % (kDelimiters.size() - 1)) % kDelimiters.size());
    if (const std::optional<quint16> mixed = ParseExtendedPassiveReply(head + other + tail)) {
        return QStringLiteral("the reply %1 with the delimiters %2 and %3 gives port %4")
            .arg(Shown(QByteArrayView(head).sliced(ahead.size())))
            .arg(QLatin1Char(d))
            .arg(QLatin1Char(other))
            .arg(*mixed);
    }
    return {};
}

QString CheckExtendedPassiveReply(QByteArrayView input) {
    const std::optional<quint16> port = ParseExtendedPassiveReply(input);
    if (port && *port == 0) {
        return QStringLiteral("extended port 0 accepted");
    }
    if (port) {
        // The port stands between a delimiter and the delimiter before ")".
        const QByteArray digits = QByteArray::number(*port);
        // A necessary condition, not a second parser: digits and brackets must occur somewhere in
        // the input. A port sent with leading zeros still passes, since "01025" contains "1025".
        if (!input.contains(digits) || !input.contains(')') || input.indexOf('(') < 0) {
            return QStringLiteral("extended port %1 from %2").arg(*port).arg(Shown(input));
        }
    }
    const qsizetype replyLine = FindReplyCode(input, "229 ");
    // Position 0 has nothing ahead of it and -1 means that there is no such line, so neither is
    // tried. Otherwise the text from the 229 line on must give the same answer as the whole, which
    // includes giving none.
    if (replyLine > 0 && ParseExtendedPassiveReply(input.sliced(replyLine)) != port) {
        return QStringLiteral("the text ahead of the 229 line changed the port");
    }
    return CheckWrittenExtendedReply(input);
}

}  // namespace

QString CheckPassiveReply(QByteArrayView input) {
    // The same bytes are used four times: as a raw EPSV answer, as fields for a written one, and
    // then both ways for PASV. The first failure ends the check.
    if (QString failure = CheckExtendedPassiveReply(input); !failure.isEmpty()) {
        return failure;
    }
    const std::optional<quint16> port = ParsePassiveReply(input);
    if (port && *port == 0) {
        return QStringLiteral("port 0 accepted");
    }
    if (port) {
        const qsizetype open = input.indexOf('(');
        if (open < 0 || input.indexOf(')', open) < 0) {
            return QStringLiteral("port %1 from a text without \"(...)\"").arg(*port);
        }
    }
    // A stale text received ahead of the "227 " line lends it nothing.
    const qsizetype replyLine = FindReplyCode(input, "227 ");
    if (replyLine > 0 && ParsePassiveReply(input.sliced(replyLine)) != port) {
        return QStringLiteral("the text ahead of the 227 line changed the port");
    }
    return CheckWrittenPassiveReply(input);
}

QString CheckListing(QByteArrayView input) {
    // Without a line feed the whole input is the listing and the type is "UNIX". Otherwise the
    // first line is the type, whatever it says, and the listing starts behind it.
    QString systemType = QStringLiteral("UNIX");
    QByteArrayView listing = input;
    if (const qsizetype nl = input.indexOf('\n'); nl >= 0) {
        systemType = QString::fromUtf8(input.first(nl));
        listing = input.sliced(nl + 1);
    }
    if (IsGeneratorStyle(systemType)) {
        return CheckGeneratedListing(systemType, listing);
    }
    // Seeded from the whole input, type line included. Later draws depend on the earlier ones, so
    // adding, dropping or moving a draw changes block sizes, clock and sizes for the inputs
    // already kept.
    InputRandom random(input);

    const QStringList lines = SplitListingLines(listing);
    // The data arrives in blocks of any size; the lines do not depend on where blocks end.
    QStringList streamed;
    ListingLineReader reader;
    for (qsizetype at = 0; at < listing.size();) {
        // Blocks of 1 to 24 bytes fall in the middle of lines, between a carriage return and its
        // line feed, and inside UTF-8 sequences. The lower bound of 1 guarantees progress, and
        // min() keeps the slice inside the listing.
        const qsizetype n = std::min(listing.size() - at, 1 + random.below(24));
        reader.feed(listing.sliced(at, n), streamed);
        at += n;
    }
    reader.finish(streamed);
    if (streamed != lines) {
        return QStringLiteral("%1 lines in blocks, %2 at once")
            .arg(streamed.size())
            .arg(lines.size());
    }
    // The same lines as bytes, in blocks of any size.
    QList<QByteArray> raw;
    ListingLineReader byteReader;
    const auto keep = [&raw](QByteArrayView line) { raw.append(line.toByteArray()); };
    for (qsizetype at = 0; at < listing.size();) {
        const qsizetype n = std::min(listing.size() - at, 1 + random.below(24));
        byteReader.feedLines(listing.sliced(at, n), keep);
        at += n;
    }
    byteReader.finishLines(keep);
    // Has to come before the loop below, which uses one index for both lists.
    if (raw.size() != lines.size()) {
        return QStringLiteral("%1 lines as bytes, %2 as text").arg(raw.size()).arg(lines.size());
    }
    // Read at some moment, on a server clock in some zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(
        qint64(946684800 + random.below(40LL * 365 * 86400)), Qt::UTC);
    static const int kOffsets[] = {0, 7200, -18000, 50400};
    const int offset = kOffsets[random.below(4)];
    // For offset 0 a default-made QTimeZone is passed instead of a zone with offset zero, so the
    // reading without a given server zone is tried as well. The other offsets are +2, -5 and +14
    // hours.
    const ListingTimes times(now, offset ? QTimeZone(offset) : QTimeZone());
    QVector<ListingEntry> read;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const DecodedName text = DecodeRemoteName(raw[i]);
        if (text.text != lines[i]) {
            return QStringLiteral("line %1 decodes as %2").arg(Shown(raw[i]), Shown(lines[i]));
        }
        ListingEntry any;
        // `any` is the yardstick for this line: the whole reading of the text, the reading from
        // bytes and, where it answers, the quick reading must agree with it in every field that
        // SameEntries compares.
        InterpretAnyListingLine(text.text, text.encoding, systemType, times, any);
        ListingEntry entry;
        InterpretListingLine(text.text, text.encoding, systemType, times, entry);
        ListingEntry fromBytes;
        InterpretListingBytes(raw[i], systemType, times, fromBytes);
        if (QString failure = SameEntries(raw[i], entry, any, "the whole reading", "every shape");
            !failure.isEmpty()) {
            return failure;
        }
        if (QString failure = SameEntries(raw[i], fromBytes, any, "the bytes", "the text");
            !failure.isEmpty()) {
            return failure;
        }
        // Where the quick reading answers, from the bytes or from the text, it gives the same.
        ListingEntry quick;
        const bool answered = InterpretCommonLongListing(raw[i], times, quick);
        if (answered) {
            if (QString failure =
                    SameEntries(raw[i], quick, any, "the quick reading", "every shape");
                !failure.isEmpty()) {
                return failure;
            }
        }
        ListingEntry quickText;
        // The quick reading may decline a line, but its two forms must decline the same ones.
        // Whether it answers would otherwise depend on which form the caller happens to use.
        if (InterpretCommonLongListing(text.text, text.encoding, times, quickText) != answered) {
            return QStringLiteral("the quick reading answers line %1 from one of bytes and text")
                .arg(Shown(raw[i]));
        }
        if (answered) {
            if (QString failure =
                    SameEntries(raw[i], quickText, any, "the quick reading of text", "every shape");
                !failure.isEmpty()) {
                return failure;
            }
        }
        // A line that is no entry has to leave the fields empty, so that nothing half read lingers
        // for a caller who looks past the kind.
        if (any.kind == EntryNone &&
            (!any.permissions.isEmpty() || any.modified.isValid() || !any.name.isEmpty())) {
            return QStringLiteral("line %1 gives no entry but %2").arg(Shown(raw[i]), Entry(any));
        }
        if ((!any.permissions.isEmpty() && any.permissions.size() != 9) ||
            (any.modified.isValid() && any.modified.timeSpec() != Qt::UTC)) {
            return QStringLiteral("line %1 gives the permissions %2 and the time %3")
                .arg(Shown(raw[i]), Shown(any.permissions), any.modified.toString(Qt::ISODate));
        }
        if (any.kind != EntryNone) {
            // Sizes in a listing tend to be alike, so the order check gets random ones: shifting
            // by 0 to 63 bits spreads them over the magnitudes. C++17 evaluates the left side of
            // >> first, so the two draws happen in a fixed order and a kept input replays the
            // same.
            any.size = qint64(random.next() >> random.below(64));
            read.append(any);
        }
    }
    if (QString failure = CheckOrder(read, random); !failure.isEmpty()) {
        return failure;
    }

    for (const QString& line : lines) {
        if (line.contains(u'\r') || line.contains(u'\n')) {
            return QStringLiteral("line %1 holds a line end").arg(Shown(line));
        }
        if (line.size() > ListingLineReader::MaxLineBytes) {
            return QStringLiteral("a line of %1 characters").arg(line.size());
        }
        ListingEntry entry;
        InterpretListingLine(line, systemType, entry);
        // The entry is rewritten whole: what the previous line left in it does not matter.
        ListingEntry reused{EntryFile, QStringLiteral("left over"), 77};
        InterpretListingLine(line, systemType, reused);
        if (reused.kind != entry.kind || reused.name != entry.name || reused.size != entry.size ||
            reused.target != entry.target) {
            return QStringLiteral("line %1 gives %2 into a used entry, %3 into a fresh one")
                .arg(Shown(line), Entry(reused), Entry(entry));
        }
        // Every system type but the two with layouts of their own is read like "UNIX".
        if (systemType != u"Wind" && systemType != u"MS-W" && systemType != u"UNIX") {
            ListingEntry asUnix;
            InterpretListingLine(line, QStringLiteral("UNIX"), asUnix);
            if (asUnix.kind != entry.kind || asUnix.name != entry.name ||
                asUnix.size != entry.size) {
                return QStringLiteral("line %1 gives %2 for %3 but %4 for UNIX")
                    .arg(Shown(line), Entry(entry), Shown(systemType), Entry(asUnix));
            }
        }
        if (entry.kind != EntryNone && entry.kind != EntryDirectory && entry.kind != EntryFile &&
            entry.kind != EntryLink) {
            return QStringLiteral("line %1 gives kind %2").arg(Shown(line)).arg(entry.kind);
        }
        if (entry.size < 0) {
            return QStringLiteral("line %1 gives %2").arg(Shown(line), Entry(entry));
        }
        // Three rules in one test: no entry means no name and no size, a target belongs to links
        // alone, and a link has the size 0 whatever its line says.
        if ((entry.kind == EntryNone && (!entry.name.isEmpty() || entry.size != 0)) ||
            (entry.kind != EntryLink && !entry.target.isEmpty()) ||
            (entry.kind == EntryLink && entry.size != 0)) {
            return QStringLiteral("line %1 gives no entry but %2").arg(Shown(line), Entry(entry));
        }
        if (entry.name == u"." || entry.name == u"..") {
            return QStringLiteral("line %1 gives the entry %2").arg(Shown(line), Shown(entry.name));
        }
        // Ties the name to the text it came from: a reader that trimmed, shortened or altered the
        // name would fail here even if all its readings agreed with each other.
        if (entry.kind != EntryNone && !NameEndsLine(line, entry)) {
            return QStringLiteral("line %1 gives %2, not the end of the line")
                .arg(Shown(line), Entry(entry));
        }
        if (entry.kind != EntryNone) {
            if (QString failure = CheckItemTexts(entry.name, entry.size); !failure.isEmpty()) {
                return failure;
            }
        }
        // The line itself now serves as a name, so blanks, tabs and long texts reach the item
        // functions even when the line was no entry. The shift is at least 1, which clears the
        // sign bit and keeps the size from being negative.
        const qint64 anySize = static_cast<qint64>(random.next() >> (1 + random.below(63)));
        if (QString failure = CheckItemTexts(line, anySize); !failure.isEmpty()) {
            return failure;
        }
    }
    return {};
}

namespace {

// An MLSD line written from a record's fields (type, size, modify, mode, name), and the entry it
// stands for.
QString CheckMachineRecords(QByteArrayView records) {
    // The position decides the expected kind further down: 0 is a file, 1 a directory, 4 to 6 are
    // links, and 2, 3 and 7 must give no entry. Index 6 is the one with a target, so the order
    // cannot be changed on its own.
    static const char* const kTypes[] = {"file",
                                         "dir",
                                         "cdir",
                                         "pdir",
                                         "OS.unix=slink:",
                                         "OS.unix=symlink",
                                         "OS.unix=slink:/target",
                                         "OS.unix=chr"};
    QString failure;
    ListingLineReader reader;
    const auto record = [&](QByteArrayView line) {
        // The reader calls this for each line and cannot be stopped from here, so later records
        // are passed over once one has failed and the first failure is the one reported.
        if (!failure.isEmpty()) {
            return;
        }
        QList<QByteArrayView> f;
        qsizetype start = 0;
        while (f.size() < 4) {
            const qsizetype tab = line.indexOf('\t', start);
            if (tab < 0) {
                break;
            }
            f.append(line.sliced(start, tab - start));
            start = tab + 1;
        }
        while (f.size() < 4) {
            f.append(QByteArrayView());
        }
        QByteArray name = line.sliced(std::min(start, line.size())).toByteArray();
        const auto number = [](QByteArrayView field, qint64 modulo) {
            std::uint64_t v = 0;
            for (const char c : field) {
                if (c >= '0' && c <= '9') {
                    v = (v * 10 + std::uint64_t(c - '0')) % std::uint64_t(modulo);
                }
            }
            return qint64(v);
        };
        const int type = int(number(f[0], 8));
        const qint64 size = number(f[1], 1000000000000000000LL);
        const qint64 seconds = number(f[2], 253402300800LL);  // up to the year 9999
        // The digits are read as decimal, limited to twelve bits, and written in octal below:
        // "493" goes on the line as 755.
        const int mode = int(number(f[3], 010000));
        // Shares field 0 with the type. For "45" the type is 45 % 8 = 5 and the variant 45 / 8 =
        // 5, whose bits 1 and 4 ask for a fraction and capital fact names. Since 1000 is a
        // multiple of 8, both readings of the field split the same number.
        const int variant = int(number(f[0], 1000) / 8);
        const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        // `when` is made from whole seconds, so the fraction, where written, is ".0" and the
        // expected time is the same with and without it.
        QList<QByteArray> facts{
            "type=" + QByteArray(kTypes[type]), "size=" + QByteArray::number(size),
            "modify=" + when.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
                (variant & 1 ? QByteArray(".") + QByteArray::number(when.time().msec()) : ""),
            (variant & 2 ? "unix.mode=0o" : "UNIX.mode=0") + QByteArray::number(mode, 8),
            "unique=fe00g" + QByteArray::number(variant)};
        std::rotate(facts.begin(), facts.begin() + variant % facts.size(), facts.end());
        if (variant & 4) {
            for (QByteArray& fact : facts) {
                // Splits at the first '=', since a value may hold another: "type=OS.unix=slink:"
                // becomes "TYPE=OS.unix=slink:". The name of a fact may come in any case, but its
                // value is left as it was.
                const qsizetype eq = fact.indexOf('=');
                fact = fact.first(eq).toUpper() + fact.sliced(eq);
            }
        }
        const QByteArray written = facts.join(';') + "; " + name;
        ListingEntry entry;
        MachineFacts read;
        InterpretMachineListingLine(written, entry, &read);
        const int kind = type == 0                ? EntryFile
                         : type == 1              ? EntryDirectory
                         : type >= 4 && type <= 6 ? EntryLink
                                                  : EntryNone;
        const bool named = !name.isEmpty() && name != "." && name != "..";
        // A line of a known type still gives no entry when its name is empty, "." or "..". In that
        // case nothing but the kind and the empty name are compared.
        const int expected = named ? kind : EntryNone;
        const DecodedName shown = DecodeRemoteName(name);
        const QString target = type == 6 ? QStringLiteral("/target") : QString();
        // The name is compared twice, as shown text and as raw bytes, because a name that is not
        // UTF-8 must still go back to the server exactly as it came. The size fact is written for
        // links too, but 0 is expected for them.
        const bool same =
            entry.kind == expected &&
            (expected == EntryNone ? entry.name.isEmpty()
                                   : entry.name == shown.text && entry.encoding == shown.encoding &&
                                         entry.nameBytes() == name &&
                                         entry.size == (expected == EntryLink ? 0 : size) &&
                                         entry.target == target && entry.modified == when &&
                                         entry.permissions == PermissionsText(quint32(mode)) &&
                                         read.unique == "fe00g" + QByteArray::number(variant));
        if (!same) {
            failure = QStringLiteral("the line %1 gives %2, time %3, permissions %4")
                          .arg(Shown(written), Entry(entry),
                               entry.modified.toString(Qt::ISODateWithMs), entry.permissions);
        }
    };
    reader.feedLines(records, record);
    reader.finishLines(record);
    return failure;
}

}  // namespace

QString CheckMachineListing(QByteArrayView input) {
    if (input.startsWith("records\n")) {
        return CheckMachineRecords(input.sliced(8));
    }
    QString failure;
    ListingLineReader reader;
    const auto line = [&](QByteArrayView bytes) {
        if (!failure.isEmpty()) {
            return;
        }
        ListingEntry entry;
        MachineFacts facts;
        InterpretMachineListingLine(bytes, entry, &facts);
        // Filled with values that no reading should leave standing. An entry that was not
        // rewritten whole would keep one of them and differ from the fresh one.
        ListingEntry reused{EntryLink, QStringLiteral("left over"), 77};
        reused.target = QStringLiteral("somewhere");
        reused.permissions = QStringLiteral("rwxrwxrwx");
        reused.modified = QDateTime::currentDateTimeUtc();
        InterpretMachineListingLine(bytes, reused);
        if (QString f = SameEntries(bytes, reused, entry, "a used entry", "a fresh one");
            !f.isEmpty()) {
            failure = f;
            return;
        }
        const qsizetype blank = bytes.indexOf(' ');
        if (entry.kind == EntryNone) {
            if (!entry.name.isEmpty() || entry.size != 0 || entry.modified.isValid() ||
                !entry.permissions.isEmpty() || !entry.target.isEmpty() || !facts.perm.isEmpty() ||
                !facts.unique.isEmpty()) {
                failure =
                    QStringLiteral("line %1 gives no entry but %2").arg(Shown(bytes), Entry(entry));
            }
            return;
        }
        // The first blank ends the facts, so the name is the whole rest, further blanks included.
        // A line that gave an entry and yet has another name than this rest fails below.
        const QByteArrayView name = bytes.sliced(blank + 1);
        // Fact names may come in capitals, so the search runs on a lower-case copy. The digits of
        // a time are not affected by that.
        const QByteArray factText = bytes.first(blank).toByteArray().toLower();
        if ((entry.kind != EntryFile && entry.kind != EntryDirectory && entry.kind != EntryLink) ||
            entry.nameBytes() != name || name == "." || name == ".." || name.isEmpty() ||
            !factText.contains("type=") || entry.size < 0 ||
            (entry.kind == EntryLink ? entry.size != 0 : !entry.target.isEmpty()) ||
            (!entry.permissions.isEmpty() && entry.permissions.size() != 9)) {
            failure = QStringLiteral("line %1 gives %2").arg(Shown(bytes), Entry(entry));
            return;
        }
        // The time as the line writes it; a leap second (":60") counts as the next minute's
        // start.
        const QByteArray asWritten =
            "modify=" + entry.modified.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        // "20161231235960" is read as midnight of 1 January 2017. One second less gives
        // 201612312359, and with "60" behind it the spelling of the line appears again. This is
        // accepted only for a time whose seconds are 0.
        const QByteArray leap =
            "modify=" +
            entry.modified.addSecs(-1).toString(QStringLiteral("yyyyMMddHHmm")).toLatin1() + "60";
        const bool found = factText.contains(asWritten) ||
                           (entry.modified.time().second() == 0 && factText.contains(leap));
        if (entry.modified.isValid() && (entry.modified.timeSpec() != Qt::UTC || !found)) {
            failure = QStringLiteral("line %1 gives the time %2")
                          .arg(Shown(bytes), entry.modified.toString(Qt::ISODateWithMs));
        }
    };
    reader.feedLines(input, line);
    reader.finishLines(line);
    return failure;
}

QString CheckReplyCode(QByteArrayView input) {
    QByteArrayView code = "226 ";
    QByteArrayView body = input;
    qsizetype repeat = 1;
    // The first line may hold the code to look for and, behind a tab, how often the body is
    // repeated. A short input can thus stand for a stream longer than the buffer keeps. Without a
    // line feed the whole input is the body and the code is "226 ".
    if (const qsizetype nl = input.indexOf('\n'); nl >= 0) {
        QByteArrayView head = input.first(nl);
        body = input.sliced(nl + 1);
        if (const qsizetype tab = head.indexOf('\t'); tab >= 0) {
            repeat = 0;
            for (char c : head.sliced(tab + 1)) {
                // Leaves the loop once the number is past ten times the buffer's limit, long
                // before more digits could overflow it. The clamp below brings it down to a useful
                // count.
                if (!IsDigit(c) || repeat > 10 * ReplyBuffer::MaxBytes) {
                    break;
                }
                repeat = repeat * 10 + (c - '0');
            }
            head = head.first(tab);
        }
        code = head.first(std::min<qsizetype>(head.size(), 8));
    }
    // Guards the division by the body's size. An empty body needs no clamp, since repeating
    // nothing stays empty. A body longer than `most` is still taken once, because the upper bound
    // is at least 1.
    if (!body.isEmpty()) {
        // Just past the limit is enough to make the buffer drop its oldest text.
        const qsizetype most = ReplyBuffer::MaxBytes + ReplyBuffer::MaxBytes / 4;
        repeat = std::clamp<qsizetype>(repeat, 1, std::max<qsizetype>(1, most / body.size()));
    }
    const QByteArray stream = QByteArray(body.data(), body.size()).repeated(repeat);
    InputRandom random(input);

    for (const bool startsLine : {true, false}) {
        const qsizetype at = FindReplyCode(stream, code, startsLine);
        const qsizetype expected = ExpectedCode(stream, startsLine, code);
        if (at != expected) {
            return QStringLiteral("FindReplyCode %1 gives %2, not %3 (start is a line start: %4)")
                .arg(Shown(code))
                .arg(at)
                .arg(expected)
                .arg(int(startsLine));
        }
    }

    // The buffer as the control connection fills it, in blocks of any size.
    ReplyBuffer buffer;
    // A long stream cut into a few bytes at a time would take very many turns, so it gets blocks
    // of up to 256 KiB. Short streams get blocks of 1 to 32 bytes, which cut through codes and
    // line ends.
    const qsizetype maxBlock = stream.size() > 4096 ? 256 * 1024 : 32;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min(stream.size() - at, 1 + random.below(maxBlock));
        const QByteArrayView block = QByteArrayView(stream).sliced(at, n);
        // set() replaces what the buffer holds, so it can stand in for append() at the first block
        // alone, where the buffer is still empty and both must come to the same.
        if (at == 0 && random.below(2) == 0) {
            buffer.set(block);
        } else {
            buffer.append(block);
        }
        at += n;
        if (buffer.text().size() > ReplyBuffer::MaxBytes) {
            return QStringLiteral("the buffer holds %1 bytes").arg(buffer.text().size());
        }
    }
    const QByteArray& kept = buffer.text();
    // What is kept must be the end of the stream, and the whole stream as long as it fits. An
    // empty rest would pass the first half of the test, but the second half rules it out for a
    // stream within the limit that has any bytes.
    if (!stream.endsWith(kept) || (stream.size() <= ReplyBuffer::MaxBytes && kept != stream)) {
        return QStringLiteral("the buffer keeps %1 of %2 bytes, not the newest")
            .arg(kept.size())
            .arg(stream.size());
    }
    if (buffer.isEmpty() != kept.isEmpty()) {
        return QStringLiteral("isEmpty() disagrees with the text");
    }
    // Cut anywhere, the stream reads as the same replies as whole (the newest ones kept).
    const QList<Reply> whole = ParseReplies(stream);
    const QList<Reply>& read = buffer.replies();
    const qsizetype expectCount = std::min<qsizetype>(whole.size(), ReplyBuffer::MaxReplies);
    if (read.size() != expectCount) {
        return QStringLiteral("%1 replies read in blocks, %2 whole")
            .arg(read.size())
            .arg(whole.size());
    }
    for (qsizetype i = 0; i < read.size(); ++i) {
        const Reply& r = read[i];
        // Lines the two lists up at their ends, since the oldest replies are the ones dropped.
        // With 10 replies in the stream and 8 kept, index 0 is compared with whole[2].
        const Reply& w = whole[whole.size() - read.size() + i];
        if (r.code != w.code || r.lines != w.lines) {
            return QStringLiteral("reply %1 reads %2 in blocks, %3 whole")
                .arg(i)
                .arg(Shown(r.lastLine()), Shown(w.lastLine()));
        }
        const QByteArray last = r.lastLine();
        // Padded to three digits, so a code read as 5 has to come from a last line that starts
        // with "005". After the digits there may be a blank or the end of the line; a '-' there
        // would mean that the reply goes on.
        const QByteArray digits = QByteArray::number(r.code).rightJustified(3, '0');
        if (r.code < 0 || r.code > 999 || !last.startsWith(digits) ||
            (last.size() > 3 && last.at(3) != ' ')) {
            return QStringLiteral("reply %1 has the code %2 and the last line %3")
                .arg(i)
                .arg(r.code)
                .arg(Shown(last));
        }
        for (const QByteArray& l : r.lines) {
            if (l.contains('\n')) {
                return QStringLiteral("reply line %1 keeps a line end").arg(Shown(l));
            }
        }
    }
    // A fresh parser gets the stream in one piece as the reference. Its replies are thrown away,
    // as they were already compared above.
    if (buffer.overflowed() != [&] {
            ReplyParser parser;
            QList<Reply> ignored;
            parser.feed(stream, ignored);
            return parser.overflowed();
        }()) {
        return QStringLiteral("overflowed() depends on how the stream was cut");
    }
    // Takes the number from the code when that begins with three digits, and 226 otherwise, so
    // that the lookups by number are tried whatever the input holds.
    const int number = code.size() >= 3 && IsDigit(code[0]) && IsDigit(code[1]) && IsDigit(code[2])
                           ? (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0')
                           : 226;
    const Reply* found = nullptr;
    bool anyRefusal = false;
    // Works out the expected answers from the replies themselves: the first one with the wanted
    // code, and whether any is in the 400s or 500s. Codes there are refusals in FTP.
    for (const Reply& r : read) {
        if (!found && r.code == number) {
            found = &r;
        }
        anyRefusal = anyRefusal || r.code / 100 == 4 || r.code / 100 == 5;
    }
    if (buffer.hasCode(number) != (found != nullptr) ||
        buffer.lineWithCode(number) != (found ? found->lastLine() : QByteArray())) {
        return QStringLiteral("hasCode/lineWithCode %1 disagree with the replies").arg(number);
    }
    // failureLine() has to be empty exactly when there is no refusal, so an equal pair of truth
    // values in the second half is the disagreement.
    if (buffer.hasFailureReply() != anyRefusal || buffer.failureLine().isEmpty() == anyRefusal) {
        return QStringLiteral("hasFailureReply gives %1 (kept %2 of %3 bytes)")
            .arg(int(buffer.hasFailureReply()))
            .arg(kept.size())
            .arg(stream.size());
    }
    // The buffer is emptied last, because the checks above still use `kept`, `read` and `found`,
    // which refer to its contents.
    buffer.clear();
    if (!buffer.isEmpty() || !buffer.replies().isEmpty() || buffer.hasFailureReply() ||
        buffer.overflowed()) {
        return QStringLiteral("the cleared buffer still answers");
    }
    return {};
}

QString CheckHotlist(QByteArrayView input) {
    const HotlistParseResult read = ParseHotlist(QByteArray(input.data(), input.size()));
    if (read.sites.size() > MaxSites) {
        return QStringLiteral("%1 sites read").arg(read.sites.size());
    }
    // A reason must be given for a malformed file and for no other. Equal values mean a breach:
    // malformed without a reason, or a reason for a file that was accepted.
    if (read.malformed == read.reason.isEmpty()) {
        return QStringLiteral("malformed %1 with the reason %2")
            .arg(int(read.malformed))
            .arg(read.reason);
    }
    QVector<SiteRecord> sites = read.sites;
    bool writable = true;
    for (SiteRecord& site : sites) {
        for (const QString* field :
             {&site.name, &site.host, &site.user, &site.password, &site.startDir}) {
            if (field->contains(u'\r') || field->contains(u'\n')) {
                return QStringLiteral("a field read holds a line end: %1").arg(Site(site));
            }
        }
        // Cleared in the copy that is both written and compared, so SameSite expects an empty
        // password to come back. It runs after the line-end test, which still sees the password as
        // it was read.
        site.password.clear();  // never written to the file
        writable = writable && CheckSiteFields(site).isEmpty();
    }
    if (!writable) {
        return {};  // such a site is refused before it is saved
    }
    // What was read and is written again reads back to the same sites, byte for byte stable.
    const QByteArray written = FormatHotlist(sites);
    const HotlistParseResult again = ParseHotlist(written);
    if (again.malformed) {
        return QStringLiteral("the file written from %1 sites is malformed: %2")
            .arg(sites.size())
            .arg(again.reason);
    }
    if (again.sites.size() != sites.size()) {
        return QStringLiteral("%1 sites written, %2 read back")
            .arg(sites.size())
            .arg(again.sites.size());
    }
    // The sizes were found equal above, so one index fits both lists. The order of the sites has
    // to survive the round trip too.
    for (qsizetype k = 0; k < sites.size(); ++k) {
        if (!SameSite(sites[k], again.sites[k])) {
            return QStringLiteral("site %1 written as %2 reads back as %3")
                .arg(k)
                .arg(Site(sites[k]), Site(again.sites[k]));
        }
    }
    // Compares bytes, not sites: writing, reading and writing again must settle at once, so a site
    // list saved twice without a change stays the same file.
    if (FormatHotlist(again.sites) != written) {
        return QStringLiteral("writing the sites read back gives other bytes");
    }
    return {};
}

}  // namespace kesto::fuzz
