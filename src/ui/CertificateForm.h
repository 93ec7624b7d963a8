#pragma once

// The question window on a server certificate that the system does not vouch for: which server,
// the certificate's subject, issuer, validity and SHA-256 fingerprint, and why it is not trusted;
// for a server whose trusted certificate has changed, a warning above all of it. "Trust" trusts
// it (the engine remembers it), "Cancel" (also Escape and the close box) does not, and is the
// default, so a hurried Enter never trusts.

#include "core/EngineView.h"
#include "ui/TrustQuestionForm.h"

class QLabel;

namespace kesto {

class CertificateForm : public TrustQuestionForm {
    Q_OBJECT
  public:
    explicit CertificateForm(const CertificateQuestion& question, QWidget* parent = nullptr);

    QLabel* CertificateWarning = nullptr;
    QLabel* CertificateServer = nullptr;
    QLabel* CertificateSubject = nullptr;
    QLabel* CertificateIssuer = nullptr;
    QLabel* CertificateValidFrom = nullptr;
    QLabel* CertificateValidTo = nullptr;
    QLabel* CertificateFingerprint = nullptr;
    QLabel* CertificateTrustedBefore = nullptr;  // only for a changed certificate
    QLabel* CertificateReasons = nullptr;
};

}  // namespace kesto
