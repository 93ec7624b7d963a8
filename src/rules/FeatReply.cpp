#include "rules/FeatReply.h"

#include "rules/ReplyBuffer.h"

namespace kesto {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView Trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (IsBlank(text.front()) || text.front() == '\r')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.chop(1);
    }
    return text;
}

bool SameWord(QByteArrayView a, QByteArrayView b) {
    return QByteArray(a.data(), a.size()).compare(b, Qt::CaseInsensitive) == 0;
}

// The words of a feature's parameters: blanks, ";" and "," separate them.
bool HasWord(QByteArrayView parameters, QByteArrayView word) {
    qsizetype start = 0;
    // The index runs one past the end so that the last word is closed too. In " TLS;SSL" the ";"
    // at index 4 closes "TLS"; the empty stretches between separators are skipped.
    for (qsizetype i = 0; i <= parameters.size(); ++i) {
        const bool end = i == parameters.size();
        if (end || IsBlank(parameters.at(i)) || parameters.at(i) == ';' ||
            parameters.at(i) == ',') {
            if (i > start && SameWord(parameters.sliced(start, i - start), word)) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

void Note(QByteArrayView line, ServerFeatures& f) {
    qsizetype nameEnd = 0;
    while (nameEnd < line.size() && !IsBlank(line.at(nameEnd))) {
        ++nameEnd;
    }
    const QByteArrayView name = line.first(nameEnd);
    const QByteArrayView parameters = line.sliced(nameEnd);
    if (SameWord(name, "SIZE")) {
        f.size = true;
    } else if (SameWord(name, "MDTM")) {
        f.mdtm = true;
    } else if (SameWord(name, "REST")) {
        // Once set, the flag stays set: a later REST line with other parameters does not clear it.
        f.restStream = f.restStream || HasWord(parameters, "STREAM");
    } else if (SameWord(name, "MLST")) {
        f.mlst = true;
    } else if (SameWord(name, "EPSV")) {
        f.epsv = true;
    } else if (SameWord(name, "UTF8")) {
        f.utf8 = true;
    } else if (SameWord(name, "AUTH")) {
        f.authTls = f.authTls || HasWord(parameters, "TLS");
    }
}

}  // namespace

ServerFeatures ParseFeatReply(QByteArrayView replyText) {
    ServerFeatures features;
    const qsizetype first = FindReplyCode(replyText, "211-");
    if (first < 0) {
        return features;
    }
    const qsizetype firstEnd = replyText.indexOf('\n', first);
    if (firstEnd < 0) {
        return features;
    }
    // The end line is looked for from the first line on, so a text after it is not read.
    const qsizetype last = FindReplyCode(replyText.sliced(firstEnd + 1), "211 ");
    if (last < 0) {
        return features;
    }
    // The end line's position counts from the start of this slice, so it is also the body's
    // length; 0 gives an empty body with `listed` still true.
    const QByteArrayView body = replyText.sliced(firstEnd + 1, last);
    ServerFeatures found;
    found.listed = true;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0) {
            end = body.size();
        }
        QByteArrayView line = Trimmed(body.sliced(start, end - start));
        // Trimmed a second time because blanks may follow the code, as in "211- SIZE".
        if (line.startsWith("211-")) {
            line = Trimmed(line.sliced(4));
        }
        if (!line.isEmpty()) {
            found.lines.append(QByteArray(line.data(), line.size()));
            Note(line, found);
        }
        start = end + 1;
    }
    return found;
}

}  // namespace kesto
