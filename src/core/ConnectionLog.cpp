#include "core/ConnectionLog.h"

#include <QDateTime>
#include <QLocale>

#include "core/WorkFile.h"

namespace kesto {

namespace {
// Kept free below the bound for the limit note and the closing line (a long date is far
// shorter), so both are always written whole.
constexpr qint64 kReserve = 512;
}  // namespace

QString BoundText(qint64 bytes) {
    constexpr qint64 kibibyte = 1024;
    constexpr qint64 mebibyte = 1024 * kibibyte;
    if (bytes > 0 && bytes % mebibyte == 0) {
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    }
    if (bytes > 0 && bytes % kibibyte == 0) {
        return QStringLiteral("%1 KiB").arg(bytes / kibibyte);
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

ConnectionLog::ConnectionLog(QString fileName, qint64 maxBytes)
    : name_(std::move(fileName)), maxBytes_(maxBytes) {}

bool ConnectionLog::Open() {
    size_ = 0;
    cut_ = false;
    failed_ = false;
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
    if (cut_) {
        return;
    }
    if (size_ + text.size() + 2 > maxBytes_ - kReserve) {
        cut_ = true;
        write(name_.toUtf8() + " has reached its limit of " + BoundText(maxBytes_).toUtf8() +
              "; nothing more is written to it in this run.");
        return;
    }
    write(text);
}

void ConnectionLog::WriteClosingLine() {
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat);
    write(QByteArray("Closed ") + date.toUtf8());
}

void ConnectionLog::Close() {
    file_.close();
}

bool ConnectionLog::write(QByteArrayView text) {
    if (failed_) {
        return false;
    }
    if (!file_.isOpen()) {
        // After the log was closed for viewing, logging goes on at its end. A failure here
        // never stops the program; the line is simply lost.
        if (!AppendToWorkFile(file_, name_)) {
            return false;
        }
        size_ = file_.size();
    }
    if (size_ + text.size() + 2 > maxBytes_) {
        return false;  // only a log that grew meanwhile by other hands gets here
    }
    QByteArray line;
    line.reserve(text.size() + 2);
    line.append(text.data(), text.size());
    line.append("\r\n", 2);
    qint64 written = 0;
    const QString why = WriteThrough(file_, line, written);
    size_ += written;
    if (!why.isEmpty()) {
        // A full disk: the next line would fail the same way.
        failed_ = true;
        WriteFailed.Failed(name_, why,
                           QStringLiteral("The connection log stops here; KESTO goes on without "
                                          "it."));
        return false;
    }
    return true;
}

}  // namespace kesto
