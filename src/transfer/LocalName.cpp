/*
 * Vets a remote name and builds a local path from it: LocalNameFor passes a name unchanged or
 * refuses it, while LocalTargetPath only joins strings and relies on that check having come first.
 */
#include "transfer/LocalName.h"

namespace kesto {

std::optional<QString> LocalNameFor(const QString& remoteName) {
    if (remoteName.isEmpty() || remoteName == QLatin1String(".") ||
        remoteName == QLatin1String("..")) {
        return std::nullopt;
    }
    // Testing single UTF-16 units suffices, since no surrogate half equals a refused character.
    for (const QChar c : remoteName) {
        const char16_t u = c.unicode();
        // A backslash separates directories on many servers, so it counts as a slash.
        if (u < 32 || u == 127 || u == u'/' || u == u'\\') {
            return std::nullopt;
        }
    }
    return remoteName;
}

QString LocalTargetPath(const QString& directory, const QString& name) {
    if (directory.isEmpty()) {
        return name;
    }
    // Keeps the root intact: "/" and "a" give "/a".
    if (directory.endsWith(QLatin1Char('/'))) {
        return directory + name;
    }
    return directory + QLatin1Char('/') + name;
}

}  // namespace kesto
