/*
 * Tests a name in turn for emptiness, for the two dot names and then character by character; the
 * first problem found is the one reported.
 */
#include "remote/RemoteName.h"

namespace kesto {

QString RemoteNameProblem(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("the name is empty.");
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("\".\" and \"..\" name folders that are there already.");
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Tab (9) and DEL (127) are refused here as well.
        if (u < 32 || u == 127) {
            return QStringLiteral("it holds a line break, NUL or another control character.");
        }
        if (u == u'/') {
            return QStringLiteral("it holds a slash.");
        }
    }
    return QString();
}

}  // namespace kesto
