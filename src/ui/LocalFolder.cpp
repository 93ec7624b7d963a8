/*
 * Reads one directory with POSIX calls and sorts what it finds by name. Each entry is examined
 * once and goes to the folders, to the files, or nowhere; LocalNameBefore then orders both lists.
 */
#include "ui/LocalFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>

namespace kesto {

// Returns false both ways only for identical names. "Readme" and "readme" tie without case, so the
// second comparison puts "Readme" first.
bool LocalNameBefore(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

LocalFolderContents ReadLocalFolder(const QString& path) {
    LocalFolderContents contents;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    // The result keeps readable false, which tells a failed read from an empty folder.
    if (dir == nullptr) {
        return contents;
    }
    contents.readable = true;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;  // hidden, and "." and ".."
        }
        struct stat st {};
        // Follows a link: a link counts as what it points to.
        if (::fstatat(fd, entry->d_name, &st, 0) != 0) {
            // Also covers an entry removed between readdir and this call.
            continue;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (S_ISDIR(st.st_mode)) {
            contents.folders.append(name);
        } else if (S_ISREG(st.st_mode)) {
            ListingEntry file;
            file.kind = EntryFile;
            file.name = name;
            file.size = st.st_size;
            // Fractions of a millisecond are dropped: 5 s and 250,999,999 ns give 5250.
            file.modified = QDateTime::fromMSecsSinceEpoch(
                qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
            contents.files.append(std::move(file));
        }
    }
    ::closedir(dir);
    std::sort(contents.folders.begin(), contents.folders.end(), LocalNameBefore);
    std::sort(contents.files.begin(), contents.files.end(),
              [](const ListingEntry& a, const ListingEntry& b) {
                  return LocalNameBefore(a.name, b.name);
              });
    return contents;
}

}  // namespace kesto
