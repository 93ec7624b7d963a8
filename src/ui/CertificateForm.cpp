/*
 * Builds the certificate question window, all of it in the constructor, from one
 * CertificateQuestion. Whether trustedBefore is empty settles the case: it picks the title, the
 * words of the warning and whether the old fingerprint gets a row. The labels returned by the
 * inherited AddWarning and AddValue are kept in the public pointers, and AddButtons comes after
 * the last of them.
 */
#include "ui/CertificateForm.h"

#include <QLabel>
#include <QLocale>

#include "rules/HostText.h"

namespace kesto {

namespace {

// An invalid QDateTime would format as an empty string and leave its row blank, so it gets words
// of its own.
QString When(const QDateTime& time) {
    if (!time.isValid()) {
        return QStringLiteral("(not given)");
    }
    return QLocale().toString(time.toLocalTime(), QLocale::LongFormat);
}

}  // namespace

// The title is chosen while the base class is being built, before the body can set `changed`, so
// the test on trustedBefore stands twice. Both must stay the same, or the title and the warning
// would contradict each other.
CertificateForm::CertificateForm(const CertificateQuestion& q, QWidget* parent)
    : TrustQuestionForm("CertificateForm",
                        q.trustedBefore.isEmpty() ? QStringLiteral("Server Certificate")
                                                  : QStringLiteral("Certificate Changed"),
                        parent) {
    const QString server = JoinHostPort(q.host, q.port);
    const bool changed = !q.trustedBefore.isEmpty();
    const QString warning =
        changed ? QStringLiteral(
                      "WARNING: the certificate of %1 is not the one you trusted for it "
                      "before. Somebody may be reading and changing what you send. "
                      "Trust the new certificate only if the server's owner told you "
                      "that it changed; otherwise choose Cancel.")
                      .arg(server)
                : QStringLiteral(
                      "KESTO cannot confirm that this is the server %1: its certificate "
                      "is not trusted. Compare the fingerprint with the one the "
                      "server's owner gives before you trust it.")
                      .arg(server);
    CertificateWarning = AddWarning("CertificateWarning", warning, changed);
    CertificateServer = AddValue(QStringLiteral("Server:"), "CertificateServer", server);
    CertificateSubject = AddValue(QStringLiteral("Subject:"), "CertificateSubject", q.subject);
    CertificateIssuer = AddValue(QStringLiteral("Issuer:"), "CertificateIssuer", q.issuer);
    CertificateValidFrom =
        AddValue(QStringLiteral("Valid from:"), "CertificateValidFrom", When(q.validFrom));
    CertificateValidTo =
        AddValue(QStringLiteral("Valid until:"), "CertificateValidTo", When(q.validTo));
    CertificateFingerprint =
        AddValue(QStringLiteral("SHA-256:"), "CertificateFingerprint", q.fingerprint, true);
    // For a certificate not seen before, CertificateTrustedBefore stays null, so code using that
    // pointer must test it first.
    if (changed) {
        CertificateTrustedBefore = AddValue(QStringLiteral("Trusted before:"),
                                            "CertificateTrustedBefore", q.trustedBefore, true);
    }
    // Each reason gets a line of its own; an empty list gives an empty value.
    CertificateReasons = AddValue(QStringLiteral("Not trusted:"), "CertificateReasons",
                                  q.reasons.join(QLatin1Char('\n')));
    AddButtons();
}

}  // namespace kesto
