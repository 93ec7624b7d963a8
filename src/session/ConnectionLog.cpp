#include "session/ConnectionLog.h"

#include <QDateTime>
#include <QLocale>

#include "session/WorkFile.h"

namespace kesto {

ConnectionLog::ConnectionLog(QString fileName) : name_(std::move(fileName)) {}

bool ConnectionLog::Open() {
    if (!CreateWorkFile(file_, name_)) {
        return false;
    }
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // The system's general date-time form: the short date, a blank, the long time.
    const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          locale.toString(now.time(), QLocale::LongFormat);
    write(QByteArray("Started ") + stamp.toUtf8());
    return true;
}

void ConnectionLog::LogLine(QByteArrayView text) {
    write(text);
}

void ConnectionLog::WriteClosingLine() {
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat);
    write(QByteArray("Closed ") + date.toUtf8());
}

void ConnectionLog::Close() {
    file_.close();
}

void ConnectionLog::write(QByteArrayView text) {
    if (!file_.isOpen()) {
        // After the log was closed for viewing, logging goes on at its end. A failure here
        // never stops the program; the line is simply lost.
        if (!AppendToWorkFile(file_, name_)) {
            return;
        }
    }
    QByteArray line;
    line.reserve(text.size() + 2);
    line.append(text.data(), text.size());
    line.append("\r\n", 2);
    file_.write(line);
    file_.flush();
}

}  // namespace kesto
