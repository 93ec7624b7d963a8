#pragma once

// FTPCOMM.TMP: every byte received on the control connection since the last command was sent,
// unchanged. Emptied for each command (made anew when anything else stands under its name),
// never written through a link, and bounded: the bytes past the bound are not kept, and the log
// says so, once for each command whose trace reached it.

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include "core/WorkFile.h"

namespace kesto {

class ConnectionLog;

class ByteTrace {
  public:
    // The bound of one command's trace in bytes: as much as the reply buffer keeps, far more
    // than any server answers to one command.
    static constexpr qint64 MaxBytes = 1024 * 1024;

    ByteTrace(QString fileName, ConnectionLog& log, qint64 maxBytes = MaxBytes);

    // Makes the trace anew and empty. When it cannot be made the session goes on untraced (the
    // trace is a diagnostic aid) until the next Recreate.
    void Recreate();
    // Appends the bytes up to the bound; the first bytes past it write one line into the log.
    void Write(QByteArrayView bytes);
    void Close();

    const QString& fileName() const { return name_; }
    // Another bound from now on (tests use small ones).
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }

    // Told once in the run when a write fails (a full disk, an I/O error); the trace of that
    // command takes nothing more.
    WriteFailureReport WriteFailed;

  private:
    QString name_;
    ConnectionLog& log_;
    QFile file_;
    qint64 maxBytes_;
    qint64 size_ = 0;
    bool cut_ = false;
};

}  // namespace kesto
