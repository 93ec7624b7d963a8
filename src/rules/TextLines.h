#pragma once

// The lines of the program's own small text files (the trusted certificates, the settings):
// each line without its end (LF or CR LF; the last one may have none), numbered from 1.

#include <QByteArrayView>
#include <utility>

namespace kesto {

template <typename Line>
void ForEachLine(QByteArrayView bytes, Line&& line) {
    int number = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            end = bytes.size();
        }
        QByteArrayView text = bytes.sliced(start, end - start);
        start = end + 1;
        if (text.endsWith('\r')) {
            text.chop(1);
        }
        std::forward<Line>(line)(++number, text);
    }
}

}  // namespace kesto
