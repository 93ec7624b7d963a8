#pragma once

// FTPLOG.TMP: a "Started " line, every block received on the control connection exactly as it
// arrived and every command line sent (each followed by CR LF), and a "Closed " line. A secret
// sent (the password of PASS, ACCT's account) never reaches it: the control connection writes
// asterisks in its place.
// The log is created anew at start-up and never written through a link someone put in its place.
//
// The log has a bound, so a server that never stops talking cannot fill the disk: the block that
// would pass it is replaced by one line saying the log stops there, and the closing line still
// fits after that line.

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include "core/WorkFile.h"

namespace kesto {

class ConnectionLog {
  public:
    // The log's bound in bytes, the start line, the limit note and the closing line included.
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024;

    explicit ConnectionLog(QString fileName, qint64 maxBytes = MaxBytes);

    // Creates the log anew (discarding an earlier run's, never through a link) and writes the
    // start line.
    [[nodiscard]] bool Open();
    // One block plus CR LF, while the log is below its bound. After Close the log is reopened
    // for appending (a plain file of its own only: a link or a pipe put there meanwhile is not
    // written to).
    void LogLine(QByteArrayView text);
    // The closing line with the long date.
    void WriteClosingLine();
    void Close();
    const QString& fileName() const { return name_; }
    // True once the log has stopped at its bound.
    [[nodiscard]] bool reachedBound() const { return cut_; }
    // Another bound from now on (tests use small ones).
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }

    // Told once in the run when a write fails (a full disk, an I/O error); the log takes nothing
    // more then, until it is made anew.
    WriteFailureReport WriteFailed;

  private:
    bool write(QByteArrayView text);
    QString name_;
    QFile file_;
    qint64 maxBytes_;
    qint64 size_ = 0;
    bool cut_ = false;
    bool failed_ = false;  // a write failed: nothing more is written
};

// "16 MiB" for whole mebibytes, "64 KiB" for whole kibibytes, otherwise the bytes: how a bound
// is named in the notes.
[[nodiscard]] QString BoundText(qint64 bytes);

}  // namespace kesto
