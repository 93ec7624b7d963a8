#pragma once

// The text received on the control connection since a caller last emptied it, and the rule by
// which a reply code is recognised in it: three digits and a blank at the start of a line, so a
// code quoted inside a text never counts. The buffer keeps at most MaxBytes (the newest text), so a
// server that never ends a line cannot exhaust memory.

#include <QByteArray>
#include <QByteArrayView>

namespace kesto {

class ReplyBuffer {
  public:
    static constexpr qsizetype MaxBytes = 1024 * 1024;

    void clear();
    void append(QByteArrayView block);
    // Replaces the whole text, as the directory change does when it sends no command.
    void set(QByteArrayView text);

    const QByteArray& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }

    // Position of the code ("226 ") at a line start, or -1.
    [[nodiscard]] qsizetype findCode(QByteArrayView code) const;
    [[nodiscard]] bool hasCode(QByteArrayView code) const { return findCode(code) >= 0; }
    // True when a final reply of class 4 or 5 ("550 ", "421 ") stands at a line start.
    [[nodiscard]] bool hasFailureReply() const;
    // The line that starts with the code, without its line end; empty when there is none.
    [[nodiscard]] QByteArray lineWithCode(QByteArrayView code) const;

  private:
    QByteArray text_;
    // False once trimming cut into a line: position 0 is then no line start.
    bool startsAtLine_ = true;
};

// A final reply of class 4 or 5 at a line start ("426 Connection closed."), without its line
// end: the first or the last such line of the text, or empty when there is none.
enum class FailurePick { First, Last };
[[nodiscard]] QByteArray FailureReplyLine(QByteArrayView text,
                                          FailurePick pick = FailurePick::First);

// The same recognition on any text (used by the fuzz target and by callers that hold a copy).
[[nodiscard]] qsizetype FindReplyCode(QByteArrayView text, QByteArrayView code,
                                      bool startIsLineStart = true);

}  // namespace kesto
