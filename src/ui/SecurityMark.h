#pragma once

// The mark beside RemoteHostName that tells how the session is protected: a closed padlock for
// a session inside TLS, an open red one for a plain session, nothing without a session. Its
// tooltip and its accessible description say it in words (the TLS version, the cipher and the
// server certificate's fingerprint, or why the session is plain), so a screen reader hears what
// the eye sees.

#include <QWidget>

#include "core/EngineView.h"

namespace kesto {

class SecurityMark : public QWidget {
    Q_OBJECT
  public:
    explicit SecurityMark(QWidget* parent = nullptr);

    void Show(const ConnectionSecurity& security);
    [[nodiscard]] ConnectionSecurity::State state() const { return state_; }
    // What the mark says in words (its tooltip and accessible description).
    [[nodiscard]] QString words() const { return words_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ConnectionSecurity::State state_ = ConnectionSecurity::None;
    QString words_;
};

}  // namespace kesto
