/*
 * Converts remote names between server bytes and text, writes raw bytes readably and checks names.
 * Decoding goes by the bytes alone: well-formed UTF-8 is read as such, and other input as Latin-1,
 * where each byte is one character, so decoding has no failure case. The encoding found is
 * returned with the text, because EncodeRemoteName needs it to arrive at the server's bytes again.
 * A RemoteName is built from both forms, bytes and text.
 */
#include "rules/RemoteName.h"

#include <QList>
#include <algorithm>

namespace kesto {

namespace {

// Decodes well-formed UTF-8 into `out` (when given); false at the first ill-formed sequence.
// The table of well-formed byte sequences is that of RFC 3629: the second byte's range depends
// on the first so that overlong forms, surrogates and code points above U+10FFFF are refused.
bool DecodeUtf8(QByteArrayView bytes, QString* out) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b0 = static_cast<unsigned char>(bytes.at(i));
        if (b0 < 0x80) {
            if (out) {
                out->append(QChar(char16_t(b0)));
            }
            ++i;
            continue;
        }
        int length = 0;
        // The usual range of a continuation byte; the cases below narrow it for the second byte
        // only.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t code = 0;
        // C0 and C1 could only begin overlong forms, so the range starts at C2. They end in the
        // last branch, as do stray continuation bytes and those above F4.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            code = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            code = b0 & 0x0F;
            // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F
            // would give a surrogate.
            low = b0 == 0xE0 ? 0xA0 : 0x80;
            high = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            code = b0 & 0x07;
            // After F0, a second byte below 90 would be overlong; after F4, one above 8F would
            // pass U+10FFFF.
            low = b0 == 0xF0 ? 0x90 : 0x80;
            high = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut off at the end is refused before the loop below could read past the view.
        if (n - i < length) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const unsigned char b = static_cast<unsigned char>(bytes.at(i + k));
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 41 =
            // 233, U+00E9.
            code = (code << 6) | (b & 0x3F);
        }
        if (out) {
            if (code >= 0x10000) {
                out->append(QChar(QChar::highSurrogate(code)));
                out->append(QChar(QChar::lowSurrogate(code)));
            } else {
                out->append(QChar(char16_t(code)));
            }
        }
        i += length;
    }
    return true;
}

bool IsAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool IsValidUtf8(QByteArrayView bytes) {
    return IsAscii(bytes) || DecodeUtf8(bytes, nullptr);
}

DecodedName DecodeRemoteName(QByteArrayView bytes) {
    // Most names are plain ASCII: one copy, no decoding.
    if (IsAscii(bytes)) {
        return {QString::fromLatin1(bytes.data(), bytes.size()), NameEncoding::Utf8};
    }
    if (!DecodeUtf8(bytes, nullptr)) {
        // A lone E9 byte, for example, becomes U+00E9, and encoding it as Latin-1 gives E9 again.
        return {QString::fromLatin1(bytes.data(), bytes.size()), NameEncoding::Latin1};
    }
    // Qt's decoder drops a byte order mark at the start; such a name is decoded here.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        return {QString::fromUtf8(bytes.data(), bytes.size()), NameEncoding::Utf8};
    }
    DecodedName name;
    name.text.reserve(bytes.size());
    // The result needs no check, as the same bytes passed above. On ill-formed input the text
    // decoded so far would stay in the string.
    DecodeUtf8(bytes, &name.text);
    return name;
}

QByteArray EncodeRemoteName(const QString& text, NameEncoding encoding) {
    if (encoding == NameEncoding::Utf8) {
        return text.toUtf8();
    }
    QByteArray out;
    out.reserve(text.size());
    // Going by code points makes a surrogate pair one "?" instead of two.
    for (const uint c : text.toUcs4()) {
        out.append(c <= 0xFF ? char(c) : '?');
    }
    return out;
}

RemoteName RemoteName::FromServer(QByteArray bytes) {
    // The text must be decoded before the next line moves the bytes away.
    QString text = DecodeRemoteName(bytes).text;
    return RemoteName(std::move(bytes), std::move(text));
}

RemoteName RemoteName::FromText(const QString& text) {
    return RemoteName(text.toUtf8(), text);
}

QString EscapedBytes(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Doubling the backslash keeps a name that really holds the text "\x41" apart from an
        // escaped byte.
        if (b == '\\') {
            out += QStringLiteral("\\\\");
        } else if (b >= 0x20 && b < 0x7F) {
            out += QChar(char16_t(b));
        } else {
            // Only the digits are padded and raised to upper case, so byte 0A is written "\x0A"
            // with a small x.
            out += QStringLiteral("\\x") +
                   QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

QString RemoteNameProblem(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("the name is empty.");
    }
    // Only these two exact names are refused; "..." and ".profile" pass.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("\".\" and \"..\" name folders that are there already.");
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127) {
            return QStringLiteral("it holds a line break, NUL or another control character.");
        }
        if (u == u'/') {
            return QStringLiteral("it holds a slash.");
        }
    }
    // An empty text means that no problem was found.
    return QString();
}

}  // namespace kesto
