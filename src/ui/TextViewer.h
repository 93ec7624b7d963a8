#pragma once

// A read-only window showing a text file (the connection log, a fetched text). It opens without
// waiting: the caller goes on at once, and the window deletes itself when it is closed.

#include <QString>

class QWidget;

namespace kesto {

// The most the viewer holds of one file; a longer file is shown up to here with a note line.
constexpr qint64 ViewerByteLimit = 16 * 1024 * 1024;

// How often a followed file is looked at for new lines.
constexpr int ViewerFollowMs = 250;

enum class ViewerFollow {
    No,       // the text as it was when the window opened, shown from its top
    Growing,  // a file that is appended to (the connection log): shown from its end, and what
              // is added while the window is open is added to the window, read from where
              // the last reading ended
};

// Opens a viewer window on the file (a name without a directory means the current directory) and
// returns it. The window is titled with what it shows (the file's name when the title is empty),
// and assistive technology announces it so; its objectName is "TextViewer", the text inside is
// "ViewerText". Escape and Ctrl+W close it. A file that cannot be read shows a note instead of
// its text.
//
// Below the text a find bar searches it: Ctrl+F goes to its field "ViewerFind", Enter and F3 find
// the next hit, Shift+F3 the one before, going on from the other end when there is none that
// way; the hit is selected, and "ViewerFindNote" says when the text is not found. Ctrl+C copies
// the selection, Ctrl+A selects all the text.
QWidget* OpenTextViewer(const QString& fileName, QWidget* parent, const QString& title = QString(),
                        ViewerFollow follow = ViewerFollow::No);

}  // namespace kesto
