#pragma once

// Helpers shared by the tests: a fresh working directory per test case, paths of the repository's
// test servers, and free loopback ports.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace kesto::test {

// How long a test waits for something that must happen (a command the server must get, a file
// the folder watch must show, a process that must end). The wait ends as soon as it happens, so
// only a fault runs it out; a busy machine with two cores and a sanitizer build may take seconds
// where a quiet one takes milliseconds.
inline constexpr int kEventWaitMs = 60000;

// Runs an operation of the engine (a coroutine) to its end: the events run meanwhile in a nested
// event loop, which only tests may run. Running() tells whether the operation is still under way:
// the loop may deliver an event or two after its end before Run returns, and a timer of the test
// that looks at the operation while it runs (a sampler, a probe) looks no more then.
[[nodiscard]] bool Running();
namespace detail {
int& RunDepth();
template <typename T>
QCoro::Task<T> Counted(QCoro::Task<T> task) {
    struct Depth {
        Depth() { ++RunDepth(); }
        ~Depth() { --RunDepth(); }
    };
    const Depth depth;
    co_return co_await task;
}
}  // namespace detail
template <typename T>
T Run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(detail::Counted(std::move(task)));
}
inline void Run(QCoro::Task<>&& task) {
    QCoro::waitFor(detail::Counted(std::move(task)));
}

// Makes a new temporary directory the process's current directory for the lifetime of the
// returned object, and returns to the previous one afterwards.
class ScopedWorkDir {
  public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    QString previous_;
};

// The folder holding the scripted server and the server launchers.
QString ServersDir();
QString SourceDir();

// Reads a whole file; empty when it does not exist.
QByteArray ReadAll(const QString& path);
// Every byte of every file below the folder, hidden ones included (to look for a secret).
QByteArray AllFileBytes(const QString& folder);
// One character by its code point (QString::fromUcs4 would drop a byte order mark).
QString CodePoint(char32_t c);

// The first line of each message: the words the original program shows, without the reason that
// follows below them.
QStringList FirstLines(const QStringList& messages);

// True when the message is the expected text, where a name in braces ("{port}", "{p1}") stands
// for a number the server or the system chose.
bool MessageMatches(const QString& shown, const QString& expected);

// The SHA-256 of a whole file in hex; empty when it cannot be read.
QByteArray Sha256(const QString& path);

}  // namespace kesto::test
