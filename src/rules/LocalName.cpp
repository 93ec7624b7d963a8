#include "rules/LocalName.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kesto {

namespace {

constexpr char16_t kEscapeOpen = u'\u2039';
constexpr char16_t kEscapeClose = u'\u203A';

bool IsControl(char32_t c) {
    return c < 32 || c == 127;
}

bool IsShownEscaped(char32_t c) {
    return IsControl(c) || (c >= 0x80 && c <= 0x9F) || IsDisguising(c) || c == kEscapeOpen ||
           QChar::isSurrogate(c);
}

// Walks the name by code points; a surrogate without its partner comes as itself.
template <typename F>
void ForEachCodePoint(const QString& text, F f) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            f(QChar::surrogateToUcs4(u, text.at(i + 1).unicode()));
            ++i;
        } else {
            f(char32_t(u));
        }
    }
}

// The folder as the file system resolves it; a folder that does not exist keeps its cleaned
// absolute form (it can then hold no work file anyway, unless it is spelled like the working one).
QString ResolvedFolder(const QString& folder) {
    const QFileInfo info(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool StatOf(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

bool IsDisguising(char32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

LocalNameFault CheckLocalName(const QString& remoteName) {
    if (remoteName.isEmpty() || remoteName == QLatin1String(".") ||
        remoteName == QLatin1String("..")) {
        return LocalNameFault::NotAName;
    }
    LocalNameFault fault = LocalNameFault::None;
    // The worst fault wins: a name that is no name at all is told so first.
    auto note = [&fault](LocalNameFault f) {
        if (fault == LocalNameFault::None || int(f) < int(fault)) {
            fault = f;
        }
    };
    ForEachCodePoint(remoteName, [&](char32_t c) {
        // A backslash separates directories on many servers, so it counts as a slash.
        if (c == u'/' || c == u'\\' || QChar::isSurrogate(c)) {
            note(LocalNameFault::NotAName);
        } else if (IsControl(c)) {
            note(LocalNameFault::ControlCharacter);
        } else if (IsDisguising(c)) {
            note(LocalNameFault::Disguising);
        }
    });
    if (fault != LocalNameFault::None) {
        return fault;
    }
    if (QFile::encodeName(remoteName).size() > MaxLocalNameBytes) {
        return LocalNameFault::TooLong;
    }
    return LocalNameFault::None;
}

std::optional<QString> LocalNameFor(const QString& remoteName) {
    if (CheckLocalName(remoteName) != LocalNameFault::None) {
        return std::nullopt;
    }
    return remoteName;
}

QString LocalNameRefusal(const QString& remoteName) {
    const QString shown = VisibleName(remoteName);
    switch (CheckLocalName(remoteName)) {
        case LocalNameFault::None:
            return {};
        case LocalNameFault::NotAName:
        case LocalNameFault::ControlCharacter:
            return QStringLiteral(
                       "%1 cannot be stored: it is no file name inside the local folder.")
                .arg(shown);
        case LocalNameFault::Disguising:
            return QStringLiteral(
                       "%1 cannot be stored: its name holds characters that hide or reorder its "
                       "text, so it could pass for another name.")
                .arg(shown);
        case LocalNameFault::TooLong:
            return QStringLiteral(
                       "%1 cannot be stored: its name takes %2 bytes, and the local file system "
                       "holds names of at most %3.")
                // One pass: a "%2" inside the name stays as it is.
                .arg(shown, QString::number(QFile::encodeName(remoteName).size()),
                     QString::number(MaxLocalNameBytes));
    }
    return {};
}

QString VisibleName(const QString& name) {
    QString out;
    out.reserve(name.size());
    ForEachCodePoint(name, [&out](char32_t c) {
        if (!IsShownEscaped(c)) {
            if (QChar::requiresSurrogates(c)) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(char16_t(c));
            }
            return;
        }
        out += QChar(kEscapeOpen);
        out += QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        out += QChar(kEscapeClose);
    });
    return out;
}

QString LocalTargetPath(const QString& directory, const QString& name) {
    if (directory.isEmpty()) {
        return name;
    }
    if (directory.endsWith(QLatin1Char('/'))) {
        return directory + name;
    }
    return directory + QLatin1Char('/') + name;
}

const QStringList& WorkFileNames() {
    static const QStringList names{
        QStringLiteral("FTPLOG.TMP"),       QStringLiteral("FTPCOMM.TMP"),
        QStringLiteral("FTPDATA.TMP"),      QStringLiteral("ftpalias.dat"),
        QStringLiteral("ftpalias.dat.bak"), QStringLiteral("ftptrust.dat"),
        QStringLiteral("ftptrust.dat.bak"), QStringLiteral("ftpknown.dat"),
        QStringLiteral("kesto.ini"),        QStringLiteral("kesto.ini.bak"),
        QLatin1String(WorkFolderLockName)};
    return names;
}

bool IsWorkFile(const QString& directory, const QString& name, const QString& workingDirectory) {
    // Resolving the folders costs a walk of their paths: only a work file's own name needs it.
    if (WorkFileNames().contains(name) &&
        ResolvedFolder(directory) == ResolvedFolder(workingDirectory)) {
        return true;
    }
    // The same file by another way: a link to a work file, or a file system that folds letter
    // case and so finds FTPLOG.TMP under "ftplog.tmp". A target that does not exist is none.
    struct stat target {};
    if (!StatOf(LocalTargetPath(directory.isEmpty() ? QStringLiteral(".") : directory, name),
                target)) {
        return false;
    }
    const QString work = ResolvedFolder(workingDirectory);
    for (const QString& workFile : WorkFileNames()) {
        struct stat st {};
        if (StatOf(LocalTargetPath(work, workFile), st) && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

QString WorkFileRefusal(const QString& name) {
    return QStringLiteral(
               "%1 is not transferred: in the working directory that is one of KESTO's own work "
               "files, which a transfer never reads or replaces. Choose another local folder.")
        .arg(VisibleName(name));
}

QString FreeName(const QString& name, const std::function<bool(const QString&)>& taken) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool extension = dot > 0;
    const QString stem = extension ? name.left(dot) : name;
    const QString tail = extension ? name.mid(dot) : QString();
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), tail);
        if (!taken(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace kesto
