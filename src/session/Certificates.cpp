/*
 * Decides whether a connection may go on with the server's certificate, or without encryption.
 * Both decisions consult the trust store before putting a question to the user through the view,
 * and hand a yes to the store for later connections. The certificate question carries names,
 * dates, fingerprints and the distinct reasons for doubt.
 */
#include "session/Certificates.h"

#include <QCryptographicHash>

#include "session/HostText.h"
#include "sites/TrustFormat.h"
#include "sites/TrustStore.h"

namespace kesto {

namespace {

// "CN=ftp.example.org, O=Example": the name's parts in the certificate's own order.
QString DistinguishedName(const QSslCertificate& certificate, bool issuer) {
    QStringList parts;
    const QList<QByteArray> keys =
        issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& key : keys) {
        const QStringList values =
            issuer ? certificate.issuerInfo(key) : certificate.subjectInfo(key);
        // An attribute may occur more than once, as OU can; each value becomes a part of its own.
        for (const QString& value : values) {
            parts << QString::fromLatin1(key) + QLatin1Char('=') + value;
        }
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QByteArray CertificateDigest(const QSslCertificate& certificate) {
    return certificate.digest(QCryptographicHash::Sha256);
}

CertificateQuestion QuestionFor(const QString& host, quint16 port, const TlsState& tls,
                                const QByteArray& trustedBefore) {
    CertificateQuestion q;
    q.host = host;
    q.port = port;
    q.subject = DistinguishedName(tls.certificate, false);
    q.issuer = DistinguishedName(tls.certificate, true);
    q.validFrom = tls.certificate.effectiveDate();
    q.validTo = tls.certificate.expiryDate();
    q.fingerprint = FormatFingerprint(CertificateDigest(tls.certificate));
    for (const QSslError& error : tls.errors) {
        const QString reason = error.errorString();
        // Several certificates of a chain can raise the same error text; it is listed once.
        if (!q.reasons.contains(reason)) {
            q.reasons << reason;
        }
    }
    if (!trustedBefore.isEmpty()) {
        q.trustedBefore = FormatFingerprint(trustedBefore);
        q.reasons << QStringLiteral(
            "It is not the certificate you trusted for this server before.");
    }
    return q;
}

CertificateCheck::CertificateCheck(TrustStore& trust, EngineView& view)
    : trust_(trust), view_(view) {}

bool CertificateCheck::Accept(const QString& host, quint16 port, const TlsState& tls,
                              const std::function<void()>& asking) {
    if (tls.certificate.isNull()) {
        return false;  // nothing to judge, nothing to remember
    }
    // Remembered digests matter only for certificates with TLS errors; one without passes here and
    // is not stored.
    if (tls.errors.isEmpty()) {
        return true;
    }
    const QByteArray digest = CertificateDigest(tls.certificate);
    const std::optional<QByteArray> remembered = trust_.fingerprint(host, port);
    // The digest covers the whole certificate, so a renewed one does not match and leads to the
    // question, with the old fingerprint shown.
    if (remembered && *remembered == digest) {
        return true;
    }
    if (asking) {
        asking();
    }
    if (!view_.AskTrustCertificate(
            QuestionFor(host, port, tls, remembered.value_or(QByteArray())))) {
        return false;
    }
    // A note from the store is shown but does not undo the user's yes.
    const QString note = trust_.trust(host, port, digest);
    if (!note.isEmpty()) {
        view_.ShowMessage(note);
    }
    return true;
}

CertificateCheck::Plain CertificateCheck::AcceptPlain(const QString& host, quint16 port,
                                                      const QString& reply) {
    // This comes before the plain check: a server with a remembered certificate is refused without
    // a question, even if plain was accepted for it too.
    if (trust_.fingerprint(host, port)) {
        return Plain::Refused;
    }
    if (trust_.plainAccepted(host, port)) {
        return Plain::Go;
    }
    // Both texts go in by one arg call, so a "%1" inside the reply is not expanded.
    const Answer answer = view_.AskChoice(
        QStringLiteral("This server offers no encryption: your password and files would cross "
                       "the network readable. Connect anyway?\n%1 answered AUTH TLS with: %2")
            .arg(JoinHostPort(host, port), reply),
        {Answer::Yes, Answer::No});
    if (answer != Answer::Yes) {
        return Plain::Declined;
    }
    const QString note = trust_.acceptPlain(host, port);
    if (!note.isEmpty()) {
        view_.ShowMessage(note);
    }
    return Plain::Go;
}

}  // namespace kesto
