#pragma once

// The question window on an SSH server's host key that no known-hosts file holds: which server
// (host and port), the key's type and its SHA-256 fingerprint as OpenSSH shows it. "Trust"
// trusts it (the engine remembers it beside the hotlist), "Cancel" does not and is the default
// (TrustQuestionForm). Nothing of the login has gone to the server while it is open.

#include <QDialog>

#include "core/EngineView.h"
#include "ui/TrustQuestionForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kesto {

class HostKeyForm : public TrustQuestionForm {
    Q_OBJECT
  public:
    explicit HostKeyForm(const HostKeyQuestion& question, QWidget* parent = nullptr);

    QLabel* HostKeyWarning = nullptr;
    QLabel* HostKeyServer = nullptr;
    QLabel* HostKeyType = nullptr;
    QLabel* HostKeyFingerprint = nullptr;
};

// The passphrase of a private key file, asked when the key needs one: OK gives it, Cancel skips
// the key. It is kept in the password store only when the user ticks the box.
class PassphraseForm : public QDialog {
    Q_OBJECT
  public:
    explicit PassphraseForm(const QString& keyFile, QWidget* parent = nullptr);

    QLineEdit* PassphraseBox = nullptr;
    QCheckBox* KeepPassphrase = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

}  // namespace kesto
