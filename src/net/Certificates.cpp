/*
 * Turns what a TLS handshake showed into the text of a question, and settles whether a connection
 * may go on. Both checks look in the trust store first and ask only when it does not decide. A yes
 * is written back under host and port, so a later check can go without the question. A note from
 * the store is shown but does not change the answer.
 */
#include "net/Certificates.h"

#include <QCryptographicHash>

#include "core/Questions.h"
#include "core/Waits.h"
#include "rules/HostText.h"
#include "rules/TrustFormat.h"
#include "sites/TrustStore.h"

namespace kesto {

namespace {

// "CN=ftp.example.org, O=Example": the name's parts in the certificate's own order.
QString DistinguishedName(const QSslCertificate& certificate, bool issuer) {
    QStringList parts;
    const QList<QByteArray> keys =
        issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& key : keys) {
        // One key can have several values, such as two OU entries; each becomes its own KEY=value
        // part.
        const QStringList values =
            issuer ? certificate.issuerInfo(key) : certificate.subjectInfo(key);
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
        // Several certificates of one chain can fail with the same text, which is listed once.
        if (!q.reasons.contains(reason)) {
            q.reasons << reason;
        }
    }
    // Accept gets this far only when the digests differ, so a remembered one here means the
    // certificate has changed.
    if (!trustedBefore.isEmpty()) {
        q.trustedBefore = FormatFingerprint(trustedBefore);
        q.reasons << QStringLiteral(
            "It is not the certificate you trusted for this server before.");
    }
    return q;
}

CertificateCheck::CertificateCheck(WaitRules& rules, TrustStore& trust, EngineView& view)
    : s_(rules), trust_(trust), view_(view) {}

// The parameters are taken by value because the coroutine may be suspended at the question after
// the caller's own objects are gone.
QCoro::Task<bool> CertificateCheck::Accept(QString host, quint16 port, TlsState tls,
                                           std::function<void()> asking) {
    if (tls.certificate.isNull()) {
        co_return false;  // nothing to judge, nothing to remember
    }
    // This comes before the store is read: an error-free certificate passes even if another is
    // remembered, and that entry stays as it was.
    if (tls.errors.isEmpty()) {
        co_return true;
    }
    const QByteArray digest = CertificateDigest(tls.certificate);
    const std::optional<QByteArray> remembered = trust_.fingerprint(host, port);
    if (remembered && *remembered == digest) {
        co_return true;
    }
    if (asking) {
        asking();
    }
    const bool trusted = co_await AskTrustCertificate(
        s_, view_, QuestionFor(host, port, tls, remembered.value_or(QByteArray())));
    if (!trusted) {
        co_return false;
    }
    const QString note = trust_.trust(host, port, digest);
    if (!note.isEmpty()) {
        view_.ShowMessage(note);
    }
    co_return true;
}

QCoro::Task<CertificateCheck::Plain> CertificateCheck::AcceptPlain(QString host, quint16 port,
                                                                   QString reply) {
    // Tested before the plain choice, so a remembered certificate wins even where plain FTP was
    // accepted earlier.
    if (trust_.fingerprint(host, port)) {
        co_return Plain::Refused;
    }
    if (trust_.plainAccepted(host, port)) {
        co_return Plain::Go;
    }
    // Both texts go in with one arg call, so a "%1" inside the server's reply is not replaced.
    const QString question =
        QStringLiteral(
            "This server offers no encryption: your password and files would cross "
            "the network readable. Connect anyway?\n%1 answered AUTH TLS with: %2")
            .arg(JoinHostPort(host, port), reply);
    const QList<Answer> answers{Answer::Yes, Answer::No};
    const Answer answer = co_await AskChoice(s_, view_, question, answers);
    // Nothing is stored for a refusal, so the next attempt asks again.
    if (answer != Answer::Yes) {
        co_return Plain::Declined;
    }
    const QString note = trust_.acceptPlain(host, port);
    if (!note.isEmpty()) {
        view_.ShowMessage(note);
    }
    co_return Plain::Go;
}

}  // namespace kesto
