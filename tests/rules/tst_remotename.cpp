// Names as servers write them, read for display and sent back byte for byte; and names the user
// types for the server (New Folder, Rename): one entry of the current remote folder, carrying no
// second command.

#include <QtTest>

#include "rules/RemoteName.h"

using kesto::DecodedName;
using kesto::DecodeRemoteName;
using kesto::EncodeRemoteName;
using kesto::IsValidUtf8;
using kesto::NameEncoding;
using kesto::RemoteNameProblem;

// Feeds tables of names through the encode, decode and check functions of the rules library and
// compares every result exactly. The main path is a round trip: DecodeRemoteName turns bytes into
// text plus an encoding, and both must go into EncodeRemoteName to get the same bytes back. Typed
// names are tested one way only, since Latin-1 may lose characters. The enum is declared as a
// metatype because Qt Test stores the table cells as variants.
Q_DECLARE_METATYPE(kesto::NameEncoding)

class TestRemoteName : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs slots by name: decode_data() fills the table, then decode() runs once per row.
    // Renaming one of a pair without the other leaves QFETCH without data.
    void decode_data();
    void decode();
    void encodeTyped_data();
    void encodeTyped();
    void names_data();
    void names();
};

// Utf8 rows hold well-formed sequences up to the limits of the standard. Latin1 rows are malformed
// as UTF-8, and their expected text has one character per byte, with the byte's own value.
void TestRemoteName::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<NameEncoding>("encoding");
    QTest::addColumn<QString>("text");
    const auto Utf8 = NameEncoding::Utf8;
    const auto Latin1 = NameEncoding::Latin1;

    // No bytes at all count as valid UTF-8. A null QString compares equal to an empty one.
    QTest::newRow("empty") << QByteArray() << Utf8 << QString();
    QTest::newRow("ascii") << QByteArray("report.txt") << Utf8 << QStringLiteral("report.txt");
    QTest::newRow("utf8-accent") << QByteArray("caf\xc3\xa9") << Utf8 << QStringLiteral("café");
    QTest::newRow("utf8-cjk") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac.txt") << Utf8
                              << QStringLiteral("日本.txt");
    // One code point above U+FFFF, so the QString holds it as two QChars.
    QTest::newRow("utf8-four-bytes")
        << QByteArray("\xf0\x9f\x98\x80") << Utf8 << QString::fromUcs4(U"\U0001F600", 1);
    // The upper limit: 0xF4 0x8F 0xBF 0xBF gives U+10FFFF. The row "above-10ffff" is one code
    // point further and must fall back.
    QTest::newRow("utf8-highest") << QByteArray("\xf4\x8f\xbf\xbf") << Utf8
                                  << QString::fromUcs4(U"\U0010FFFF", 1);
    // U+D7FF is the last code point before the surrogates; the row "surrogate" holds the next one,
    // U+D800.
    QTest::newRow("utf8-last-before-surrogates")
        << QByteArray("\xed\x9f\xbf") << Utf8 << QString(QChar(0xD7FF));
    // A decoder that swallowed the mark would send back one byte instead of four. The literal is
    // split because "a" would otherwise be read as another hex digit of \xbf.
    QTest::newRow("utf8-byte-order-mark-kept") << QByteArray(
                                                      "\xef\xbb\xbf"
                                                      "a")
                                               << Utf8 << QString(QChar(0xFEFF)) + u'a';
    QTest::newRow("utf8-byte-order-mark-inside-kept")
        << QByteArray("\xc3\xa9\xef\xbb\xbf") << Utf8 << QStringLiteral("é") + QChar(0xFEFF);
    // The explicit length 3 is needed, as a plain C string would end at the NUL.
    QTest::newRow("nul-kept") << QByteArray("a\0b", 3) << Utf8
                              << QString::fromUtf16(u"a\u0000b", 3);

    QTest::newRow("latin1-accent") << QByteArray("caf\xe9") << Latin1 << QStringLiteral("café");
    QTest::newRow("latin1-umlauts") << QByteArray(
                                           "Gr\xfc\xdf"
                                           "e.txt")
                                    << Latin1 << QStringLiteral("Grüße.txt");
    // In Windows-1252 these bytes are curly quotes; here they stay the control characters U+0093
    // and U+0094, so each byte keeps its value.
    QTest::newRow("cp1252-quotes-as-latin1")
        << QByteArray("\x93x\x94") << Latin1 << QString(QChar(0x93)) + u'x' + QChar(0x94);
    // One bad byte makes the whole name Latin-1: its valid UTF-8 part must not be half decoded.
    QTest::newRow("utf8-and-latin1-mixed")
        << QByteArray("\xc3\xa9-\xe9") << Latin1 << QStringLiteral("Ã©-é");
    // Decoded loosely, 0xC0 0xAF would give 0x2F, a slash that the bytes never spelled as one. The
    // shortest-form rule of UTF-8 forbids it.
    QTest::newRow("overlong-slash")
        << QByteArray("\xc0\xaf") << Latin1 << QString(QChar(0xC0)) + QChar(0xAF);
    QTest::newRow("overlong-three-bytes")
        << QByteArray("\xe0\x80\xaf") << Latin1 << QString(QChar(0xE0)) + QChar(0x80) + QChar(0xAF);
    // These four bytes would give U+FFFF, which fits in three, so the form is overlong although
    // the value is in range.
    QTest::newRow("overlong-four-bytes")
        << QByteArray("\xf0\x8f\xbf\xbf") << Latin1
        << QString(QChar(0xF0)) + QChar(0x8F) + QChar(0xBF) + QChar(0xBF);
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << Latin1
                               << QString(QChar(0xED)) + QChar(0xA0) + QChar(0x80);
    // Works out to U+110000, the first value past the Unicode range.
    QTest::newRow("above-10ffff") << QByteArray("\xf4\x90\x80\x80") << Latin1
                                  << QString(QChar(0xF4)) + QChar(0x90) + QChar(0x80) + QChar(0x80);
    QTest::newRow("cut-short") << QByteArray("ab\xc3") << Latin1
                               << QStringLiteral("ab") + QChar(0xC3);
    QTest::newRow("cut-short-four")
        << QByteArray("\xf0\x9f\x98") << Latin1 << QString(QChar(0xF0)) + QChar(0x9F) + QChar(0x98);
    QTest::newRow("lone-continuation")
        << QByteArray("\x80x") << Latin1 << QString(QChar(0x80)) + u'x';
    QTest::newRow("byte-f5") << QByteArray("\xf5\x80\x80\x80") << Latin1
                             << QString(QChar(0xF5)) + QChar(0x80) + QChar(0x80) + QChar(0x80);
    QTest::newRow("byte-ff") << QByteArray("\xff") << Latin1 << QString(QChar(0xFF));
    // 0xC3 asks for a continuation byte and "(" is none; it must survive as a character of its
    // own.
    QTest::newRow("lead-then-ascii")
        << QByteArray("\xc3(") << Latin1 << QString(QChar(0xC3)) + u'(';
    QByteArray every(256, '\0');
    QString everyText(256, QChar());
    for (int b = 0; b < 256; ++b) {
        // Where char is signed, 200 is stored as -56. The text is therefore built from the int,
        // giving U+00C8 and no sign-extended value.
        every[b] = char(b);
        everyText[b] = QChar(char16_t(b));
    }
    // Not UTF-8, because 0x80 follows the ASCII byte 0x7F without a lead byte. The round trip then
    // covers all 256 byte values.
    QTest::newRow("every-byte") << every << Latin1 << everyText;
}

// Decoded for display, and encoded again byte for byte, so the name can be sent back.
void TestRemoteName::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(NameEncoding, encoding);
    const DecodedName name = DecodeRemoteName(bytes);
    QCOMPARE(name.encoding, encoding);
    QTEST(name.text, "text");
    // The validity check and the chosen encoding must agree: Latin-1 is picked exactly when the
    // bytes are not valid UTF-8.
    QCOMPARE(IsValidUtf8(bytes), encoding == NameEncoding::Utf8);
    QCOMPARE(EncodeRemoteName(name.text, name.encoding), bytes);
}

void TestRemoteName::encodeTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<NameEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf8") << QStringLiteral("Grüße 日本") << NameEncoding::Utf8
                          << QByteArray(
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e \xe6\x97\xa5\xe6\x9c\xac");
    QTest::newRow("latin1") << QStringLiteral("Grüße") << NameEncoding::Latin1
                            << QByteArray(
                                   "Gr\xfc\xdf"
                                   "e");
    // A character outside Latin-1 becomes "?", so this text cannot be regained from its bytes.
    QTest::newRow("latin1-cannot-hold")
        << QStringLiteral("a日b") << NameEncoding::Latin1 << QByteArray("a?b");
    QTest::newRow("latin1-pair-is-one-char")
        << QString::fromUcs4(U"x\U0001F600y", 3) << NameEncoding::Latin1 << QByteArray("x?y");
}

void TestRemoteName::encodeTyped() {
    QFETCH(QString, text);
    QFETCH(NameEncoding, encoding);
    QTEST(EncodeRemoteName(text, encoding), "bytes");
}

void TestRemoteName::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");  // empty: usable
    // Messages are compared word for word, so a changed wording in the rule needs the same change
    // here.
    const QString controls =
        QStringLiteral("it holds a line break, NUL or another control character.");
    const QString dots = QStringLiteral("\".\" and \"..\" name folders that are there already.");
    QTest::newRow("plain") << QStringLiteral("reports") << QString();
    // Blanks at either end are accepted as part of the name.
    QTest::newRow("blanks") << QStringLiteral(" my folder ") << QString();
    QTest::newRow("non-ascii") << QStringLiteral("Grüße 日本語") << QString();
    QTest::newRow("dot-file") << QStringLiteral(".config") << QString();
    // Only the exact names "." and ".." are refused; a leading dot or a third one makes an
    // ordinary name.
    QTest::newRow("three-dots") << QStringLiteral("...") << QString();
    QTest::newRow("backslash-kept") << QStringLiteral("a\\b") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("the name is empty.");
    QTest::newRow("dot") << QStringLiteral(".") << dots;
    QTest::newRow("dot-dot") << QStringLiteral("..") << dots;
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("it holds a slash.");
    QTest::newRow("absolute") << QStringLiteral("/etc") << QStringLiteral("it holds a slash.");
    // FTP commands end at CR LF, so this name would put "DELE y" on the control connection as a
    // command of its own.
    QTest::newRow("crlf-command") << QStringLiteral("x\r\nDELE y") << controls;
    QTest::newRow("cr") << QStringLiteral("x\ry") << controls;
    QTest::newRow("lf") << QStringLiteral("x\ny") << controls;
    QTest::newRow("nul") << QString::fromLatin1("x\0y", 3) << controls;
    QTest::newRow("tab") << QStringLiteral("x\ty") << controls;
    // DEL is 0x7F, above the printable ASCII range, so a test for values below the blank alone
    // would miss it.
    QTest::newRow("del") << QStringLiteral("x\x7fy") << controls;
}

void TestRemoteName::names() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(RemoteNameProblem(name), problem);
}

QTEST_APPLESS_MAIN(TestRemoteName)
#include "tst_remotename.moc"
