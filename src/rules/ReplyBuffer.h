#pragma once

// What the control connection received since a caller last emptied it: the text as it came (for
// messages) and the complete replies read from it. A reply counts only once its last line has
// arrived whole: "226 Done\r\n", or for a multi-line reply the "226-" line, any lines, and the
// line that starts with "226 ". A code quoted inside a text, a line that belongs to another
// reply, or a reply cut after its code never counts. The text keeps at most MaxBytes (the newest
// text). A reply that grows past MaxReplyBytes without its last line is marked as overflowed, and
// an answer (everything since the buffer was emptied) that grows past MaxAnswerBytes, whatever it
// is made of, as unending, so a server that never stops talking cannot exhaust memory or hold a
// wait open for ever.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <initializer_list>

namespace kesto {

// The codes a wait accepts, at most four, as a plain value: it is made from its numbers alone
// (`{226, 250}` names no array), so a coroutine can keep it in its frame.
class ReplyCodeSet {
  public:
    ReplyCodeSet(int a, int b = 0, int c = 0, int d = 0)
        : codes_{a, b, c, d},
          count_(d != 0   ? 4
                 : c != 0 ? 3
                 : b != 0 ? 2
                          : 1) {}
    [[nodiscard]] const int* begin() const { return codes_; }
    [[nodiscard]] const int* end() const { return codes_ + count_; }

  private:
    int codes_[4];
    int count_;
};

// One complete reply: its code and its lines without line ends (the last one starts with the
// code and a blank).
struct Reply {
    int code = 0;
    QList<QByteArray> lines;

    // The final line: "215 UNIX Type: L8".
    [[nodiscard]] QByteArray lastLine() const {
        return lines.isEmpty() ? QByteArray() : lines.last();
    }
    // The text of every line after its code, joined by line feeds.
    [[nodiscard]] QByteArray text() const;
};

// Reads complete replies out of control-connection bytes as they arrive, in pieces of any size.
class ReplyParser {
  public:
    // The most one reply may hold before its last line arrives.
    static constexpr qsizetype MaxReplyBytes = 256 * 1024;

    // Appends every reply the bytes complete.
    void feed(QByteArrayView bytes, QList<Reply>& replies);
    // Forgets a reply in progress: what follows up to the next line end belongs to it and is
    // skipped, so its tail never passes for a reply of its own. A line that outgrew the bound
    // is no reply in transit but one the server never ended: what follows starts afresh.
    void reset();
    // The server closed the connection: a last line it sent without a line end counts as
    // complete, since nothing more can come to end it.
    void finish(QList<Reply>& replies);
    // A reply has grown past MaxReplyBytes without its last line.
    [[nodiscard]] bool overflowed() const { return overflowed_; }
    // Part of a line, or the first lines of a multi-line reply, have come, and not its end.
    [[nodiscard]] bool unfinished() const {
        return !line_.isEmpty() || open_.code != 0 || skipping_;
    }

  private:
    void endLine(QList<Reply>& replies);

    QByteArray line_;
    Reply open_;  // a multi-line reply whose last line has not come yet (code 0: none)
    qsizetype openBytes_ = 0;
    bool skipLine_ = false;
    bool skipping_ = false;  // bytes of the line being skipped have come
    bool overflowed_ = false;
};

class ReplyBuffer {
  public:
    static constexpr qsizetype MaxBytes = 1024 * 1024;
    // The most one answer may bring before its wait gives up: stray lines or complete replies
    // that are not the awaited one (a stream of "227 " lines) count as well. No server answers
    // one command with that much.
    static constexpr qint64 MaxAnswerBytes = 1024 * 1024;
    // Complete replies kept since the last clear; older ones go first.
    static constexpr qsizetype MaxReplies = 1024;

    void clear();
    void append(QByteArrayView block);
    // Replaces the whole content, as the directory change does when it sends no command.
    void set(QByteArrayView text);
    // The connection has closed: see ReplyParser::finish.
    void endOfStream();

    const QByteArray& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    const QList<Reply>& replies() const { return replies_; }

    // The first complete reply with the code, or null.
    [[nodiscard]] const Reply* find(int code) const;
    [[nodiscard]] bool hasCode(int code) const { return find(code) != nullptr; }
    [[nodiscard]] bool hasAny(std::initializer_list<int> codes) const;
    [[nodiscard]] bool hasAny(const ReplyCodeSet& codes) const;
    // The code of the first complete reply, 0 when none has come.
    [[nodiscard]] int firstCode() const { return replies_.isEmpty() ? 0 : replies_.first().code; }
    // True when a complete reply of class 4 or 5 has come.
    [[nodiscard]] bool hasFailureReply() const;
    // The last line of the first complete reply with the code; empty when there is none.
    [[nodiscard]] QByteArray lineWithCode(int code) const;
    // The last line of the first or the last refusal (class 4 or 5); empty when there is none.
    enum class Pick { First, Last };
    [[nodiscard]] QByteArray failureLine(Pick pick = Pick::Last) const;
    // A reply grew past its bound without its last line: the server will not end it.
    [[nodiscard]] bool overflowed() const { return parser_.overflowed(); }
    // The server will not end this answer: a reply overflowed, more than MaxAnswerBytes came
    // since the buffer was emptied, or a reply outlasted its deadline. A wait treats it as a
    // failed reply.
    [[nodiscard]] bool unending() const {
        return overflowed() || received_ > MaxAnswerBytes || overdue_;
    }
    // A reply has begun and not ended (see ReplyParser::unfinished).
    [[nodiscard]] bool unfinished() const { return parser_.unfinished(); }
    // How many replies have come whole since the last clear.
    [[nodiscard]] qint64 completed() const { return completed_; }
    // The reply that began was still unfinished at its deadline: the server will not end it.
    void markOverdue() { overdue_ = true; }
    [[nodiscard]] bool overdue() const { return overdue_; }

  private:
    QByteArray text_;
    qint64 received_ = 0;   // bytes appended since the last clear
    qint64 completed_ = 0;  // replies completed since the last clear
    bool overdue_ = false;
    QList<Reply> replies_;
    ReplyParser parser_;
};

// Position of the code ("226 ") at a line start of a text, or -1. startIsLineStart tells whether
// the text's first byte starts a line.
[[nodiscard]] qsizetype FindReplyCode(QByteArrayView text, QByteArrayView code,
                                      bool startIsLineStart = true);

// The complete replies of a whole text at once.
[[nodiscard]] QList<Reply> ParseReplies(QByteArrayView text);

// Whether the replies that came since ABOR went out end the abort. Lines of class 1 are skipped
// (a statistics line coded 150); a reply of class 2 ("226", "225") ends it, and so do two other
// final replies ("426" for the transfer, then a refusal of the ABOR), or one when the transfer's
// own final reply had come before the ABOR (transferAnswered).
[[nodiscard]] bool EndsAbort(const QList<Reply>& sinceAbort, bool transferAnswered);

}  // namespace kesto
