#pragma once

// The permissions an entry shows ("rwxr-xr-x"): from a mode's bits (numeric modes in listings,
// MLSD's UNIX.mode, SFTP's attributes) or from the letters of a long listing's permissions word.
// A listing of a million entries holds a few distinct values: those of plain modes are one shared
// text each, so an entry costs no text of its own.

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace kesto {

// "rwxr-xr-x" from the permission bits of a mode (set-id and sticky bits shown as "s", "S", "t",
// "T" where "x" or "-" would stand); the type bits above 07777 are ignored.
[[nodiscard]] QString PermissionsText(quint32 mode);

// The nine letters after the kind of a permissions word, as the listing writes them ("rwxr-sr-x",
// or any other letters): the same text as PermissionsText gives where a mode reads so. Letters
// that are not nine long give an empty text.
[[nodiscard]] QString PermissionsOfLetters(QStringView letters);
[[nodiscard]] QString PermissionsOfLetters(QByteArrayView letters);

}  // namespace kesto
