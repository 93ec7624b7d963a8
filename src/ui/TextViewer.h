#pragma once

// A read-only window showing a text file (the connection log, a fetched text). It opens without
// waiting: the caller goes on at once, and the window deletes itself when it is closed.

#include <QString>

class QWidget;

namespace kesto {

// The most the viewer loads of one file; a longer file is shown up to here with a note line.
constexpr qint64 ViewerByteLimit = 16 * 1024 * 1024;

// Opens a viewer window on the file (a name without a directory means the current directory) and
// returns it. The window is titled with what it shows (the file's name when the title is empty),
// and assistive technology announces it so; its objectName is "TextViewer", the text inside is
// "ViewerText". Escape and Ctrl+W close it. A file that cannot be read shows a note instead of
// its text.
QWidget* OpenTextViewer(const QString& fileName, QWidget* parent, const QString& title = QString());

}  // namespace kesto
