#pragma once

// FTPLOG.TMP: a "Started " line, every block received on the control connection exactly as it
// arrived (each followed by CR LF), and a "Closed " line. Nothing that is sent is ever written.
// The log is created anew at start-up and never written through a link someone put in its place.

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace kesto {

class ConnectionLog {
  public:
    explicit ConnectionLog(QString fileName);

    // Creates the log anew (discarding an earlier run's, never through a link) and writes the
    // start line.
    [[nodiscard]] bool Open();
    // One block plus CR LF. After Close the log is reopened for appending (a plain file of its
    // own only: a link or a pipe put there meanwhile is not written to).
    void LogLine(QByteArrayView text);
    // The closing line with the long date.
    void WriteClosingLine();
    void Close();
    const QString& fileName() const { return name_; }

  private:
    void write(QByteArrayView text);
    QString name_;
    QFile file_;
};

}  // namespace kesto
