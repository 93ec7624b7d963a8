#include <QtTest>

#include "session/ReplyBuffer.h"

using kesto::ReplyBuffer;

class TestReplyBuffer : public QObject {
    Q_OBJECT
  private slots:
    void codeAtLineStart_data();
    void codeAtLineStart();
    void failureReply_data();
    void failureReply();
    void boundedKeepsNewestLines();
    void boundedWithoutLineEnd();
    void lineWithCode();
    void failureLine_data();
    void failureLine();
};

void TestReplyBuffer::codeAtLineStart_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("position");
    QTest::newRow("at-start") << QByteArray("220 ready\r\n") << QByteArray("220 ") << 0;
    QTest::newRow("after-continuation")
        << QByteArray("220-hello\r\n220 ready\r\n") << QByteArray("220 ") << 11;
    QTest::newRow("continuation-only")
        << QByteArray("220-hello\r\n220-more\r\n") << QByteArray("220 ") << -1;
    QTest::newRow("inside-text") << QByteArray("150 Opening, expect 226 later\r\n")
                                 << QByteArray("226 ") << -1;
    QTest::newRow("split-code-first-half") << QByteArray("22") << QByteArray("220 ") << -1;
    QTest::newRow("bare-lf") << QByteArray("x\n226 ok\n") << QByteArray("226 ") << 2;
    QTest::newRow("empty") << QByteArray() << QByteArray("226 ") << -1;
}

void TestReplyBuffer::codeAtLineStart() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, code);
    QFETCH(int, position);
    ReplyBuffer b;
    b.append(text);
    QCOMPARE(b.findCode(code), qsizetype(position));
}

void TestReplyBuffer::failureReply_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("failed");
    QTest::newRow("550") << QByteArray("550 No such file\r\n") << true;
    QTest::newRow("421-continuation") << QByteArray("421-going down\r\n") << false;
    QTest::newRow("421-final") << QByteArray("421-going\r\n421 down\r\n") << true;
    QTest::newRow("success") << QByteArray("200 ok\r\n") << false;
    QTest::newRow("code-in-text") << QByteArray("200 error 550 inside\r\n") << false;
    QTest::newRow("not-digits") << QByteArray("5x0 odd\r\n") << false;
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
    const QByteArray line = QByteArray(999, 'x') + "\n";
    for (int i = 0; i < 3000; ++i) {
        b.append(line);
    }
    b.append("226 done\r\n");
    QVERIFY(b.text().size() <= ReplyBuffer::MaxBytes);
    QCOMPARE(b.findCode("226 "), b.text().size() - 10);
}

void TestReplyBuffer::boundedWithoutLineEnd() {
    // A huge line without a line end must not let text cut out of its middle count as a code.
    ReplyBuffer b;
    QByteArray junk(3 * ReplyBuffer::MaxBytes, 'y');
    const qsizetype cutAt = junk.size() - ReplyBuffer::MaxBytes;
    junk.replace(cutAt, 4, "226 ");
    b.append(junk);
    QCOMPARE(b.text().size(), ReplyBuffer::MaxBytes);
    QVERIFY(!b.hasCode("226 "));
    b.append("\r\n226 ok\r\n");
    QVERIFY(b.hasCode("226 "));
}

void TestReplyBuffer::lineWithCode() {
    ReplyBuffer b;
    b.append("230 in\r\n215 UNIX Type: L8\r\n");
    QCOMPARE(b.lineWithCode("215 "), QByteArray("215 UNIX Type: L8"));
    QCOMPARE(b.lineWithCode("257 "), QByteArray());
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
    QTest::newRow("two") << QByteArray("451 late\r\n552 Quota\r\n") << QByteArray("451 late")
                         << QByteArray("552 Quota");
    QTest::newRow("continuation-not-final")
        << QByteArray("550-more\r\n") << QByteArray() << QByteArray();
    QTest::newRow("code-inside-text")
        << QByteArray("200 said 550 here\r\n") << QByteArray() << QByteArray();
    QTest::newRow("no-line-end") << QByteArray("530 Login incorrect.")
                                 << QByteArray("530 Login incorrect.")
                                 << QByteArray("530 Login incorrect.");
}

void TestReplyBuffer::failureLine() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QCOMPARE(kesto::FailureReplyLine(text), first);
    QCOMPARE(kesto::FailureReplyLine(text, kesto::FailurePick::Last), last);
}

QTEST_APPLESS_MAIN(TestReplyBuffer)
#include "tst_replybuffer.moc"
