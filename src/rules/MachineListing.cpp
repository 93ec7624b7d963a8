/*
 * Turns one machine listing line into a ListingEntry in a single pass. The first blank splits the
 * line: the facts before it are read one by one into local variables, and the rest is the name.
 * The entry is reset at the start and filled only once kind and name have both proved usable, so a
 * line that gives nothing leaves it in its default state. The number readers answer -1 for text
 * they cannot use, and the caller turns that into size 0 or no permissions text.
 */
#include "rules/MachineListing.h"

#include <algorithm>

#include "rules/EntryPermissions.h"
#include "rules/ListingTime.h"
#include "rules/RemoteName.h"

namespace kesto {

namespace {

bool SameText(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits that fit 64 bits, or -1.
qint64 SizeOf(QByteArrayView digits) {
    // Eighteen nines are still below 2^63, so the loop needs no overflow check. Leading zeros
    // count towards the limit.
    if (digits.isEmpty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), IsDigit)) {
        return -1;
    }
    qint64 v = 0;
    for (const char c : digits) {
        v = v * 10 + (c - '0');
    }
    return v;
}

// "0644", "02775", "644", and Python's "0o775"; -1 for anything else.
int ModeOf(QByteArrayView text) {
    if (text.startsWith("0o") || text.startsWith("0O")) {
        text = text.sliced(2);
    }
    // Tested after the prefix is gone, so a bare "0o" gives -1. Seven octal digits are 21 bits and
    // fit an int.
    if (text.isEmpty() || text.size() > 7 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        return -1;
    }
    int mode = 0;
    for (const char c : text) {
        mode = mode * 8 + (c - '0');
    }
    // Keeps the nine permission bits and setuid, setgid and sticky; file type bits are dropped, so
    // "0100644" gives 0644.
    return mode & 07777;
}

}  // namespace

void InterpretMachineListingLine(QByteArrayView line, ListingEntry& entry, MachineFacts* facts) {
    entry = ListingEntry{};
    if (facts) {
        *facts = MachineFacts{};
    }
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0) {
        return;
    }
    const QByteArrayView name = line.sliced(blank + 1);
    int kind = EntryNone;
    qint64 size = 0;
    QByteArrayView target;
    QDateTime modified;
    int mode = -1;
    MachineFacts found;
    for (qsizetype at = 0; at < blank;) {
        // The search stops at the blank, so a ";" inside the name never ends a fact. A last fact
        // without its ";" ends at the blank.
        qsizetype end = line.first(blank).indexOf(';', at);
        if (end < 0) {
            end = blank;
        }
        const QByteArrayView fact = line.sliced(at, end - at);
        at = end + 1;
        // Only the first "=" splits the fact, because a type value may hold another:
        // "type=OS.unix=slink" has the value "OS.unix=slink".
        const qsizetype equals = fact.indexOf('=');
        if (equals <= 0) {
            continue;
        }
        const QByteArrayView factName = fact.first(equals);
        const QByteArrayView value = fact.sliced(equals + 1);
        if (SameText(factName, "type")) {
            // A second type fact stands instead of the first, target and all.
            static constexpr QByteArrayView kSlink = "OS.unix=slink";
            target = {};
            if (SameText(value, "file")) {
                kind = EntryFile;
            } else if (SameText(value, "dir")) {
                kind = EntryDirectory;
            } else if (SameText(value, "OS.unix=symlink") || SameText(value, kSlink)) {
                kind = EntryLink;
            } else if (value.size() > kSlink.size() &&
                       SameText(value.first(kSlink.size()), kSlink) &&
                       value[kSlink.size()] == ':') {
                kind = EntryLink;
                // Cuts off the prefix and its colon: "OS.unix=slink:/pub/a" gives "/pub/a".
                target = value.sliced(kSlink.size() + 1);
            } else {
                kind = EntryNone;  // cdir, pdir, devices and whatever else
            }
        } else if (SameText(factName, "size")) {
            size = std::max<qint64>(SizeOf(value), 0);
        } else if (SameText(factName, "modify")) {
            modified = MachineTimeUtc(value);
        } else if (SameText(factName, "UNIX.mode")) {
            mode = ModeOf(value);
        } else if (SameText(factName, "perm")) {
            found.perm = QString::fromLatin1(value.data(), value.size());
        } else if (SameText(factName, "unique")) {
            found.unique = value.toByteArray();
        }
    }
    if (kind == EntryNone || name.isEmpty() || name == "." || name == "..") {
        return;
    }
    DecodedName decoded = DecodeRemoteName(name);
    entry.kind = kind;
    entry.name = std::move(decoded.text);
    entry.encoding = decoded.encoding;
    // Decided after the loop, since the size fact may stand before the type fact.
    entry.size = kind == EntryLink ? 0 : size;
    if (!target.isEmpty()) {
        entry.target = DecodeRemoteName(target).text;
    }
    entry.modified = modified;
    // -1 covers both a missing and an unreadable mode; 0 is a real mode and still gets its text.
    if (mode >= 0) {
        entry.permissions = PermissionsText(quint32(mode));
    }
    // Facts are handed over only with an accepted entry; for a refused line the caller's copy
    // stays empty.
    if (facts) {
        *facts = std::move(found);
    }
}

}  // namespace kesto
