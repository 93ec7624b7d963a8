#include <QtTest>

#include "rules/ReplyBuffer.h"

using kesto::EndsAbort;
using kesto::ParseReplies;
using kesto::Reply;
using kesto::ReplyBuffer;
using kesto::ReplyParser;

namespace {

// "226|Done" for every reply, joined by blanks: a compact picture of what was read.
QByteArray Picture(const QList<Reply>& replies) {
    // Lines of one multi-line reply stay joined by a line feed, so "220|hello\n 220 inside\nready"
    // is one reply and "150|Opening 226|Done" is two. No replies give an empty picture, which the
    // rows use for "nothing read yet".
    QByteArrayList parts;
    for (const Reply& r : replies) {
        parts << QByteArray::number(r.code) + '|' + r.text();
    }
    return parts.join(' ');
}

}  // namespace

class TestReplyBuffer : public QObject {
    Q_OBJECT
  private slots:
    void codeAtLineStart_data();
    void codeAtLineStart();
    void completeReplies_data();
    void completeReplies();
    void splitAnywhereReadsTheSame_data();
    void splitAnywhereReadsTheSame();
    void failureReply_data();
    void failureReply();
    void boundedKeepsNewestLines();
    void boundedWithoutLineEnd();
    void endlessReplyOverflows();
    void endlessAnswerIsUnending_data();
    void endlessAnswerIsUnending();
    void resetSkipsTheTailOfAHalfReply();
    void unfinishedReply_data();
    void unfinishedReply();
    void lineWithCode();
    void failureLine_data();
    void failureLine();
    void closeCompletesTheLastLine();
    void endsAbort_data();
    void endsAbort();
};

// Position is the byte offset of the code, or -1 if no line starts with it. The blank in "220 " is
// part of the search: it tells a final line from the continuation "220-".
void TestReplyBuffer::codeAtLineStart_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("position");
    QTest::newRow("at-start") << QByteArray("220 ready\r\n") << QByteArray("220 ") << 0;
    // "220-hello" is 9 bytes and its line end 2, so the final line starts at 11.
    QTest::newRow("after-continuation")
        << QByteArray("220-hello\r\n220 ready\r\n") << QByteArray("220 ") << 11;
    QTest::newRow("continuation-only")
        << QByteArray("220-hello\r\n220-more\r\n") << QByteArray("220 ") << -1;
    QTest::newRow("inside-text") << QByteArray("150 Opening, expect 226 later\r\n")
                                 << QByteArray("226 ") << -1;
    // The text is shorter than the code looked for, so the search must not read past its end.
    QTest::newRow("split-code-first-half") << QByteArray("22") << QByteArray("220 ") << -1;
    QTest::newRow("bare-lf") << QByteArray("x\n226 ok\n") << QByteArray("226 ") << 2;
    QTest::newRow("empty") << QByteArray() << QByteArray("226 ") << -1;
}

void TestReplyBuffer::codeAtLineStart() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, code);
    QFETCH(int, position);
    // The column holds an int, so it is converted to give both sides of the comparison the same
    // type.
    QCOMPARE(kesto::FindReplyCode(text, code), qsizetype(position));
}

// What counts as a reply: only complete last lines, multi-line replies as one.
void TestReplyBuffer::completeReplies_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("picture");
    QTest::newRow("one") << QByteArray("220 ready\r\n") << QByteArray("220|ready");
    // The code and its blank are already there, but "Entering" may be half a sentence; without a
    // line end nothing is reported.
    QTest::newRow("cut-after-code") << QByteArray("227 Entering") << QByteArray();
    QTest::newRow("cut-inside-path") << QByteArray("257 \"/pu") << QByteArray();
    QTest::newRow("cut-before-line-end") << QByteArray("215 Windows_NT") << QByteArray();
    // The inner line starts with a blank and so does not close the reply, although it contains
    // "220 ". It keeps that blank in the text, while the first and last lines lose their code.
    QTest::newRow("multi-line") << QByteArray("220-hello\r\n 220 inside\r\n220 ready\r\n")
                                << QByteArray("220|hello\n 220 inside\nready");
    QTest::newRow("multi-line-open") << QByteArray("211-Features:\r\n SIZE\r\n") << QByteArray();
    // Only the code that opened the reply can close it. "226 not the end" has the shape of a final
    // line, yet inside a 211 reply it is plain text and keeps its digits.
    QTest::newRow("other-code-inside-multi-line")
        << QByteArray("211-Features:\r\n226 not the end\r\n211 End\r\n")
        << QByteArray("211|Features:\n226 not the end\nEnd");
    QTest::newRow("two-replies") << QByteArray("150 Opening\r\n226 Done\r\n")
                                 << QByteArray("150|Opening 226|Done");
    // Three digits straight before the line end make a full reply with empty text.
    QTest::newRow("bare-code") << QByteArray("226\r\n") << QByteArray("226|");
    QTest::newRow("bare-lf") << QByteArray("x\n226 ok\n") << QByteArray("226|ok");
    // A line without a code outside a multi-line reply is passed over and does not disturb the
    // reply after it.
    QTest::newRow("stray-line") << QByteArray("hello\r\n200 ok\r\n") << QByteArray("200|ok");
    QTest::newRow("not-digits") << QByteArray("5x0 odd\r\n") << QByteArray();
}

void TestReplyBuffer::completeReplies() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, picture);
    ReplyBuffer b;
    b.append(text);
    QCOMPARE(Picture(b.replies()), picture);
    // The raw text stays as it came, including stray lines and unfinished replies that the list of
    // replies leaves out.
    QCOMPARE(b.text(), text);
}

// A server may send a reply in pieces cut anywhere, after the code too: the replies read are
// the same as from the whole text.
void TestReplyBuffer::splitAnywhereReadsTheSame_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("passive") << QByteArray("227 Entering Passive Mode (127,0,0,1,4,1).\r\n");
    QTest::newRow("path") << QByteArray("257 \"/pub/files\" is the current directory\r\n");
    QTest::newRow("system") << QByteArray("215 Windows_NT\r\n");
    QTest::newRow("multi-line") << QByteArray(
        "230-Welcome\r\n230-to the server\r\n230 Logged in.\r\n");
    QTest::newRow("transfer") << QByteArray(
        "150 Opening BINARY mode\r\n226 Transfer complete.\r\n");
}

void TestReplyBuffer::splitAnywhereReadsTheSame() {
    QFETCH(QByteArray, text);
    const QByteArray whole = Picture(kesto::ParseReplies(text));
    // Without this check a parser that reads nothing would pass, since two empty pictures are
    // equal.
    QVERIFY(!whole.isEmpty());
    // Both pieces are non-empty at every cut, and the cuts include those within the three digits
    // and between the carriage return and the line feed.
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
        ReplyBuffer b;
        b.append(text.left(cut));
        b.append(text.mid(cut));
        QCOMPARE(Picture(b.replies()), whole);
    }
}

void TestReplyBuffer::failureReply_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("failed");
    QTest::newRow("550") << QByteArray("550 No such file\r\n") << true;
    // A continuation line does not count as a failure, even with a failure code; the next row adds
    // the final line and the answer changes.
    QTest::newRow("421-continuation") << QByteArray("421-going down\r\n") << false;
    QTest::newRow("421-final") << QByteArray("421-going\r\n421 down\r\n") << true;
    QTest::newRow("success") << QByteArray("200 ok\r\n") << false;
    QTest::newRow("code-in-text") << QByteArray("200 error 550 inside\r\n") << false;
    QTest::newRow("not-digits") << QByteArray("5x0 odd\r\n") << false;
    QTest::newRow("cut-after-code") << QByteArray("550 No su") << false;
}

void TestReplyBuffer::failureReply() {
    QFETCH(QByteArray, text);
    QFETCH(bool, failed);
    ReplyBuffer b;
    b.append(text);
    QCOMPARE(b.hasFailureReply(), failed);
}

void TestReplyBuffer::boundedKeepsNewestLines() {
    ReplyBuffer b;
    // 999 letters and a line feed make 1000 bytes, so the loop feeds 3,000,000 bytes in whole
    // lines.
    const QByteArray line = QByteArray(999, 'x') + "\n";
    for (int i = 0; i < 3000; ++i) {
        b.append(line);
    }
    b.append("226 done\r\n");
    QVERIFY(b.text().size() <= ReplyBuffer::MaxBytes);
    // "226 done" and its line end are 10 bytes. Finding the code exactly 10 bytes before the end
    // shows that trimming took old text and left the newest line whole.
    QCOMPARE(kesto::FindReplyCode(b.text(), "226 "), b.text().size() - 10);
    QVERIFY(b.hasCode(226));
}

void TestReplyBuffer::boundedWithoutLineEnd() {
    // A huge line without a line end must not let text cut out of its middle count as a code.
    ReplyBuffer b;
    QByteArray junk(3 * ReplyBuffer::MaxBytes, 'y');
    // Trimming keeps the last MaxBytes bytes, so this is the index where the kept text will begin.
    // Placing "226 " there makes a false code the first thing in the buffer.
    const qsizetype cutAt = junk.size() - ReplyBuffer::MaxBytes;
    junk.replace(cutAt, 4, "226 ");
    b.append(junk);
    QCOMPARE(b.text().size(), ReplyBuffer::MaxBytes);
    // Searching the kept text alone would find the code at position 0, so the buffer has to know
    // that its text starts in the middle of a line.
    QVERIFY(!b.hasCode(226));
    // The first line end closes the junk line; only what follows stands at a real line start.
    b.append("\r\n226 ok\r\n");
    QVERIFY(b.hasCode(226));
}

void TestReplyBuffer::endlessReplyOverflows() {
    // A multi-line reply that never ends is marked, so a wait on it can give up.
    ReplyBuffer b;
    // The dash opens a reply that only a line starting with "211 " would close, and the lines fed
    // below never contain one.
    b.append("211-Features:\r\n");
    const QByteArray line = QByteArray(1000, 'f') + "\r\n";
    while (!b.overflowed() && b.text().size() < 4 * ReplyParser::MaxReplyBytes) {
        b.append(line);
    }
    QVERIFY(b.overflowed());
    // The overlong reply is not handed out as if it were complete; the mark is the only sign of
    // it.
    QVERIFY(b.replies().isEmpty());
    b.clear();
    QVERIFY(!b.overflowed());
}

// An answer can be unending in two ways: one reply grows too large, or many small pieces add up
// past MaxAnswerBytes. The last column tells which of the two a row provokes.
void TestReplyBuffer::endlessAnswerIsUnending_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<bool>("oneReplyOverflows");
    QTest::newRow("continuation-lines")
        << QByteArray("220-Welcome\r\n") << QByteArray("220-and more welcome\r\n") << true;
    QTest::newRow("line-without-end") << QByteArray("150 ") << QByteArray(1000, 'x') << true;
    // No reply grows here, yet the wait for "226 " would never see a silence.
    QTest::newRow("stray-lines") << QByteArray("150 Opening.\r\n")
                                 << QByteArray("the data is on its way\r\n") << false;
    // Each 227 reply is complete and short, so only the sum of all bytes can end the wait.
    QTest::newRow("complete-replies-not-awaited")
        << QByteArray("150 Opening.\r\n")
        << QByteArray("227 Entering Passive Mode (127,0,0,1,4,1).\r\n") << false;
}

void TestReplyBuffer::endlessAnswerIsUnending() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, unit);
    QFETCH(bool, oneReplyOverflows);
    ReplyBuffer b;
    b.append(first);
    // Bytes are counted here because the buffer's own text is trimmed and cannot tell how much has
    // passed through.
    qint64 fed = first.size();
    // The factor of 4 ends the loop if the mark never comes, and the check below then fails
    // instead of hanging.
    while (!b.unending() && fed < 4 * ReplyBuffer::MaxAnswerBytes) {
        b.append(unit);
        fed += unit.size();
    }
    QVERIFY(b.unending());
    QCOMPARE(b.overflowed(), oneReplyOverflows);
    // It holds as soon as the bound is passed, not later.
    QVERIFY(fed <= ReplyBuffer::MaxAnswerBytes + unit.size());
    // When no single reply overflows, the mark must not come before the bound either. A single
    // overlong reply may set it earlier.
    QVERIFY(oneReplyOverflows || fed > ReplyBuffer::MaxAnswerBytes);
    // The next command's answer starts afresh (after the tail of a line cut in two).
    b.clear();
    QVERIFY(!b.unending());
    // In the row without line ends the buffer was emptied in mid-line, so this line end finishes
    // the old line. In the other rows it is just an empty line.
    b.append("\r\n200 ok\r\n");
    QVERIFY(!b.unending());
    QVERIFY(b.hasCode(200));
}

void TestReplyBuffer::resetSkipsTheTailOfAHalfReply() {
    // The half of a reply that was under way when the buffer was emptied never passes for a
    // reply of its own: "550 No such file" cut as "55" + "0 No such file".
    ReplyBuffer b;
    // The first reply is complete, and "55" is left as the start of an unfinished line when the
    // buffer is emptied.
    b.append("226 Done\r\n55");
    b.clear();
    b.append("0 No such file\r\n200 ok\r\n");
    QCOMPARE(Picture(b.replies()), QByteArray("200|ok"));
}

// Whether a reply has begun and not ended: what its deadline runs for. A stray line that ended
// is none; the tail of a line cut in two, skipped after a new command, is.
void TestReplyBuffer::unfinishedReply_data() {
    QTest::addColumn<QByteArray>("before");  // received, then the buffer emptied (empty: none)
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<qint64>("completed");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << false << qint64(0);
    QTest::newRow("whole-reply") << QByteArray() << QByteArray("200 ok\r\n") << false << qint64(1);
    QTest::newRow("cut-after-code")
        << QByteArray() << QByteArray("227 Entering") << true << qint64(0);
    QTest::newRow("continuation-lines")
        << QByteArray() << QByteArray("200-one\r\n200-two\r\n") << true << qint64(0);
    QTest::newRow("multi-line-ended")
        << QByteArray() << QByteArray("200-one\r\n200 two\r\n") << false << qint64(1);
    QTest::newRow("reply-then-half")
        << QByteArray() << QByteArray("150 Opening\r\n22") << true << qint64(1);
    QTest::newRow("stray-line") << QByteArray() << QByteArray("hello\r\n") << false << qint64(0);
    QTest::newRow("emptied-after-half") << QByteArray("22") << QByteArray() << false << qint64(0);
    QTest::newRow("tail-being-skipped")
        << QByteArray("22") << QByteArray("6 Done") << true << qint64(0);
    QTest::newRow("tail-skipped") << QByteArray("22") << QByteArray("6 Done\r\n200 ok\r\n") << false
                                  << qint64(1);
}

void TestReplyBuffer::unfinishedReply() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, text);
    QFETCH(bool, unfinished);
    QFETCH(qint64, completed);
    ReplyBuffer b;
    if (!before.isEmpty()) {
        b.append(before);
        b.clear();
    }
    b.append(text);
    QCOMPARE(b.unfinished(), unfinished);
    QCOMPARE(b.completed(), completed);
    // A reply past its deadline counts as one the server will not end, until the next command.
    QVERIFY(!b.unending());
    b.markOverdue();
    QVERIFY(b.unending());
    b.clear();
    QVERIFY(!b.unending());
}

void TestReplyBuffer::lineWithCode() {
    ReplyBuffer b;
    b.append("230 in\r\n215 UNIX Type: L8\r\n");
    // The line comes back with its code but without its line end. A code that was not received
    // gives an empty result, and firstCode takes the earliest reply, here 230.
    QCOMPARE(b.lineWithCode(215), QByteArray("215 UNIX Type: L8"));
    QCOMPARE(b.lineWithCode(257), QByteArray());
    QCOMPARE(b.firstCode(), 230);
}

void TestReplyBuffer::failureLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("none") << QByteArray("150 Opening\r\n226 Done\r\n") << QByteArray()
                          << QByteArray();
    QTest::newRow("one") << QByteArray("150 Opening\r\n426 Connection closed.\r\n")
                         << QByteArray("426 Connection closed.")
                         << QByteArray("426 Connection closed.");
    // Two failures in one answer are the case where the picks differ: First gives the 451 line and
    // Last the 552 line.
    QTest::newRow("two") << QByteArray("451 late\r\n552 Quota\r\n") << QByteArray("451 late")
                         << QByteArray("552 Quota");
    QTest::newRow("continuation-not-final")
        << QByteArray("550-more\r\n") << QByteArray() << QByteArray();
    QTest::newRow("code-inside-text")
        << QByteArray("200 said 550 here\r\n") << QByteArray() << QByteArray();
    // Until the line ends (or the connection closes, below) more of it may come.
    QTest::newRow("no-line-end") << QByteArray("530 Login incorrect.") << QByteArray()
                                 << QByteArray();
}

void TestReplyBuffer::failureLine() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    ReplyBuffer b;
    b.append(text);
    QCOMPARE(b.failureLine(ReplyBuffer::Pick::First), first);
    QCOMPARE(b.failureLine(ReplyBuffer::Pick::Last), last);
}

void TestReplyBuffer::closeCompletesTheLastLine() {
    // A server that closes right after a last line without its line end has said all it will.
    ReplyBuffer b;
    b.append("530 Login incorrect.");
    QVERIFY(!b.hasCode(530));
    b.endOfStream();
    QCOMPARE(b.failureLine(), QByteArray("530 Login incorrect."));
    // A second end of stream must not complete the same line again, so there is still one reply.
    b.endOfStream();
    QCOMPARE(b.replies().size(), 1);
}

// What servers answer to ABOR once the client has closed the data connection, and what ends the
// wait for it.
void TestReplyBuffer::endsAbort_data() {
    QTest::addColumn<QByteArray>("text");  // what came since ABOR went out
    QTest::addColumn<bool>("transferAnswered");
    QTest::addColumn<bool>("ends");
    QTest::newRow("proftpd-226-alone") << QByteArray("226 Abort successful\r\n") << false << true;
    QTest::newRow("vsftpd-426-225")
        << QByteArray("426 Failure writing network stream.\r\n225 No transfer to ABOR.\r\n")
        << false << true;
    QTest::newRow("pyftpdlib-426-226")
        << QByteArray("426 Transfer aborted via ABOR.\r\n226 ABOR command successful.\r\n") << false
        << true;
    QTest::newRow("pure-ftpd-150-226")
        << QByteArray(
               "150 0.001 seconds (measured here), 3280.90 Mbytes per second\r\n"
               "226 Since you see this ABOR must've succeeded\r\n")
        << false << true;
    QTest::newRow("426-then-refusal")
        << QByteArray("426 Transfer aborted.\r\n500 Unknown command.\r\n") << false << true;
    QTest::newRow("transfer-done-then-225")
        << QByteArray("225 No transfer to ABOR.\r\n") << true << true;
    QTest::newRow("transfer-done-then-refusal")
        << QByteArray("502 ABOR not implemented.\r\n") << true << true;
    // Not yet: more is owed.
    QTest::newRow("426-alone") << QByteArray("426 Transfer aborted.\r\n") << false << false;
    QTest::newRow("150-alone") << QByteArray("150 0.001 seconds (measured here)\r\n") << false
                               << false;
    QTest::newRow("nothing") << QByteArray() << true << false;
}

void TestReplyBuffer::endsAbort() {
    QFETCH(QByteArray, text);
    QFETCH(bool, transferAnswered);
    QFETCH(bool, ends);
    QCOMPARE(EndsAbort(ParseReplies(text), transferAnswered), ends);
}

// The tests need no event loop, so this main creates no application object. The moc file is
// included because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestReplyBuffer)
#include "tst_replybuffer.moc"
