/*
 * Carries a signal out of its handler into the Qt event loop: the handler writes one byte to a
 * process-wide socket pair, and a notifier on the other end has readSignal emit received for it.
 * Slots therefore run outside the handler.
 */
#include "app/SignalExit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace kesto {

namespace {

// One pair for the process: a signal handler may touch nothing but this.
int g_pair[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnSignal(int signal) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(signal);
    (void)!::write(g_pair[0], &n, 1);
    errno = saved;
}

}  // namespace

SignalExit::SignalExit(QObject* parent) : QObject(parent) {
    // The pair outlives the object, so a later SignalExit reuses it.
    if (g_pair[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        g_pair[0] = g_pair[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pair[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignal(); });
    installed_ = true;
    for (const int s : kSignals) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // sigaction stands before the &&, so one failure does not keep the remaining signals from
        // being set.
        installed_ = ::sigaction(s, &action, nullptr) == 0 && installed_;
    }
}

SignalExit::~SignalExit() {
    for (const int s : kSignals) {
        ::signal(s, SIG_DFL);
    }
    notifier_.reset();
}

QString SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            return QStringLiteral("signal %1").arg(signal);
    }
}

void SignalExit::readSignal() {
    unsigned char n = 0;
    // The socket is non-blocking, so the loop ends once it is empty instead of stalling the event
    // loop.
    while (::read(g_pair[1], &n, 1) == 1) {
        emit received(int(n));
    }
}

}  // namespace kesto
