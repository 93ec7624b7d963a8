#pragma once

// The program's settings file, kesto.ini: UTF-8 text, one setting a line, grouped in sections.
//
//     # KESTO settings
//     [Window]
//     Size=900x600
//     LastLocalFolder=/home/anna/Downloads
//
// A line "[Section]" starts a section; the keys after it are named "Section/Key". A line
// "Key=Value" sets a key; blanks around the key and around the value do not count. Blank lines
// and lines starting with "#" or ";" are skipped. Within a value a backslash starts an escape:
// "\\" a backslash, "\n" a line feed, "\r" a carriage return, "\t" a tab, "\s" a blank (for a
// value that begins or ends with one) and "\xHH" any other character below U+0020 or U+007F.
// Lines end with LF or CR LF. A later line for the same key replaces an earlier one.
//
// Section and key names hold no "[", "]", "=", "/", "#" or ";" at their start, and no control
// character; they are compared exactly.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

namespace kesto {

struct SettingsProblem {
    int line = 0;  // from 1; 0 for the file as a whole
    QString reason;
};

struct SettingsParseResult {
    QMap<QString, QString> values;  // "Section/Key" (or "Key" before any section) to value
    // Lines that are no setting, section, comment or blank line; they are left out of `values`.
    QList<SettingsProblem> problems;
};

[[nodiscard]] SettingsParseResult ParseSettings(QByteArrayView bytes);

// Whether the name can stand as a section or a key ("Window", "Size", "Recent1.Host").
[[nodiscard]] bool IsSettingsName(const QString& name);

// The file's bytes: a comment line, the keys without a section, then each section in order of
// its name with its keys in order, each line ending in LF. Keys whose names cannot be written
// (IsSettingsName fails for a part) are left out.
[[nodiscard]] QByteArray FormatSettings(const QMap<QString, QString>& values);

}  // namespace kesto
