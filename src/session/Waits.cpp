#include "session/Waits.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "session/Session.h"

namespace kesto {

WaitResult WaitUntil(Session& session, const std::function<bool()>& done,
                     const std::function<bool()>& failed) {
    const int generation = session.SessionGeneration;
    struct Running {
        int& count;
        explicit Running(int& c) : count(c) { ++count; }
        ~Running() { --count; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(session.WaitsRunning);
    if (!session.LastActivity.isValid()) {
        session.NoteActivity();
    }
    // The wait measures silence from its own start or the last arrival, whichever is later.
    QElapsedTimer started;
    started.start();
    QTimer wake;
    wake.setSingleShot(true);
    while (true) {
        if (session.Quitting || session.SessionGeneration != generation) {
            return WaitResult::Aborted;
        }
        if (done()) {
            return WaitResult::Done;
        }
        if (failed && failed()) {
            return WaitResult::Failed;
        }
        const qint64 quiet = std::min(started.elapsed(), session.LastActivity.elapsed());
        const qint64 left = session.WaitTimeoutMs - quiet;
        if (left <= 0) {
            return WaitResult::TimedOut;
        }
        // The timer only guarantees that the wait wakes up to notice its time has run out.
        wake.start(int(std::min<qint64>(left, 24 * 3600 * 1000)) + 1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void PumpOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace kesto
