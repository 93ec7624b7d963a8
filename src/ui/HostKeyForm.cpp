/*
 * Builds two windows: the question on an unknown host key, and the prompt for a key file's
 * passphrase. The first only fills the frame it inherits from TrustQuestionForm; the second lays
 * out its own controls on a plain QDialog. PassphraseForm neither checks nor stores what is typed:
 * it closes as accepted or rejected, and the text and the tick stay in its controls.
 */
#include "ui/HostKeyForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "rules/HostText.h"
#include "ui/LabelAccessibility.h"

namespace kesto {

namespace {

// The role decides which signal of the box a click raises: AcceptRole gives accepted, RejectRole
// gives rejected. The box owns the button, so the returned pointer must not be deleted by the
// caller.
QPushButton* Button(QDialogButtonBox* box, const QString& caption,
                    QDialogButtonBox::ButtonRole role, const char* name) {
    QPushButton* button = box->addButton(caption, role);
    button->setObjectName(QLatin1String(name));
    // A push button is announced by its caption.
    button->setAccessibleName(caption);
    return button;
}

}  // namespace

// The server text is made once, so the warning and the Server row name the same host and port.
HostKeyForm::HostKeyForm(const HostKeyQuestion& q, QWidget* parent)
    : TrustQuestionForm("HostKeyForm", QStringLiteral("Unknown Host Key"), parent) {
    const QString server = JoinHostPort(q.host, q.port);
    HostKeyWarning = AddWarning("HostKeyWarning",
                                QStringLiteral("KESTO has never seen the host key of %1, so it "
                                               "cannot confirm that this is that server. Compare "
                                               "the fingerprint with the one the server's owner "
                                               "gives before you trust it.")
                                    .arg(server),
                                false);
    HostKeyServer = AddValue(QStringLiteral("Server:"), "HostKeyServer", server);
    HostKeyType = AddValue(QStringLiteral("Key type:"), "HostKeyType", q.keyType);
    HostKeyFingerprint =
        AddValue(QStringLiteral("Fingerprint:"), "HostKeyFingerprint", q.fingerprint, true);
    AddButtons();
}

PassphraseForm::PassphraseForm(const QString& keyFile, QWidget* parent) : QDialog(parent) {
    InstallLabelAccessibility();
    setObjectName(QStringLiteral("PassphraseForm"));
    setWindowTitle(QStringLiteral("Key Passphrase"));
    // Reads the title back, so it has to follow setWindowTitle; before it, the name would be
    // empty.
    setAccessibleName(windowTitle());
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ServerValueLabel(
        this, "PassphraseKey", QStringLiteral("The key %1 needs its passphrase.").arg(keyFile)));
    PassphraseBox = new QLineEdit(this);
    PassphraseBox->setObjectName(QStringLiteral("PassphraseBox"));
    PassphraseBox->setAccessibleName(QStringLiteral("PassphraseBox"));
    // Masks only the display: text() still returns what was typed.
    PassphraseBox->setEchoMode(QLineEdit::Password);
    layout->addWidget(PassphraseBox);
    // Starts unticked, so the passphrase is marked for keeping only by the user's own choice.
    KeepPassphrase = new QCheckBox(QStringLiteral("Keep it in the password store"), this);
    KeepPassphrase->setObjectName(QStringLiteral("KeepPassphrase"));
    KeepPassphrase->setAccessibleName(QStringLiteral("KeepPassphrase"));
    layout->addWidget(KeepPassphrase);
    auto* buttons = new QDialogButtonBox(this);
    OkButton = Button(buttons, QStringLiteral("OK"), QDialogButtonBox::AcceptRole, "OkButton");
    CancelButton =
        Button(buttons, QStringLiteral("Cancel"), QDialogButtonBox::RejectRole, "CancelButton");
    // Enter in the passphrase field presses OK, even when the field is empty, so an accepted
    // window can hold an empty passphrase.
    OkButton->setDefault(true);
    // The button box only emits signals; without these two connections OK and Cancel would leave
    // the window open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The window is not shown yet; Qt remembers this choice and gives the field the focus once the
    // window is active, so typing can start at once.
    PassphraseBox->setFocus(Qt::OtherFocusReason);
}

}  // namespace kesto
