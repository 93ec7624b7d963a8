/*
 * Turns permission bits, or nine letters, into the text shown for an entry. Both
 * PermissionsOfLetters overloads read the letters back into a mode through PlainMode, so plain
 * permissions from either route take their text from the one table in PlainTexts, while a mode
 * with special bits gets a new text on each call.
 */
#include "rules/EntryPermissions.h"

#include <array>

namespace kesto {

namespace {

QString MakePermissionsText(quint32 mode) {
    QString text(9, u'-');
    static constexpr char16_t kLetters[3] = {u'r', u'w', u'x'};
    for (int i = 0; i < 9; ++i) {
        // The mask moves from the highest of the nine bits to the lowest: 0644 gives "rw-r--r--".
        if (mode & (0400u >> i)) {
            text[i] = kLetters[i % 3];
        }
    }
    const auto special = [&text](int at, bool set, char16_t withX, char16_t withoutX) {
        if (set) {
            // One place shows both bits, the capital meaning no execute: 04755 gives "rwsr-xr-x",
            // 04644 gives "rwSr--r--".
            text[at] = text[at] == u'x' ? withX : withoutX;
        }
    };
    special(2, mode & 04000u, u's', u'S');
    special(5, mode & 02000u, u's', u'S');
    special(8, mode & 01000u, u't', u'T');
    return text;
}

// Every mode of the nine plain bits, made once: the entries of a listing share these texts.
const std::array<QString, 512>& PlainTexts() {
    static const std::array<QString, 512> texts = [] {
        std::array<QString, 512> all;
        for (quint32 mode = 0; mode < 512; ++mode) {
            all[mode] = MakePermissionsText(mode);
        }
        return all;
    }();
    return texts;
}

// The plain mode the letters spell, or -1 when they are not plain "rwx" and "-" in their places.
template <typename Char>
int PlainMode(const Char* letters) {
    static constexpr char kLetters[3] = {'r', 'w', 'x'};
    int mode = 0;
    for (int i = 0; i < 9; ++i) {
        const auto c = letters[i];
        if (c == Char(kLetters[i % 3])) {
            mode |= 0400 >> i;
        } else if (c != Char('-')) {
            return -1;
        }
    }
    return mode;
}

}  // namespace

QString PermissionsText(quint32 mode) {
    // Bits above these twelve are dropped, so 0100644 becomes 0644 and is found in the table.
    mode &= 07777u;
    return mode < 512 ? PlainTexts()[mode] : MakePermissionsText(mode);
}

QString PermissionsOfLetters(QStringView letters) {
    if (letters.size() != 9) {
        return {};
    }
    const int mode = PlainMode(letters.utf16());
    // Letters that are not plain, such as "rwsr-xr-x", are kept as they came.
    return mode >= 0 ? PlainTexts()[std::size_t(mode)] : letters.toString();
}

QString PermissionsOfLetters(QByteArrayView letters) {
    if (letters.size() != 9) {
        return {};
    }
    const int mode = PlainMode(letters.data());
    return mode >= 0 ? PlainTexts()[std::size_t(mode)]
                     : QString::fromLatin1(letters.data(), letters.size());
}

}  // namespace kesto
