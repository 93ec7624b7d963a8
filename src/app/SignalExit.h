#pragma once

// SIGTERM, SIGINT and SIGHUP end the program through its event loop, as the close box does: the
// handler only writes the signal's number into a socket pair, and the loop reads it and runs the
// ordinary way out, which resets an open upload instead of letting the system close it as if it
// were complete.

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace kesto {

class SignalExit : public QObject {
    Q_OBJECT
  public:
    explicit SignalExit(QObject* parent = nullptr);
    ~SignalExit() override;

    // False when the socket pair or a handler could not be set up (the signals then keep
    // their default action).
    [[nodiscard]] bool installed() const { return installed_; }

  signals:
    void received(int signal);

  private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

// "SIGTERM", "SIGINT", "SIGHUP"; the number for another.
[[nodiscard]] QString SignalName(int signal);

}  // namespace kesto
