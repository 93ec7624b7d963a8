/*
 * Takes the data port out of a PASV or EPSV answer. Both parsers look for the line with their
 * reply code, fall back to the start of the text when there is none, and go on from the first "("
 * found there. From that point they read strictly and give nullopt at the first thing that does
 * not fit. Neither keeps state between calls.
 */
#include "rules/PassiveReply.h"

#include "rules/ReplyBuffer.h"

namespace kesto {

namespace {

constexpr int kNumbers = 6;
constexpr qsizetype kMaxPortDigits = 5;

// One number of the reply: blanks, one to three digits, blanks; 0-255.
std::optional<int> ReadReplyNumber(QByteArrayView field) {
    qsizetype i = 0;
    const qsizetype n = field.size();
    while (i < n && field.at(i) == ' ') {
        ++i;
    }
    int value = 0;
    int digits = 0;
    while (i < n && field.at(i) >= '0' && field.at(i) <= '9') {
        // Stops before a fourth digit is added, so "0021" is refused although its value would fit.
        if (++digits > 3) {
            return std::nullopt;
        }
        value = value * 10 + (field.at(i) - '0');
        ++i;
    }
    while (i < n && field.at(i) == ' ') {
        ++i;
    }
    // Anything left over after the trailing blanks fails here, as the "2" in "1 2" does.
    if (digits == 0 || i != n || value > 255) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<quint16> ParsePassiveReply(QByteArrayView replyText) {
    const qsizetype replyLine = FindReplyCode(replyText, "227 ");
    const qsizetype open = replyText.indexOf('(', replyLine < 0 ? 0 : replyLine);
    if (open < 0) {
        return std::nullopt;
    }
    const qsizetype close = replyText.indexOf(')', open + 1);
    if (close < 0) {
        return std::nullopt;
    }
    int numbers[kNumbers] = {};
    int count = 0;
    qsizetype fieldStart = open + 1;
    // Runs up to and including the ")", which ends the last field just as a comma ends the others.
    for (qsizetype i = open + 1; i <= close; ++i) {
        if (i < close && replyText.at(i) != ',') {
            continue;
        }
        // Must come before the store below: a seventh number would land outside the array.
        if (count == kNumbers) {
            return std::nullopt;
        }
        const std::optional<int> value =
            ReadReplyNumber(replyText.sliced(fieldStart, i - fieldStart));
        if (!value) {
            return std::nullopt;
        }
        numbers[count++] = *value;
        fieldStart = i + 1;
    }
    if (count != kNumbers) {
        return std::nullopt;
    }
    // "(10,0,0,5,195,80)" gives 195 * 256 + 80 = 50000. The highest result, 255 * 256 + 255, is
    // 65535 and fits a quint16.
    const int port = numbers[4] * 256 + numbers[5];
    if (port == 0) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

std::optional<quint16> ParseExtendedPassiveReply(QByteArrayView replyText) {
    const qsizetype replyLine = FindReplyCode(replyText, "229 ");
    const qsizetype open = replyText.indexOf('(', replyLine < 0 ? 0 : replyLine);
    // The length test also guarantees that the three reads from `rest` below stay inside the text.
    if (open < 0 || replyText.size() - open < 6) {  // "(|||1|" at the least, then ")"
        return std::nullopt;
    }
    const QByteArrayView rest = replyText.sliced(open + 1);
    const char d = rest.at(0);
    if (d < '!' || d > '~' || (d >= '0' && d <= '9') || rest.at(1) != d || rest.at(2) != d) {
        return std::nullopt;
    }
    qsizetype i = 3;
    quint32 port = 0;
    while (i < rest.size() && rest.at(i) >= '0' && rest.at(i) <= '9') {
        // i - 3 is the number of digits read so far, so a sixth is refused. Five digits reach
        // 99999 at most, which the range check below sorts out.
        if (i - 3 == kMaxPortDigits) {
            return std::nullopt;
        }
        port = port * 10 + quint32(rest.at(i) - '0');
        ++i;
    }
    // The length is tested before the two reads that depend on it. For "(|||6446|)" i is 7 here,
    // with the last delimiter at 7 and ")" at 8.
    if (i == 3 || i + 1 >= rest.size() || rest.at(i) != d || rest.at(i + 1) != ')' || port == 0 ||
        port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

}  // namespace kesto
