#include "sites/TrustStore.h"

#include <QFile>
#include <utility>

#include "core/WorkFile.h"
#include "rules/HostText.h"

namespace kesto {

TrustStore::TrustStore(QString fileName) : fileName_(std::move(fileName)) {}

QString TrustStore::load() {
    entries_.clear();
    plain_.clear();
    problems_.clear();
    unreadable_ = false;
    backupPending_ = false;
    QFile file(fileName_);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable_ = true;
        return QStringLiteral(
                   "%1 cannot be read (%2). No certificate is remembered, and certificates "
                   "trusted now are trusted until KESTO ends.")
            .arg(fileName_, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        unreadable_ = true;
        return QStringLiteral("%1 cannot be read (%2).").arg(fileName_, file.errorString());
    }
    TrustParseResult parsed = ParseTrustFile(bytes);
    entries_ = std::move(parsed.entries);
    plain_ = std::move(parsed.plain);
    problems_ = std::move(parsed.problems);
    // A rewrite gives back only the entries it can write, in its own form: a line it would not
    // give back (a host it cannot write back, a name that is no UTF-8, a comment of someone's,
    // a second line for one server) is kept in the copy made before the first rewrite.
    backupPending_ = !problems_.isEmpty() || !RewriteKeepsEveryLine(bytes, formatted());
    if (problems_.isEmpty()) {
        return {};
    }
    QStringList lines;
    for (const TrustFileProblem& p : std::as_const(problems_)) {
        lines << QStringLiteral("line %1: %2").arg(p.line).arg(p.reason);
    }
    return QStringLiteral(
               "%1 holds lines that are not a remembered certificate (%2); they are left out, "
               "and the file is kept as %3 before it is changed.")
        .arg(fileName_, lines.join(QStringLiteral("; ")), backupFileName());
}

QByteArray TrustStore::formatted() const {
    QList<TrustedCertificate> writable;
    for (const TrustedCertificate& e : std::as_const(entries_)) {
        if (CanWriteTrusted(e)) {
            writable.append(e);
        }
    }
    QList<PlainServer> plain;
    for (const PlainServer& p : std::as_const(plain_)) {
        if (CanWritePlain(p)) {
            plain.append(p);
        }
    }
    return FormatTrustFile(writable, plain);
}

std::optional<QByteArray> TrustStore::fingerprint(const QString& host, quint16 port) const {
    return FindTrusted(entries_, host, port);
}

QString TrustStore::trust(const QString& host, quint16 port, const QByteArray& sha256) {
    const TrustedCertificate entry{host, port, sha256};
    RememberTrusted(entries_, entry);
    // A server that speaks TLS now is no longer one to use without it.
    plain_.removeIf(
        [&](const PlainServer& p) { return p.port == port && SameTrustHost(p.host, host); });
    const QString forNow = QStringLiteral("The certificate of %1 is trusted until KESTO ends: ")
                               .arg(JoinHostPort(host, port));
    if (!CanWriteTrusted(entry)) {
        return forNow + QStringLiteral("it cannot be written into %1.").arg(fileName_);
    }
    return rewrite(forNow);
}

bool TrustStore::plainAccepted(const QString& host, quint16 port) const {
    return HoldsPlain(plain_, host, port);
}

QString TrustStore::acceptPlain(const QString& host, quint16 port) {
    const PlainServer server{host, port};
    if (!HoldsPlain(plain_, host, port)) {
        plain_.append(server);
    }
    const QString forNow =
        QStringLiteral("%1 is used without encryption, as you chose, until KESTO ends: ")
            .arg(JoinHostPort(host, port));
    if (!CanWritePlain(server)) {
        return forNow + QStringLiteral("it cannot be written into %1.").arg(fileName_);
    }
    return rewrite(forNow);
}

QString TrustStore::rewrite(const QString& forNow) {
    // The copy is a work file like the hotlist's: replaced whole, never written through a link
    // someone put under its name.
    const QString notYet =
        ReadyForRewrite(fileName_, unreadable_, backupPending_, backupFileName());
    if (!notYet.isEmpty()) {
        return forNow + notYet;
    }
    const QString why = ReplaceWorkFile(fileName_, formatted());
    if (!why.isEmpty()) {
        return forNow + QStringLiteral("%1 cannot be written (%2).").arg(fileName_, why);
    }
    return {};
}

}  // namespace kesto
