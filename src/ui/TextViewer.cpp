#include "ui/TextViewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "ui/LabelAccessibility.h"

namespace kesto {

namespace {

// Lines longer than this are broken for display: one enormous line (a binary file, a listing
// without line ends) would otherwise keep the layout busy for a long time.
constexpr qsizetype DisplayLineLimit = 4096;

// A file's bytes turned into the text shown, piece by piece as they are read: UTF-8 decoded
// across the pieces (invalid bytes become replacement characters), long lines broken, and a CR
// LF that two pieces split between them kept one line end.
class ShownText {
  public:
    // `last`: no piece follows, so nothing is held back for one.
    QString Take(QByteArrayView bytes, bool last) {
        QString text = decode_(bytes);
        if (heldCr_) {
            text.prepend(QLatin1Char('\r'));
            heldCr_ = false;
        }
        if (!last && text.endsWith(QLatin1Char('\r'))) {
            text.chop(1);
            heldCr_ = true;
        }
        QString out;
        out.reserve(text.size() + text.size() / DisplayLineLimit + 1);
        for (const QChar c : text) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                run_ = 0;
            } else if (++run_ > DisplayLineLimit) {
                out += QLatin1Char('\n');
                run_ = 1;
            }
            out += c;
        }
        return out;
    }

  private:
    QStringDecoder decode_{QStringDecoder::Utf8};
    qsizetype run_ = 0;
    bool heldCr_ = false;
};

QString CutNote(qint64 shown, qint64 size) {
    return QStringLiteral("[Only the first %1 of %2 bytes are shown.]").arg(shown).arg(size);
}

class Viewer : public QMainWindow {
  public:
    Viewer(QString fileName, const QString& caption, ViewerFollow follow, QWidget* parent);
    // Shows the window; a followed file from its end.
    void open();

  protected:
    // Ctrl+C in the find field copies the hit when nothing of the field is selected.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void toEnd();
    // The text's last line is in sight (the empty line after a last line end does not count).
    [[nodiscard]] bool endInView() const;
    // Reads the file from its start into the window.
    void load();
    // What was added to the file since the last reading.
    void readMore();
    // Adds the text at the end, leaving the user's selection and place as they were; a view
    // that stood at the end stays there.
    void append(const QString& text);
    void find(bool backward);
    void say(const QString& note);

    QString fileName_;
    const bool fromEnd_;  // a file that grows is read from its end
    bool follow_;         // and followed, until it passes the viewer's bound
    QPlainTextEdit* text_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findNote_ = nullptr;
    QTimer* poll_ = nullptr;
    ShownText shown_;
    qint64 read_ = 0;          // bytes of the file taken so far
    bool unreadable_ = false;  // the note instead of the text is shown: read it whole once it can
};

Viewer::Viewer(QString fileName, const QString& caption, ViewerFollow follow, QWidget* parent)
    : QMainWindow(parent),
      fileName_(std::move(fileName)),
      fromEnd_(follow == ViewerFollow::Growing),
      follow_(fromEnd_) {
    InstallLabelAccessibility();
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TextViewer"));
    setWindowTitle(caption);

    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);

    text_ = new QPlainTextEdit(area);
    text_->setObjectName(QStringLiteral("ViewerText"));
    text_->setAccessibleName(caption);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setUndoRedoEnabled(false);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(text_, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 4, 0);
    auto* label = new QLabel(QStringLiteral("&Find:"), area);
    findField_ = new QLineEdit(area);
    findField_->setObjectName(QStringLiteral("ViewerFind"));
    findField_->setAccessibleName(QStringLiteral("ViewerFind"));
    label->setBuddy(findField_);
    auto* next = new QPushButton(QStringLiteral("&Next"), area);
    next->setObjectName(QStringLiteral("ViewerFindNext"));
    next->setToolTip(QStringLiteral("The next hit (Enter, F3)"));
    auto* previous = new QPushButton(QStringLiteral("&Previous"), area);
    previous->setObjectName(QStringLiteral("ViewerFindPrevious"));
    previous->setToolTip(QStringLiteral("The hit before (Shift+F3)"));
    findNote_ = new QLabel(area);
    findNote_->setObjectName(QStringLiteral("ViewerFindNote"));
    findNote_->setAccessibleName(QStringLiteral("ViewerFindNote"));
    // What was typed is shown as typed, never as markup.
    findNote_->setTextFormat(Qt::PlainText);
    bar->addWidget(label);
    bar->addWidget(findField_, 2);
    bar->addWidget(next);
    bar->addWidget(previous);
    bar->addWidget(findNote_, 3);
    column->addLayout(bar);
    setCentralWidget(area);
    setFocusProxy(text_);

    findField_->installEventFilter(this);
    connect(findField_, &QLineEdit::returnPressed, this, [this] { find(false); });
    connect(findField_, &QLineEdit::textEdited, this, [this] { say(QString()); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    auto onKeys = [this](const QKeySequence& keys, auto&& act) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, act);
    };
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        findField_->setFocus(Qt::ShortcutFocusReason);
        findField_->selectAll();
    });
    onKeys(QKeySequence(Qt::Key_F3), [this] { find(false); });
    onKeys(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { find(true); });
    // A viewer is read and put away: the keys that close such windows elsewhere close it too.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        onKeys(keys, [this] { close(); });
    }

    load();
    if (follow_) {
        poll_ = new QTimer(this);
        poll_->setInterval(ViewerFollowMs);
        connect(poll_, &QTimer::timeout, this, [this] { readMore(); });
        poll_->start();
    }
}

bool Viewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
        !findField_->hasSelectedText()) {
        text_->copy();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Viewer::load() {
    shown_ = ShownText();
    read_ = 0;
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable_ = true;
        text_->setPlainText(
            QStringLiteral("[%1 cannot be read: %2]").arg(fileName_, file.errorString()));
        return;
    }
    unreadable_ = false;
    const qint64 size = file.size();
    const QByteArray bytes = file.read(ViewerByteLimit);
    read_ = bytes.size();
    const bool cut = size > read_;
    // A sequence cut at the limit is dropped.
    QString text = shown_.Take(bytes, !follow_ || cut);
    if (cut) {
        if (!text.endsWith(QLatin1Char('\n'))) {
            text += QLatin1Char('\n');
        }
        text += CutNote(read_, size);
        // Held to its bound like the file it shows: nothing more is taken.
        follow_ = false;
        if (poll_ != nullptr) {
            poll_->stop();
        }
    }
    text_->setPlainText(text);
    if (fromEnd_) {
        toEnd();
    }
}

void Viewer::toEnd() {
    // What was added last is what one reads a log for.
    text_->moveCursor(QTextCursor::End);
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

bool Viewer::endInView() const {
    QTextBlock last = text_->document()->lastBlock();
    if (last.text().isEmpty() && last.previous().isValid()) {
        last = last.previous();
    }
    const QPoint bottomLeft = text_->viewport()->rect().bottomLeft();
    return text_->cursorForPosition(bottomLeft).blockNumber() >= last.blockNumber();
}

void Viewer::open() {
    resize(640, 480);
    show();
    if (fromEnd_) {
        // Laid out now: the end is where the text stops in this window's size.
        toEnd();
    }
}

void Viewer::readMore() {
    QFile file(fileName_);
    // Gone for a moment, or not there yet: looked at again at the next turn.
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const qint64 size = file.size();
    if (unreadable_ || size < read_) {
        // Readable now, or made anew since: read from its start.
        load();
        return;
    }
    if (size == read_ || !file.seek(read_)) {
        return;
    }
    const QByteArray bytes = file.read(qMin(size - read_, ViewerByteLimit - read_));
    read_ += bytes.size();
    QString text = shown_.Take(bytes, false);
    if (size > read_ && read_ >= ViewerByteLimit) {
        if (!text.endsWith(QLatin1Char('\n'))) {
            text += QLatin1Char('\n');
        }
        text += CutNote(read_, size);
        follow_ = false;
        poll_->stop();
    }
    append(text);
}

void Viewer::append(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    QScrollBar* bar = text_->verticalScrollBar();
    const bool atEnd = endInView();
    const int place = bar->value();
    const QTextCursor mine = text_->textCursor();
    const int anchor = mine.anchor();
    const int position = mine.position();

    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);

    // A cursor at the old end would have moved on with the text, a selection grown with it.
    const QTextCursor now = text_->textCursor();
    if (now.anchor() != anchor || now.position() != position) {
        QTextCursor kept(text_->document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        text_->setTextCursor(kept);
    }
    bar->setValue(atEnd ? bar->maximum() : place);
}

void Viewer::find(bool backward) {
    const QString wanted = findField_->text();
    if (wanted.isEmpty()) {
        say(QString());
        return;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (text_->find(wanted, flags)) {
        say(QString());
        return;
    }
    // None that way from here: the rest of the text, from its other end.
    const QTextCursor before = text_->textCursor();
    QTextCursor from(text_->document());
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    text_->setTextCursor(from);
    if (text_->find(wanted, flags)) {
        say(backward ? QStringLiteral("Went on from the end.")
                     : QStringLiteral("Went on from the top."));
        return;
    }
    text_->setTextCursor(before);
    say(QStringLiteral("Not found: %1").arg(wanted));
}

void Viewer::say(const QString& note) {
    findNote_->setText(note);
    AnnounceLabelText(findNote_);
}

}  // namespace

QWidget* OpenTextViewer(const QString& fileName, QWidget* parent, const QString& title,
                        ViewerFollow follow) {
    // A main window of its own around the text, so that assistive technology hears a window by
    // its title and then the text inside it.
    auto* viewer = new Viewer(fileName, title.isEmpty() ? fileName : title, follow, parent);
    viewer->open();
    return viewer;
}

}  // namespace kesto
