#include "ui/TextViewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringDecoder>

namespace kesto {

namespace {

// Lines longer than this are broken for display: one enormous line (a binary file, a listing
// without line ends) would otherwise keep the layout busy for a long time.
constexpr qsizetype DisplayLineLimit = 4096;

QString BreakLongLines(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / DisplayLineLimit + 1);
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            run = 0;
        } else if (++run > DisplayLineLimit) {
            out += QLatin1Char('\n');
            run = 1;
        }
        out += c;
    }
    return out;
}

QString LoadText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("[%1 cannot be read: %2]").arg(fileName, file.errorString());
    }
    const qint64 size = file.size();
    const QByteArray bytes = file.read(ViewerByteLimit);
    // Invalid bytes become replacement characters; a sequence cut at the limit is dropped.
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (size > bytes.size()) {
        if (!text.endsWith(QLatin1Char('\n'))) {
            text += QLatin1Char('\n');
        }
        text += QStringLiteral("[Only the first %1 of %2 bytes are shown.]")
                    .arg(bytes.size())
                    .arg(size);
    }
    return BreakLongLines(text);
}

}  // namespace

QWidget* OpenTextViewer(const QString& fileName, QWidget* parent, const QString& title) {
    const QString caption = title.isEmpty() ? fileName : title;
    // A main window of its own around the text, so that assistive technology hears a window by
    // its title and then the text inside it.
    auto* viewer = new QMainWindow(parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setObjectName(QStringLiteral("TextViewer"));
    viewer->setWindowTitle(caption);

    auto* text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("ViewerText"));
    text->setAccessibleName(caption);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setUndoRedoEnabled(false);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(LoadText(fileName));
    viewer->setCentralWidget(text);
    viewer->setFocusProxy(text);

    // A viewer is read and put away: the keys that close such windows elsewhere close it too.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QShortcut(keys, viewer);
        QObject::connect(close, &QShortcut::activated, viewer, &QWidget::close);
    }

    viewer->resize(640, 480);
    viewer->show();
    return viewer;
}

}  // namespace kesto
