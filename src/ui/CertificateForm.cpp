#include "ui/CertificateForm.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "rules/HostText.h"
#include "ui/LabelAccessibility.h"

namespace kesto {

namespace {

QString When(const QDateTime& time) {
    if (!time.isValid()) {
        return QStringLiteral("(not given)");
    }
    return QLocale().toString(time.toLocalTime(), QLocale::LongFormat);
}

}  // namespace

CertificateForm::CertificateForm(const CertificateQuestion& q, QWidget* parent) : QDialog(parent) {
    InstallLabelAccessibility();
    const QString server = JoinHostPort(q.host, q.port);
    const bool changed = !q.trustedBefore.isEmpty();
    setObjectName(QStringLiteral("CertificateForm"));
    // A window is announced by its title.
    setWindowTitle(changed ? QStringLiteral("Certificate Changed")
                           : QStringLiteral("Server Certificate"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* layout = new QVBoxLayout(this);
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
    CertificateWarning = ServerValueLabel(this, "CertificateWarning", warning);
    if (changed) {
        QFont bold = CertificateWarning->font();
        bold.setBold(true);
        CertificateWarning->setFont(bold);
    }
    layout->addWidget(CertificateWarning);

    auto* form = new QFormLayout;
    auto addRow = [this, form](const QString& caption, QLabel* value) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(value);
        form->addRow(label, value);
    };
    CertificateServer = ServerValueLabel(this, "CertificateServer", server);
    addRow(QStringLiteral("Server:"), CertificateServer);
    CertificateSubject = ServerValueLabel(this, "CertificateSubject", q.subject);
    addRow(QStringLiteral("Subject:"), CertificateSubject);
    CertificateIssuer = ServerValueLabel(this, "CertificateIssuer", q.issuer);
    addRow(QStringLiteral("Issuer:"), CertificateIssuer);
    CertificateValidFrom = ServerValueLabel(this, "CertificateValidFrom", When(q.validFrom));
    addRow(QStringLiteral("Valid from:"), CertificateValidFrom);
    CertificateValidTo = ServerValueLabel(this, "CertificateValidTo", When(q.validTo));
    addRow(QStringLiteral("Valid until:"), CertificateValidTo);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    CertificateFingerprint = ServerValueLabel(this, "CertificateFingerprint", q.fingerprint);
    CertificateFingerprint->setFont(fixed);
    addRow(QStringLiteral("SHA-256:"), CertificateFingerprint);
    if (changed) {
        CertificateTrustedBefore =
            ServerValueLabel(this, "CertificateTrustedBefore", q.trustedBefore);
        CertificateTrustedBefore->setFont(fixed);
        addRow(QStringLiteral("Trusted before:"), CertificateTrustedBefore);
    }
    CertificateReasons =
        ServerValueLabel(this, "CertificateReasons", q.reasons.join(QLatin1Char('\n')));
    addRow(QStringLiteral("Not trusted:"), CertificateReasons);
    layout->addLayout(form);
    // Extra height goes below the fields, not between the wrapped lines.
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    TrustButton = buttons->addButton(QStringLiteral("Trust"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    TrustButton->setObjectName(QStringLiteral("TrustButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // A push button is announced by its caption.
    TrustButton->setAccessibleName(TrustButton->text());
    CancelButton->setAccessibleName(CancelButton->text());
    TrustButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    CancelButton->setFocus(Qt::OtherFocusReason);
    setMinimumWidth(520);
    // The wrapped lines take the height they need at that width.
    resize(520, heightForWidth(520));
}

}  // namespace kesto
