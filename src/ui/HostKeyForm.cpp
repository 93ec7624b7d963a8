#include "ui/HostKeyForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "rules/HostText.h"
#include "ui/LabelAccessibility.h"

namespace kesto {

namespace {

QPushButton* Button(QDialogButtonBox* box, const QString& caption,
                    QDialogButtonBox::ButtonRole role, const char* name) {
    QPushButton* button = box->addButton(caption, role);
    button->setObjectName(QLatin1String(name));
    // A push button is announced by its caption.
    button->setAccessibleName(caption);
    return button;
}

}  // namespace

HostKeyForm::HostKeyForm(const HostKeyQuestion& q, QWidget* parent) : QDialog(parent) {
    InstallLabelAccessibility();
    const QString server = JoinHostPort(q.host, q.port);
    setObjectName(QStringLiteral("HostKeyForm"));
    // A window is announced by its title.
    setWindowTitle(QStringLiteral("Unknown Host Key"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    HostKeyWarning =
        ServerValueLabel(this, "HostKeyWarning",
                         QStringLiteral("KESTO has never seen the host key of %1, so it cannot "
                                        "confirm that this is that server. Compare the "
                                        "fingerprint with the one the server's owner gives "
                                        "before you trust it.")
                             .arg(server));
    layout->addWidget(HostKeyWarning);
    auto* form = new QFormLayout;
    auto addRow = [this, form](const QString& caption, QLabel* value) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(value);
        form->addRow(label, value);
    };
    HostKeyServer = ServerValueLabel(this, "HostKeyServer", server);
    addRow(QStringLiteral("Server:"), HostKeyServer);
    HostKeyType = ServerValueLabel(this, "HostKeyType", q.keyType);
    addRow(QStringLiteral("Key type:"), HostKeyType);
    HostKeyFingerprint = ServerValueLabel(this, "HostKeyFingerprint", q.fingerprint);
    HostKeyFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    addRow(QStringLiteral("Fingerprint:"), HostKeyFingerprint);
    layout->addLayout(form);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    TrustButton =
        Button(buttons, QStringLiteral("Trust"), QDialogButtonBox::AcceptRole, "TrustButton");
    CancelButton =
        Button(buttons, QStringLiteral("Cancel"), QDialogButtonBox::RejectRole, "CancelButton");
    TrustButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    CancelButton->setFocus(Qt::OtherFocusReason);
    setMinimumWidth(520);
    resize(520, heightForWidth(520));
}

PassphraseForm::PassphraseForm(const QString& keyFile, QWidget* parent) : QDialog(parent) {
    InstallLabelAccessibility();
    setObjectName(QStringLiteral("PassphraseForm"));
    setWindowTitle(QStringLiteral("Key Passphrase"));
    setAccessibleName(windowTitle());
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ServerValueLabel(
        this, "PassphraseKey", QStringLiteral("The key %1 needs its passphrase.").arg(keyFile)));
    PassphraseBox = new QLineEdit(this);
    PassphraseBox->setObjectName(QStringLiteral("PassphraseBox"));
    PassphraseBox->setAccessibleName(QStringLiteral("PassphraseBox"));
    PassphraseBox->setEchoMode(QLineEdit::Password);
    layout->addWidget(PassphraseBox);
    KeepPassphrase = new QCheckBox(QStringLiteral("Keep it in the password store"), this);
    KeepPassphrase->setObjectName(QStringLiteral("KeepPassphrase"));
    KeepPassphrase->setAccessibleName(QStringLiteral("KeepPassphrase"));
    layout->addWidget(KeepPassphrase);
    auto* buttons = new QDialogButtonBox(this);
    OkButton = Button(buttons, QStringLiteral("OK"), QDialogButtonBox::AcceptRole, "OkButton");
    CancelButton =
        Button(buttons, QStringLiteral("Cancel"), QDialogButtonBox::RejectRole, "CancelButton");
    OkButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    PassphraseBox->setFocus(Qt::OtherFocusReason);
}

}  // namespace kesto
