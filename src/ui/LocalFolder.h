#pragma once

// What the local lists show of a folder, read in one pass: its subfolders for the directory
// tree and its files, with size and time of the last change, for the file list. Hidden entries
// (names starting with ".") are left out; a link counts as what it points to, and sockets,
// devices, pipes and links that point nowhere are left out. Times are kept in UTC as the file
// system gives them: nothing here converts to local time, which costs a look at the time zone
// every time.

#include <QString>
#include <QStringList>
#include <QVector>

#include "rules/ListingLine.h"

namespace kesto {

struct LocalFolderContents {
    bool readable = false;
    QStringList folders;          // in LocalNameBefore order
    QVector<ListingEntry> files;  // kind EntryFile, in LocalNameBefore order of their names
};

[[nodiscard]] LocalFolderContents ReadLocalFolder(const QString& path);

// The order of the local lists: by name without regard to case, names equal but for case in
// the order of their characters.
[[nodiscard]] bool LocalNameBefore(const QString& a, const QString& b);

}  // namespace kesto
