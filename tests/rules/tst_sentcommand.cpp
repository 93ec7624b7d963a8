// The sent commands as the connection log shows them: every line as sent, the secrets never.

#include <QtTest>

#include "rules/SentCommand.h"

// Compares each command as sent with the line LoggedCommand makes of it for the log. For PASS and
// ACCT the verb stays as typed and the rest becomes four asterisks, whatever its length; other
// commands come back unchanged.
class TestSentCommand : public QObject {
    Q_OBJECT
  private slots:
    void logged_data();
    void logged();
};

void TestSentCommand::logged_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("user") << QByteArray("USER anonymous") << QByteArray("USER anonymous");
    QTest::newRow("pass") << QByteArray("PASS s3cret") << QByteArray("PASS ****");
    // Everything after the verb is hidden, blanks included, so neither a second word nor the
    // length shows.
    QTest::newRow("pass-with-blanks") << QByteArray("PASS  two words ") << QByteArray("PASS ****");
    QTest::newRow("pass-lower-case") << QByteArray("pass s3cret") << QByteArray("pass ****");
    QTest::newRow("pass-empty") << QByteArray("PASS ") << QByteArray("PASS ****");
    // Even without an argument the asterisks appear, so the log does not tell that the secret was
    // missing.
    QTest::newRow("pass-alone") << QByteArray("PASS") << QByteArray("PASS ****");
    QTest::newRow("acct") << QByteArray("ACCT billing-42") << QByteArray("ACCT ****");
    QTest::newRow("utf8-secret") << QByteArray("PASS p\xc3\xa4ss") << QByteArray("PASS ****");
    // A name that starts like a secret's verb is no secret.
    QTest::newRow("stor-pass-file") << QByteArray("STOR PASS") << QByteArray("STOR PASS");
    QTest::newRow("passive") << QByteArray("PASV") << QByteArray("PASV");
    // The lone 0xE9 is not valid UTF-8 and must pass through as the same byte.
    QTest::newRow("retr-name-bytes")
        << QByteArray("RETR caf\xe9.txt") << QByteArray("RETR caf\xe9.txt");
}

void TestSentCommand::logged() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, logged);
    QCOMPARE(kesto::LoggedCommand(sent), logged);
}

QTEST_APPLESS_MAIN(TestSentCommand)
#include "tst_sentcommand.moc"
