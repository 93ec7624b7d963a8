#pragma once

// Reading a machine listing: the lines of an MLSD answer and the entry line of an MLST reply
// (RFC 3659). Each line is facts, each "name=value;", then one blank and the name:
//   "type=file;size=4096;modify=20260102030405;UNIX.mode=0644;unique=fe00g1a; notes.txt"
// Unlike a LIST line it says what it means: no guessing of layouts, sizes exact, times in UTC.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "rules/ListingLine.h"

namespace kesto {

// The facts of a line that an entry has no place for.
struct MachineFacts {
    // What this user may do with the entry ("adfr", "elcmp"), as the server wrote it; empty when
    // it did not.
    QString perm;
    // The same for every name of one file or folder (links, a folder listed again): a folder
    // walk can tell where it has been. Empty when not given.
    QByteArray unique;
};

// One line, without its line end, into the entry; rewritten whole on every call (EntryNone, an
// empty name and size 0 when the line gives nothing).
//   - The kind is the "type" fact: "file", "dir", and a link for "OS.unix=slink" (its target
//     after a ":", when given) and "OS.unix=symlink"; "cdir" and "pdir" (the folder itself and
//     its parent), other types and a line without a type give nothing.
//   - "size" is a file's size (a link's is its own and counts 0; a folder's "sizd" is not read);
//     a size that is no number gives 0. "modify" (YYYYMMDDHHMMSS, perhaps with a fraction) is the
//     time in UTC (a leap second, ":60", the next minute's start); any other form leaves it
//     invalid. "UNIX.mode" gives the permissions ("0644",
//     "02775", "0o775"). Fact names and the type are read in any case.
//   - The name is everything after the first blank, in the bytes the server wrote (UTF-8 where
//     they are valid, Latin-1 where not, as for LIST); "." and ".." and an empty name give nothing.
//     An MLST reply may name a whole path: it is given as it stands.
// A line of an MLST reply begins with a blank that is not part of it: pass it without.
void InterpretMachineListingLine(QByteArrayView line, ListingEntry& entry,
                                 MachineFacts* facts = nullptr);

}  // namespace kesto
