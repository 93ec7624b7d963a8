#include "rules/SentCommand.h"

namespace kesto {

QByteArray LoggedCommand(QByteArrayView line) {
    // The verb runs up to the first blank; FTP verbs are case-insensitive.
    const qsizetype blank = line.indexOf(' ');
    const QByteArrayView verb = blank < 0 ? line : line.first(blank);
    const QByteArray upper = verb.toByteArray().toUpper();
    if (upper == "PASS" || upper == "ACCT") {
        // Not even the secret's length shows.
        return verb.toByteArray() + " ****";
    }
    return line.toByteArray();
}

}  // namespace kesto
