// The settings file's format: what each kind of line gives, the lines that are no setting, and
// that every value written reads back the same.

#include <QtTest>

#include "rules/SettingsFormat.h"

using kesto::FormatSettings;
using kesto::IsSettingsName;
using kesto::ParseSettings;
using kesto::SettingsParseResult;

using Values = QMap<QString, QString>;
// Tests the settings text in both directions: ParseSettings turns bytes into a map keyed
// "Section/Key" plus a list of problem lines, and FormatSettings turns such a map into bytes. A
// bad line costs only itself, or its section's keys if it is a broken header, and the remaining
// lines are still read. The round trip feeds the writer's output to the parser, so a change to
// escaping or trimming on one side must be matched on the other. The Values alias keeps the comma
// of the map type out of the macro's argument.
Q_DECLARE_METATYPE(Values)

namespace {

// Keeps the line numbers in the order reported and drops the rest, so the tests do not depend on
// how a problem is worded.
QList<int> ProblemLines(const SettingsParseResult& r) {
    QList<int> out;
    for (const auto& p : r.problems) {
        out << p.line;
    }
    return out;
}

}  // namespace

class TestSettingsFormat : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void roundTrip_data();
    void roundTrip();
    void formatted();
    void names_data();
    void names();
};

void TestSettingsFormat::parse_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QList<int>>("problemLines");

    QTest::newRow("empty") << QByteArray() << Values{} << QList<int>{};
    // The section and key are joined by a slash, while the dot in "Recent1.Host" is just part of
    // the key.
    QTest::newRow("sections and keys")
        << QByteArray("[Window]\nSize=900x600\nColours=classic\n[QuickConnect]\nRecent1.Host=a\n")
        << Values{{"Window/Size", "900x600"},
                  {"Window/Colours", "classic"},
                  {"QuickConnect/Recent1.Host", "a"}}
        << QList<int>{};
    QTest::newRow("the Options window's keys")
        << QByteArray("[Transfers]\nAtOnce=4\n[Window]\nColours=desktop\n")
        << Values{{"Transfers/AtOnce", "4"}, {"Window/Colours", "desktop"}} << QList<int>{};
    // A key above the first header has no section and is stored without a prefix, as "Top".
    QTest::newRow("a key before any section")
        << QByteArray("Top=1\n[S]\nK=2\n") << Values{{"Top", "1"}, {"S/K", "2"}} << QList<int>{};
    QTest::newRow("blanks around key, value and section")
        << QByteArray("  [ Window ]  \n\tSize =  900x600  \n") << Values{{"Window/Size", "900x600"}}
        << QList<int>{};
    QTest::newRow("comments and blank lines") << QByteArray("# a comment\n\n; another\n[S]\nK=v\n")
                                              << Values{{"S/K", "v"}} << QList<int>{};
    QTest::newRow("CR LF and no last line end")
        << QByteArray("[S]\r\nK=v\r\nL=w") << Values{{"S/K", "v"}, {"S/L", "w"}} << QList<int>{};
    // The file holds single backslashes here: \s stands for a blank, and \x takes two hex digits.
    QTest::newRow("escapes") << QByteArray("[S]\nK=a\\\\b\\nc\\rd\\te\\sf\\x01\\x7f\n")
                             << Values{{"S/K", QStringLiteral("a\\b\nc\rd\te f\x01\x7f")}}
                             << QList<int>{};
    // Trimming must come before unescaping. Each \s then turns into a blank next to a literal one,
    // which makes two blanks at either end.
    QTest::newRow("blank kept by its escape")
        << QByteArray("[S]\nK=\\s padded \\s\n") << Values{{"S/K", "  padded  "}} << QList<int>{};
    // An empty value is still a setting: the key is in the map, not missing.
    QTest::newRow("an empty value")
        << QByteArray("[S]\nK=\n") << Values{{"S/K", ""}} << QList<int>{};
    // The first "=" splits the line; later ones belong to the value.
    QTest::newRow("\"=\" in the value")
        << QByteArray("[S]\nK=a=b\n") << Values{{"S/K", "a=b"}} << QList<int>{};
    // The no-break space at the end is not trimmed, unlike a plain blank.
    QTest::newRow("UTF-8 and a no-break space kept")
        << QByteArray("[S]\nK=Grüße\xc2\xa0\n") << Values{{"S/K", QStringLiteral("Grüße\u00a0")}}
        << QList<int>{};
    QTest::newRow("a later line wins")
        << QByteArray("[S]\nK=1\nK=2\n") << Values{{"S/K", "2"}} << QList<int>{};
    QTest::newRow("no \"=\"") << QByteArray("[S]\nno setting here\nK=v\n") << Values{{"S/K", "v"}}
                              << QList<int>{2};
    // Three bad escapes: an unknown letter, one hex digit instead of two, and a backslash with
    // nothing after it. Each drops its whole setting instead of keeping a partly read value.
    QTest::newRow("an escape that is none")
        << QByteArray("[S]\nK=a\\q\nL=\\x4\nM=end\\\n") << Values{} << QList<int>{2, 3, 4};
    QTest::newRow("a broken section leaves its keys out")
        << QByteArray("[S]\nK=1\n[Broken\nL=2\n[T]\nM=3\n") << Values{{"S/K", "1"}, {"T/M", "3"}}
        << QList<int>{3};
    // A slash in a key would blur the border between section and key in "S/a/b", so it is refused.
    QTest::newRow("empty key and key with a slash")
        << QByteArray("[S]\n=v\na/b=v\nK=v\n") << Values{{"S/K", "v"}} << QList<int>{2, 3};
    QTest::newRow("not UTF-8") << QByteArray("[S]\nK=\xff\xfe\nL=v\n") << Values{{"S/L", "v"}}
                               << QList<int>{2};
}

void TestSettingsFormat::parse() {
    QFETCH(QByteArray, file);
    QFETCH(Values, values);
    QFETCH(QList<int>, problemLines);
    const SettingsParseResult r = ParseSettings(file);
    QCOMPARE(r.values, values);
    QCOMPARE(ProblemLines(r), problemLines);
}

void TestSettingsFormat::roundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("900x600");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks at both ends") << QStringLiteral("  a b  ");
    // Unescaped, this value would be trimmed away and read back as empty.
    QTest::newRow("one blank") << QStringLiteral(" ");
    QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc");
    // The text holds a backslash followed by the letter n; unless the writer doubles the
    // backslash, it reads back as a line break.
    QTest::newRow("backslashes") << QStringLiteral("C:\\dir\\n");
    QTest::newRow("controls") << QStringLiteral("a\x01\x1f\x7f\tb");
    QTest::newRow("comment and section marks") << QStringLiteral("#x;[y]=z");
    QTest::newRow("a folder name") << QStringLiteral("/home/anna/Für Dich\u2028 é");
}

// Every value written reads back as it was, whatever it holds.
void TestSettingsFormat::roundTrip() {
    QFETCH(QString, value);
    // The same value goes under a section and at the top, to cover both places a key can be
    // written.
    const Values values{{"Window/LastLocalFolder", value}, {"Top", value}};
    const QByteArray bytes = FormatSettings(values);
    const SettingsParseResult back = ParseSettings(bytes);
    QCOMPARE(back.problems.size(), 0);
    QCOMPARE(back.values, values);
    // One line per key: nothing in a value breaks the line.
    QCOMPARE(bytes.count('\n'), 5);
}

void TestSettingsFormat::formatted() {
    // "bad/name/here" has a slash left over after the section, which the parser would refuse, so
    // the writer leaves it out.
    const Values values{{"Window/Size", "900x600"},
                        {"QuickConnect/Recent1.Host", "ftp.example.org"},
                        {"Top", "1"},
                        {"bad/name/here", "left out"},
                        {"Window/Colours", "classic"}};
    // Keys without a section must come first, since below a header they would read back as part of
    // that section. Sections and their keys follow in sorted order, whatever order the map was
    // filled in.
    QCOMPARE(FormatSettings(values),
             QByteArray("# KESTO settings, kept by the program; one key=value a line.\n"
                        "Top=1\n"
                        "\n[QuickConnect]\nRecent1.Host=ftp.example.org\n"
                        "\n[Window]\nColours=classic\nSize=900x600\n"));
}

// Refused names are those that would not survive a line of the file: "=" would cut the key short,
// a leading "#" would make a comment, and a blank at the end would be trimmed.
void TestSettingsFormat::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("word") << "Window" << true;
    QTest::newRow("with dot and digit") << "Recent1.Host" << true;
    QTest::newRow("inner blank") << "Last Folder" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("equals") << "a=b" << false;
    QTest::newRow("bracket") << "a]" << false;
    QTest::newRow("comment mark first") << "#a" << false;
    QTest::newRow("blank at the end") << "a " << false;
    QTest::newRow("control") << "a\tb" << false;
}

void TestSettingsFormat::names() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsSettingsName(name), valid);
}

QTEST_APPLESS_MAIN(TestSettingsFormat)
#include "tst_settingsformat.moc"
