// Hostile content from a server or a hand-edited hotlist, through the real main window: listing
// names that try to leave the local folder ("../", "/", "\"), to smuggle a second command (NUL,
// CR, a lone LF), to drive a terminal or the display (control characters, markup), names of
// 10,000 characters; passive and extended passive replies that name another address or cannot
// be read; path replies without quotes or with markup; hotlist fields with line ends. None may
// reach a command, a path outside the local folder, or rich-text rendering.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <tuple>

#include "app/Program.h"
#include "rules/LocalName.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/LocalPanes.h"
#include "ui/MessageBox.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QString kParsePassive = QStringLiteral("Error Parseing PASV return...");

// The verbs the client may send (AUTH, PBSZ and PROT at a bare host's login, SIZE after an
// upload); anything else on the wire was smuggled in.
const QSet<QByteArray> kVerbs{"USER", "PASS", "FEAT", "OPTS", "SYST", "PWD",  "CWD",
                              "CDUP", "EPSV", "PASV", "LIST", "TYPE", "RETR", "STOR",
                              "QUIT", "NOOP", "AUTH", "PBSZ", "PROT", "SIZE"};

QByteArray ListingLine(char kind, const QByteArray& name, qint64 size = 5) {
    return QByteArray(1, kind) + "rw-r--r--    1 ftp      ftp      " +
           QByteArray::number(size).rightJustified(8, ' ') + " Jan 01  2024 " + name + "\r\n";
}

// What a Qt widget that takes text as it comes (tooltips, labels without a fixed format) would
// show of it: rich text when it looks like markup, else the text itself.
QString AsShown(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Every file below the folder with its bytes, by path relative to it; `skip` names top-level
// entries left out.
QMap<QString, QByteArray> Tree(const QString& root, const QStringList& skip = {}) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (skip.contains(relative.section(QLatin1Char('/'), 0, 0))) {
            continue;
        }
        out.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : ReadAll(path));
    }
    return out;
}

// The commands the server received are all whole commands of the client's own verbs: no NUL,
// no second command carried in by a name.
void CheckNothingSmuggled(const ServerProcess& server) {
    const QByteArray wire = server.received();
    QVERIFY2(!wire.contains('\0'), "a NUL reached the server");
    for (const QByteArray& line : server.commands()) {
        const QByteArray verb = line.split(' ').value(0).toUpper();
        QVERIFY2(kVerbs.contains(verb), line.left(120).constData());
    }
}

// The real program in a fresh working folder, its messages recorded, its questions answered
// yes.
struct Window : ProgramFixture {
    Window() { answerYes = true; }
    void writeHotlist(const QByteArray& bytes) const {
        QVERIFY(touch(QStringLiteral("ftpalias.dat"), bytes));
    }
    // Builds the window on a hotlist of one site at the server.
    void build(const ServerProcess& server) {
        writeHotlist("1\r\n\"hostile\"\r\n\"" + server.host().toUtf8() +
                     "\"\r\n\"user\"\r\n\"\"\r\n\"\"\r\n");
        build();
    }
    void build() {
        ProgramFixture::build();
        conn().WaitTimeoutMs = 3000;
        // The password store's notice, where there is none.
        messages.clear();
    }
    void connectSite(int index = 1) {
        QVERIFY(c().FTPSite.size() > index);
        c().FTPSite.at(index)->trigger();
        QVERIFY(settle());
    }
    // No label of the window takes its text as markup, and every tooltip shows its entry's
    // whole name as it stands, with the characters that would not show written out.
    void checkNoRichText() {
        for (QLabel* label : form().findChildren<QLabel*>()) {
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        }
        for (QTreeView* list : {c().RemoteHostFiles, c().RemoteHostDirectory}) {
            const QAbstractItemModel* model = list->model();
            for (int i = 0; i < model->rowCount(); ++i) {
                const QModelIndex row = model->index(i, 0);
                const QString tip = row.data(Qt::ToolTipRole).toString();
                if (tip.isEmpty()) {
                    continue;
                }
                QCOMPARE(AsShown(tip), VisibleName(WholeNameAt(row)));
            }
        }
    }
};

struct HostileName {
    QByteArray listed;  // the name as the listing line carries it
    QString served;     // the name of the server's file for it, if it has one
};

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT
  private slots:
    void hostileListing();
    void passiveReplies_data();
    void passiveReplies();
    void extendedPassiveReplies_data();
    void extendedPassiveReplies();
    void pathReplies_data();
    void pathReplies();
    void hotlistFieldsWithLineEnds_data();
    void hotlistFieldsWithLineEnds();
    void siteFieldsWithLineEnds_data();
    void siteFieldsWithLineEnds();
    void messageBoxShowsServerTextPlain();
};

// A listing of hostile names: shown as plain text, every one downloaded or refused, nothing
// written outside the local folder, no name turned into a second command; then every hostile
// directory double-clicked.
void TestHostile::hostileListing() {
    const QByteArray longName(10000, 'L');
    const QByteArray longDir(10000, 'D');
    const QList<HostileName> files{
        {"../evil.txt", QStringLiteral("../evil.txt")},
        {"sub/evil.txt", QStringLiteral("sub/evil.txt")},
        {"/abs-evil.txt", QStringLiteral("/abs-evil.txt")},
        {"..\\evil.txt", QStringLiteral("..\\evil.txt")},
        {QByteArray("nul\0name.txt", 12), {}},
        // A CR ends the line: a file "evil", then a stray line that gives nothing. A lone LF too.
        {"evil\rDELE victim", QStringLiteral("evil")},
        {"lone\nDELE victim", QStringLiteral("lone")},
        {"ctl\x01name.txt", {}},
        {"esc\x1b[2Jname.txt", {}},
        {"del\x7fname.txt", {}},
        {"tab\tname.txt", {}},
        {"<b>bold</b>", {}},
        {"<img src=\"file:///etc/passwd\" width=999>", {}},
        {"<b>bold without end and long enough",
         QStringLiteral("<b>bold without end and long enough")},
        {"&lt;entity&gt; long enough for a tooltip",
         QStringLiteral("&lt;entity&gt; long enough for a tooltip")},
        {"bad\xff\xfe name.txt", {}},
        {longName, QString::fromLatin1(longName)},
        {"..", {}},
        {".", {}},
        {"plain.txt", QStringLiteral("plain.txt")},
    };
    const QList<QByteArray> dirs{"../up", "<i>dir</i> with a long name too",
                                 QByteArray("nul\0dir", 7), "ctl\x01 dir", longDir};
    QByteArray listing = "total 42\r\n";
    QJsonObject served;
    for (const HostileName& f : files) {
        listing += ListingLine('-', f.listed, 5);
        if (!f.served.isEmpty()) {
            served.insert(QLatin1Char('/') + f.served, QStringLiteral("12345"));
        }
    }
    for (const QByteArray& d : dirs) {
        listing += ListingLine('d', d, 4096);
    }
    auto server = StartScripted({{"user", QJsonValue::Null},
                                 {"dirs", QJsonObject{{"/", Base64(listing)}}},
                                 {"files", served}});
    QVERIFY(server);

    Window w;
    w.build(*server);
    // The local folder lies one level down, so that "../" would land in the working folder.
    QVERIFY(QDir(w.dir.path()).mkpath(QStringLiteral("local")));
    const QString local = w.dir.file(QStringLiteral("local"));
    w.form().localPanes().ShowDirectory(local);
    QCOMPARE(w.c().LocalPath, local);
    const QStringList workFiles{QStringLiteral("local"),        QStringLiteral("FTPLOG.TMP"),
                                QStringLiteral("FTPCOMM.TMP"),  QStringLiteral("FTPDATA.TMP"),
                                QStringLiteral("ftpalias.dat"), QStringLiteral("ftptrust.dat")};
    const QMap<QString, QByteArray> outsideBefore = Tree(w.dir.path(), workFiles);
    QVERIFY(!QFile::exists(QStringLiteral("/abs-evil.txt")));

    w.connectSite();
    QCOMPARE(w.messages, QStringList());
    QCOMPARE(w.c().StatusBox->text(), QStringLiteral("Idle"));
    // "." and ".." give no entry; a CR or a lone LF ends a line, so "evil" and "lone" are files
    // and the stray "DELE victim" lines are nothing. In the root there is no "..".
    QCOMPARE(ItemTexts(w.c().RemoteHostFiles).size(), files.size() - 2);
    QCOMPARE(ItemTexts(w.c().RemoteHostDirectory).size(), dirs.size());
    w.checkNoRichText();

    // Download everything listed.
    QStringList names;
    const QAbstractItemModel* listed = w.c().RemoteHostFiles->model();
    for (int i = 0; i < listed->rowCount(); ++i) {
        SelectRow(w.c().RemoteHostFiles, listed->index(i, 0));
        names << WholeNameAt(listed->index(i, 0));
    }
    w.s().TransferDirection = DirectionDownload;
    w.c().TRANSFER->trigger();
    QVERIFY(w.settle());
    CheckNothingSmuggled(*server);
    QCOMPARE(Tree(w.dir.path(), workFiles), outsideBefore);
    QVERIFY(!QFile::exists(QStringLiteral("/abs-evil.txt")));

    // What reached the local folder: plain names the server had, whole; everything else was
    // refused or failed with one message that names it (as names are shown).
    const QMap<QString, QByteArray> stored = Tree(local);
    for (const QString& name : names) {
        const bool plain = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                           std::none_of(name.begin(), name.end(), [](QChar c) {
                               return c.unicode() < 32 || c.unicode() == 127;
                           });
        const bool onServer = served.contains(QLatin1Char('/') + name);
        const bool fits = QFile::encodeName(name).size() <= 255;
        if (plain && onServer && fits) {
            QCOMPARE(stored.value(name), QByteArray("12345"));
        } else {
            QVERIFY2(!stored.contains(name), qPrintable(name.left(80)));
            const auto told =
                std::count_if(w.messages.begin(), w.messages.end(),
                              [&](const QString& m) { return m.contains(VisibleName(name)); });
            QVERIFY2(told == 1, qPrintable(name.left(80)));
        }
    }
    for (const QString& name : stored.keys()) {
        QVERIFY2(names.contains(name), qPrintable(name.left(80)));
    }
    QCOMPARE(w.engine().net.OpenSocketCount(), 1);

    // Every hostile directory double-clicked: refused or answered by the server, never more.
    const QAbstractItemModel* directories = w.c().RemoteHostDirectory->model();
    for (int i = 0; i < directories->rowCount(); ++i) {
        const QModelIndex row = directories->index(i, 0);
        if (WholeNameAt(row) == QLatin1String("..")) {
            continue;
        }
        w.messages.clear();
        ActivateRow(w.c().RemoteHostDirectory, row);
        QVERIFY(w.settle());
        QCOMPARE(w.messages.size(), 1);
        CheckNothingSmuggled(*server);
        QCOMPARE(directories->rowCount(), int(dirs.size()));
    }
    w.checkNoRichText();
    QCOMPARE(Tree(w.dir.path(), workFiles), outsideBefore);
    QVERIFY(!server->received().contains("DELE"));
}

void TestHostile::passiveReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("listed");
    // Another address, still on loopback: nobody listens there, so only a data connection to
    // the control connection's host gets the listing.
    QTest::newRow("other-address")
        << QStringLiteral("227 Entering Passive Mode (127,0,0,2,{p1},{p2}).") << true;
    QTest::newRow("other-address-blanks")
        << QStringLiteral("227 Entering Passive Mode ( 127, 0, 0, 3, {p1}, {p2} )") << true;
    QTest::newRow("port-0") << QStringLiteral("227 Entering Passive Mode (127,0,0,1,0,0).")
                            << false;
    QTest::newRow("number-above-255")
        << QStringLiteral("227 Entering Passive Mode (127,0,0,1,256,{p2}).") << false;
    QTest::newRow("negative-number")
        << QStringLiteral("227 Entering Passive Mode (127,0,0,1,-{p1},{p2}).") << false;
    QTest::newRow("five-numbers") << QStringLiteral("227 Entering Passive Mode (127,0,0,1,{p1}).")
                                  << false;
    QTest::newRow("seven-numbers")
        << QStringLiteral("227 Entering Passive Mode (127,0,0,1,{p1},{p2},9).") << false;
    QTest::newRow("no-closing-parenthesis")
        << QStringLiteral("227 Entering Passive Mode (127,0,0,1,{p1},{p2}") << false;
    QTest::newRow("no-parenthesis")
        << QStringLiteral("227 Entering Passive Mode 127,0,0,1,{p1},{p2}") << false;
    QTest::newRow("letters") << QStringLiteral("227 Entering Passive Mode (a,b,c,d,e,f).") << false;
    QTest::newRow("huge-number")
        << QStringLiteral("227 Entering Passive Mode (127,0,0,1,99999999999999999999,1).") << false;
}

// What a listing after a passive reply leaves: the listing through a data connection to the
// control connection's host, or, for a reply that cannot be read, one message (the reply below
// its first line, as plain text; "{p1}" and "{p2}" the numbers the server chose), the session
// ended and no connection attempt.
static void CheckPassiveOutcome(EngineFixture& f, const ServerProcess& server, const QString& reply,
                                bool listed) {
    if (listed) {
        QCOMPARE(f.messages, QStringList());
        QCOMPARE(f.RemoteFileItems().size(), 1);
        QVERIFY(server.waitForEvent(QStringLiteral("data-accept")));
        QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    } else {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(MessageMatches(f.messages.first(),
                                kParsePassive + QStringLiteral("\nThe server answered: ") + reply),
                 qPrintable(f.messages.first()));
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QCOMPARE(f.engine->net.OpenSocketCount(), 0);
        QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
        QCOMPARE(server.events(QStringLiteral("data-accept")).size(), 0);
    }
}

// A passive reply never sends the data connection anywhere but to the control connection's
// host; one that cannot be read ends the session without any connection attempt.
void TestHostile::passiveReplies() {
    QFETCH(QString, reply);
    QFETCH(bool, listed);
    auto server = StartScripted({{"commands", QJsonObject{{"PASV", QJsonArray{reply}}}},
                                 {"files", QJsonObject{{"/f.txt", QStringLiteral("x")}}}});
    QVERIFY(server);
    EngineFixture f(2000);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    CheckPassiveOutcome(f, *server, reply, listed);
    CheckNothingSmuggled(*server);
}

void TestHostile::extendedPassiveReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("listed");
    const QString mode = QStringLiteral("229 Entering Extended Passive Mode ");
    QTest::newRow("usual") << mode + QStringLiteral("(|||{port}|)") << true;
    QTest::newRow("other-delimiter") << mode + QStringLiteral("(!!!{port}!)") << true;
    QTest::newRow("text-after") << mode + QStringLiteral("(|||{port}|). Go ahead.") << true;
    QTest::newRow("missing-bars") << mode + QStringLiteral("({port})") << false;
    QTest::newRow("two-bars-before") << mode + QStringLiteral("(||{port}|)") << false;
    QTest::newRow("no-bar-after") << mode + QStringLiteral("(|||{port})") << false;
    QTest::newRow("mixed-delimiters") << mode + QStringLiteral("(|!|{port}|)") << false;
    QTest::newRow("no-parenthesis") << mode + QStringLiteral("|||{port}|") << false;
    QTest::newRow("no-closing-parenthesis") << mode + QStringLiteral("(|||{port}|") << false;
    QTest::newRow("port-0") << mode + QStringLiteral("(|||0|)") << false;
    QTest::newRow("port-above-65535") << mode + QStringLiteral("(|||65536|)") << false;
    QTest::newRow("port-far-above") << mode + QStringLiteral("(|||99999999999999999999|)") << false;
    QTest::newRow("text-instead-of-number") << mode + QStringLiteral("(|||port|)") << false;
    QTest::newRow("blank-before-port") << mode + QStringLiteral("(||| {port}|)") << false;
    QTest::newRow("signed-port") << mode + QStringLiteral("(|||+{port}|)") << false;
    // The fields EPSV leaves empty would send the data elsewhere.
    QTest::newRow("address-given") << mode + QStringLiteral("(|1|127.0.0.2|{port}|)") << false;
    QTest::newRow("pasv-form") << mode + QStringLiteral("(127,0,0,1,{p1},{p2})") << false;
}

// An extended passive reply is read as strictly as a passive one: a usable one sends the data
// connection to the control connection's host, one that cannot be read ends the session without
// any connection attempt, and PASV is not tried in its place.
void TestHostile::extendedPassiveReplies() {
    QFETCH(QString, reply);
    QFETCH(bool, listed);
    auto server = StartScripted({{"commands", QJsonObject{{"EPSV", QJsonArray{reply}}}},
                                 {"files", QJsonObject{{"/f.txt", QStringLiteral("x")}}}});
    QVERIFY(server);
    EngineFixture f(2000);
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QVERIFY(!server->commands().contains("PASV"));
    CheckPassiveOutcome(f, *server, reply, listed);
    CheckNothingSmuggled(*server);
}

void TestHostile::pathReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no-quotes") << QStringLiteral("257 /pub is the current directory.")
                               << QStringLiteral("/pub is the current directory.");
    QTest::newRow("one-quote") << QStringLiteral("257 \"/pub is the current directory.")
                               << QStringLiteral("\"/pub is the current directory.");
    QTest::newRow("empty-quotes") << QStringLiteral("257 \"\" is the current directory.")
                                  << QString();
    QTest::newRow("markup") << QStringLiteral("257 \"/<img src=\"x\">\" is the current directory.")
                            << QStringLiteral("/<img src=");
    QTest::newRow("markup-closed")
        << QStringLiteral("257 \"/<b>bold</b>&amp;<i>x</i>\" is the current directory.")
        << QStringLiteral("/<b>bold</b>&amp;<i>x</i>");
    QTest::newRow("code-only") << QStringLiteral("257 ") << QString();
    // Shown, but written out, so they neither vanish nor drive the display.
    QTest::newRow("control-characters")
        << QStringLiteral("257 \"/a\x01\x1b[2Jb\" is the current directory.")
        << QStringLiteral("/a\u2039U+0001\u203A\u2039U+001B\u203A[2Jb");
}

// Whatever the path reply holds is shown as plain text, and the listing goes on.
void TestHostile::pathReplies() {
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    auto server = StartScripted({{"user", QJsonValue::Null},
                                 {"commands", QJsonObject{{"PWD", QJsonArray{reply}}}},
                                 {"files", QJsonObject{{"/f.txt", QStringLiteral("x")}}}});
    QVERIFY(server);
    Window w;
    w.build(*server);
    w.connectSite();
    QCOMPARE(w.messages, QStringList());
    QCOMPARE(w.c().CurrentDirectoryBox->text(), shown);
    QCOMPARE(ItemTexts(w.c().RemoteHostFiles).size(), 1);
    QCOMPARE(w.c().StatusBox->text(), QStringLiteral("Idle"));
    w.checkNoRichText();
    CheckNothingSmuggled(*server);
}

void TestHostile::hotlistFieldsWithLineEnds_data() {
    QTest::addColumn<QByteArray>("sites");  // the five lines after the count; {host} the server
    QTest::addColumn<bool>("loggedIn");
    // A quoted field ends at its line end, so the rest of the line comes up as the next field:
    // the fields shift, but no field ever holds a line end, and what was meant as a second
    // command travels as the argument of the next one.
    QTest::newRow("user-crlf") << QByteArray(
                                      "\"s\"\r\n\"{host}\"\r\n\"user\r\nDELE victim\"\r\n"
                                      "\"\"\r\n\"\"\r\n")
                               << true;
    QTest::newRow("password-lf") << QByteArray(
                                        "\"s\"\r\n\"{host}\"\r\n\"user\"\r\n"
                                        "\"pass\nDELE victim\"\r\n\"\"\r\n")
                                 << true;
    QTest::newRow("start-dir-cr") << QByteArray(
                                         "\"s\"\r\n\"{host}\"\r\n\"user\"\r\n\"\"\r\n"
                                         "\"/\rDELE victim\"\r\n")
                                  << true;
    QTest::newRow("host-lf") << QByteArray(
                                    "\"s\"\r\n\"{host}\nDELE victim\"\r\n\"user\"\r\n"
                                    "\"\"\r\n\"\"\r\n")
                             << true;
    // A NUL is no line end: it stays in the field, and the command holding it is refused.
    QTest::newRow("user-nul") << QByteArray("\"s\"\r\n\"{host}\"\r\n\"us") + QByteArray(1, '\0') +
                                     QByteArray("er\"\r\n\"\"\r\n\"\"\r\n")
                              << false;
}

// A hotlist file written by hand: whatever its fields hold, no command carries a second one,
// and the program goes on.
void TestHostile::hotlistFieldsWithLineEnds() {
    QFETCH(QByteArray, sites);
    QFETCH(bool, loggedIn);
    auto server = StartScripted({{"user", QJsonValue::Null}, {"password", QJsonValue::Null}});
    QVERIFY(server);
    Window w;
    sites.replace("{host}", server->host().toUtf8());
    w.writeHotlist("1\r\n" + sites);
    w.build();
    w.connectSite();
    QCOMPARE(!w.c().RemoteHostName->text().isEmpty(), loggedIn);
    QCOMPARE(w.engine().net.OpenSocketCount(), loggedIn ? 1 : 0);
    CheckNothingSmuggled(*server);
}

void TestHostile::siteFieldsWithLineEnds_data() {
    QTest::addColumn<int>("field");  // 1 host, 2 user, 3 password, 4 starting directory
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QStringList>("messages");  // "{host}": the server's host and port
    const QString refused = QStringLiteral("Command refused: a name holds a line break or NUL.");
    const QString smuggled = QStringLiteral("DELE victim");
    // Each tail, and how a message shows it: every control character written out.
    const QList<std::tuple<QString, QString, QString>> tails{
        {QStringLiteral("crlf"), QStringLiteral("\r\n"), QStringLiteral("‹U+000D›‹U+000A›")},
        {QStringLiteral("lf"), QStringLiteral("\n"), QStringLiteral("‹U+000A›")},
        {QStringLiteral("cr"), QStringLiteral("\r"), QStringLiteral("‹U+000D›")},
        {QStringLiteral("nul"), QString(QChar(0)), QStringLiteral("‹U+0000›")},
    };
    for (const auto& [name, end, shownEnd] : tails) {
        const QString tail = end + smuggled;
        // A host text with a line end is no host text: nothing is sent, nothing looked up. The
        // message quotes it on one line, its line end written out.
        QTest::newRow(qPrintable(QStringLiteral("host-") + name))
            << 1 << tail
            << QStringList{QStringLiteral("Can't Open Connection!\n\"{host}") + shownEnd +
                           smuggled +
                           QStringLiteral("\" is no host address: it holds a line break or "
                                          "NUL.")};
        QTest::newRow(qPrintable(QStringLiteral("user-") + name))
            << 2 << tail << QStringList{refused, QStringLiteral("User Name Invalid!")};
        QTest::newRow(qPrintable(QStringLiteral("password-") + name))
            << 3 << tail << QStringList{refused, QStringLiteral("Error during login...")};
        QTest::newRow(qPrintable(QStringLiteral("start-dir-") + name))
            << 4 << tail << QStringList{refused};
    }
}

// Sites in the table (as the HotList Manager keeps them for the run) whose fields hold a line
// end or a NUL: the command is refused before anything is sent, the step fails as designed.
void TestHostile::siteFieldsWithLineEnds() {
    QFETCH(int, field);
    QFETCH(QString, tail);
    QFETCH(QStringList, messages);
    auto server = StartScripted({{"user", QJsonValue::Null}, {"password", QJsonValue::Null}});
    QVERIFY(server);
    Window w;
    w.build(*server);
    SiteRecord& site = w.s().SiteTable[0];
    site.startDir = QStringLiteral("/");
    // As the HotList Manager leaves a site it edited: its password in memory, not in the store.
    site.passwordPending = false;
    QString* fields[] = {nullptr, &site.host, &site.user, &site.password, &site.startDir};
    *fields[field] += tail;
    w.connectSite();

    messages.replaceInStrings(QStringLiteral("{host}"), server->host());
    QCOMPARE(w.messages, messages);
    if (field == 1) {
        QCOMPARE(server->commands(), QList<QByteArray>());
    }
    CheckNothingSmuggled(*server);
    QVERIFY(!server->received().contains("DELE"));
    // The session goes on only when the login itself was whole.
    QCOMPARE(w.engine().net.OpenSocketCount(), field == 4 ? 1 : 0);
}

// The real message box shows a server's refusal, markup and all, as plain text.
void TestHostile::messageBoxShowsServerTextPlain() {
    const QString refusal = QStringLiteral("550 <b>No</b> <img src=\"file:///etc/passwd\"> &amp;");
    auto server = StartScripted({{"user", QJsonValue::Null},
                                 {"files", QJsonObject{{"/f.txt", QStringLiteral("x")}}},
                                 {"commands", QJsonObject{{"RETR", QJsonArray{refusal}}}}});
    QVERIFY(server);
    Window w;
    w.build(*server);
    w.connectSite();
    QCOMPARE(ItemTexts(w.c().RemoteHostFiles).size(), 1);
    SetMessageHandler({});  // the real box from here on

    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        watch.stop();
        text = box->text();
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(20);
    SelectRow(w.c().RemoteHostFiles, w.c().RemoteHostFiles->model()->index(0, 0));
    w.s().TransferDirection = DirectionDownload;
    w.c().TRANSFER->trigger();
    QVERIFY(w.settle());
    QVERIFY(kesto::test::NoModalWindow());
    QCOMPARE(text, QStringLiteral("Transfer of f.txt failed: ") + refusal);
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
