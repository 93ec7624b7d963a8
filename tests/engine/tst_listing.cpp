// Remote navigation and listing retrieval against the scripted server in each listing layout and
// against pyftpdlib and vsftpd: the commands on the wire, the path, the sorted lists with "..",
// the refusals and their messages, links (shown among the folders, opened as one, offered for
// download where the server will not open them), and a listing of a hundred thousand entries.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "ftp/DataConnection.h"
#include "ftp/RemoteDirectory.h"
#include "rules/ListingOrder.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// Serves as the scripted server's home directory and the path expected after each return there. It
// isn't the root, so a ".." item is expected in its directory list; a home of "/" would have none.
const QString kHome = QStringLiteral("/srv");
// At 30 characters this is longer than the 20-character name column of a list item, so its item
// shows just "a_rather_long_file_n". The whole name has to be read from the entry itself.
const QString kLongName = QStringLiteral("a_rather_long_file_name.tar.gz");

// A long-listing line laid out for a system type's columns (counted from 1): the size ends where
// that layout's size window expects it, then the date, and the name starts at the name column.
//   UNIX: size 31-40, name 55    Wind: size 31-45, name 60    MS-W: size 32-39 (window 32-41), name
//   54
QString LayoutLine(const QString& type, char kind, qint64 size, const QString& name) {
    // The first character is what tells the kinds apart: 'd' for a directory, 'l' for a link, and
    // any other kind becomes '-', a plain file. All three strings are 10 characters long, so the
    // columns after them don't depend on the kind.
    const QString perms = QLatin1String(kind == 'd'   ? "drwxr-xr-x"
                                        : kind == 'l' ? "lrwxrwxrwx"
                                                      : "-rw-r--r--");
    // Blanks on both sides are part of the 14 characters: the leading one separates the date from
    // the size, the trailing one puts the name at its column. For UNIX the size ends at 40, the
    // date fills 41-54 and the name starts at 55.
    const QString date = QStringLiteral(" Jan 01 12:00 ");
    // rightJustified() pads but doesn't cut, so a number wider than its field would push the date
    // and name to the right. The field holds 10 digits for UNIX, 15 for Wind and 8 for MS-W; the
    // largest size in these tests, 1234567, has 7.
    const QString number = QString::number(size);
    // The prefix is 30 characters here as for UNIX, but the number field is 15 wide: the size ends
    // at 45, and after the 14 characters of date the name starts at 60.
    if (type == QLatin1String("Wind")) {
        return perms + QStringLiteral("   1 owner    group ") + number.rightJustified(15) + date +
               name;
    }
    // Two blanks follow the group here, so the prefix is 31 characters. Eight digits then fill
    // 32-39, and the date's 14 characters put the name at 54.
    if (type == QLatin1String("MS-W")) {
        return perms + QStringLiteral("   1 owner    group  ") + number.rightJustified(8) + date +
               name;
    }
    // UNIX, and any other type text, ends here: 30 characters of prefix, the size in 31-40 and the
    // name from 55.
    return perms + QStringLiteral("   1 owner    group ") + number.rightJustified(10) + date + name;
}

// Builds the home directory's listing in the given layout. The entries are deliberately out of
// order and in mixed case, with one blank inside a name, one zero size, one overlong name and one
// link, so that kHomeDirectories and kHomeFiles cover each of these cases. A change to an entry
// here needs the matching change in those lists.
QString HomeListing(const QString& type) {
    QStringList lines;
    if (type == QLatin1String("UNIX")) {
        // A summary line with no entry in it; it must not turn up as an item in either list.
        lines << QStringLiteral("total 24");
    }
    // "." and ".." come as ordinary directory lines, and the link as an 'l' line. "." and the link
    // appear in neither expected list. The ".." that is expected depends on the current path, not
    // on this line: pathReply() gets this same listing at "/" and expects no ".." item.
    lines << LayoutLine(type, 'd', 4096, QStringLiteral("."))
          << LayoutLine(type, 'd', 4096, QStringLiteral(".."))
          << LayoutLine(type, 'd', 4096, QStringLiteral("pub"))
          << LayoutLine(type, 'd', 4096, QStringLiteral("Incoming"))
          << LayoutLine(type, 'd', 4096, QStringLiteral("archive 2024"))
          << LayoutLine(type, 'd', 4096, QStringLiteral("zeta"))
          << LayoutLine(type, '-', 4096, QStringLiteral("notes.txt"))
          << LayoutLine(type, '-', 12, QStringLiteral("README"))
          << LayoutLine(type, '-', 0, QStringLiteral("my file.txt"))
          << LayoutLine(type, '-', 1234567, QStringLiteral("Alpha.bin"))
          << LayoutLine(type, '-', 77, kLongName)
          << LayoutLine(type, 'l', 9, QStringLiteral("latest -> pub"));
    // The last line gets its line end too, since join() puts the separator only between lines.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The lists as the home listing must show them: sorted without regard to case, ".." first.
const QStringList kHomeDirectories = {
    QStringLiteral(".."),
    QStringLiteral("archive 2024        "),
    QStringLiteral("Incoming            "),
    QStringLiteral("latest              "),
    QStringLiteral("pub                 "),
    QStringLiteral("zeta                "),
};
// An item is the name padded or cut to 20 characters, a tab, then the size; a size of 0 leaves the
// part after the tab empty, as for "my file.txt". The long name precedes "Alpha.bin" because a
// comparison without case uses small letters: '_' (0x5F) is below 'l' (0x6C), though it is above
// 'L' (0x4C).
const QStringList kHomeFiles = {
    QStringLiteral("a_rather_long_file_n\t77"), QStringLiteral("Alpha.bin           \t1234567"),
    QStringLiteral("my file.txt         \t"),   QStringLiteral("notes.txt           \t4096"),
    QStringLiteral("README              \t12"),
};

// Makes the scripted server's scenario: the home directory, three directories with their listings,
// and the replies that replace the server's normal ones. `commands` maps a command to its reply or
// to an object or array describing it; commands not named there keep the server's own behaviour.
QJsonObject Scenario(const QString& type, const QJsonObject& commands = {}) {
    QJsonObject all = commands;
    // A SYST reply given by the caller wins. Otherwise the reply is chosen so that the first four
    // characters after "215 " are the type: "Windows_NT" gives "Wind" and "MS-Windows" gives
    // "MS-W". startingListing() checks that the session's SystemType is exactly that.
    if (!all.contains(QStringLiteral("SYST"))) {
        const QString syst = type == QLatin1String("Wind")   ? QStringLiteral("215 Windows_NT")
                             : type == QLatin1String("MS-W") ? QStringLiteral("215 MS-Windows")
                                                             : QStringLiteral("215 UNIX Type: L8");
        all.insert(QStringLiteral("SYST"), syst);
    }
    // "archive 2024" has an empty listing, which must still lead to a ".." item. "pub" holds one
    // file, so a change into it visibly replaces the home lists.
    return {
        {"home", kHome},
        {"dirs",
         QJsonObject{
             {kHome, HomeListing(type)},
             {kHome + QStringLiteral("/pub"),
              LayoutLine(type, '-', 5, QStringLiteral("inner.txt")) + QStringLiteral("\r\n")},
             {kHome + QStringLiteral("/archive 2024"), QString()},
         }},
        {"commands", all},
    };
}

// The command lines the server received after the login's SYST.
QList<QByteArray> CommandsAfterLogin(const ServerProcess& server) {
    // Without a SYST in the log the whole list is returned, so a login that went differently makes
    // the comparison fail with all its commands on show rather than with an empty list.
    QList<QByteArray> all = server.commands();
    const qsizetype syst = all.indexOf(QByteArray("SYST"));
    return syst < 0 ? all : all.mid(syst + 1);
}

// Double-clicks the directory item with this text, as the user would: the window hands over
// the entry's whole name.
bool DoubleClick(EngineFixture& fx, const QString& text) {
    for (const ListingEntry& entry : std::as_const(fx.view.listing.directories)) {
        if (EntryItemText(entry) == text) {
            Run(fx.engine->connection.remote.DirectoryDoubleClicked(entry));
            return true;
        }
    }
    return false;
}

// Runs `look` at every turn of the event loop (the turns of a waiting operation included)
// while it lives.
class EveryTurn {
  public:
    // An interval of 0 makes the timer fire each time the event loop has handled its waiting
    // events. The engine's calls return only when the operation is over, so this is how a test
    // sees the states in between. The callback runs on the test's own thread and needs no locking.
    explicit EveryTurn(std::function<void()> look) : look_(std::move(look)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look_(); });
        timer_.start();
    }

  private:
    // Declared before timer_, so it is destroyed after it: the timer is gone before the function
    // it calls. What the function captures by reference must outlive this object in the same way.
    std::function<void()> look_;
    QTimer timer_;
};

// Compares neighbours only, which is enough for an order. Equal neighbours pass, and so do lists
// of no or one item. A leading ".." fits in without special treatment as long as the names after
// it start with letters, since '.' sorts below them.
bool SortedWithoutCase(const QStringList& items) {
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (QString::compare(items[i - 1], items[i], Qt::CaseInsensitive) > 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

class TestListing : public QObject {
    Q_OBJECT
  private slots:
    void startingListing_data();
    void startingListing();
    void navigationByDoubleClick();
    void doubleClickRefusedWhileBusy();
    void lineBreakInNameIsRefused();
    void cdupAcceptsTwoHundred();
    void changeRefused_data();
    void changeRefused();
    void pathReply_data();
    void pathReply();
    void failuresAfterTheChange_data();
    void failuresAfterTheChange();
    void listingFaultsSayIncomplete_data();
    void listingFaultsSayIncomplete();
    void emptyDirectoryAndOverlongLine();
    void hundredThousandEntries();
    void boundedListing_data();
    void boundedListing();
    void incompleteListingSaysSo_data();
    void incompleteListingSaysSo();
    void realServers_data();
    void realServers();
    void machineListingOrList_data();
    void machineListingOrList();
    void machineListingGivesTheSameEntries();
    void openLink_data();
    void openLink();
};

// The row's type picks both the SYST reply and the column layout of the listing. The expected
// lists are the same for all three, so a wrong column window shows up as a cut name or a wrong
// size.
void TestListing::startingListing_data() {
    QTest::addColumn<QString>("type");
    QTest::newRow("unix") << QStringLiteral("UNIX");
    QTest::newRow("windows-nt") << QStringLiteral("Wind");
    QTest::newRow("serv-u") << QStringLiteral("MS-W");
}

void TestListing::startingListing() {
    QFETCH(QString, type);
    auto server = StartScripted(Scenario(type));
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(fx.conn.SystemType, type);

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));

    QCOMPARE(fx.messages, QStringList());
    // No change command for the current directory: path and listing only. The server refuses
    // EPSV, so PASV follows.
    QCOMPARE(CommandsAfterLogin(*server), (QList<QByteArray>{"PWD", "EPSV", "PASV", "LIST"}));
    QCOMPARE(fx.view.CurrentDirectoryBox, kHome);
    QCOMPARE(fx.engine->connection.remote.CurrentDirectory(), kHome);
    QCOMPARE(fx.RemoteDirectoryItems(), kHomeDirectories);
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);

    // The long name keeps its whole form beside the 20-character item, and the window is told
    // to show it some other way (its tooltip).
    const ListingEntry longEntry = fx.view.listing.files.value(0);
    QCOMPARE(longEntry.name, kLongName);
    QVERIFY(!ItemTextKeepsName(longEntry));
    QCOMPARE(longEntry.size, qint64(77));
    const ListingEntry alpha = fx.view.listing.files.value(1);
    QCOMPARE(alpha.name, QStringLiteral("Alpha.bin"));
    QVERIFY(ItemTextKeepsName(alpha));
    QCOMPARE(alpha.size, qint64(1234567));

    const QStringList expectedTrail = {QStringLiteral("Changing Directory on Remote System"),
                                       QStringLiteral("Interpretting Directory Structure"),
                                       QStringLiteral("Idle")};
    QCOMPARE(fx.statusTrail.mid(fx.statusTrail.size() - 3), expectedTrail);
    // The data socket is gone; only the control connection remains.
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
}

void TestListing::navigationByDoubleClick() {
    auto server = StartScripted(Scenario(QStringLiteral("UNIX")));
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.RemoteDirectoryItems(), kHomeDirectories);

    // While the listing arrives, only the throughput shows: what the progress display shows at
    // every turn of the event loop while the change runs (throughput, whole group).
    QStringList shownWhileBusy;
    {
        EveryTurn look([&] {
            if (fx.StatusText() == QLatin1String("Idle")) {
                return;
            }
            const QString shown = QString::number(int(fx.view.ThroughputVisible())) +
                                  QLatin1Char(' ') +
                                  QString::number(int(fx.view.ProgressGroupVisible()));
            if (!shownWhileBusy.contains(shown)) {
                shownWhileBusy << shown;
            }
        });
        QVERIFY(DoubleClick(fx, QStringLiteral("pub                 ")));
    }
    QCOMPARE(fx.view.CurrentDirectoryBox, QStringLiteral("/srv/pub"));
    QCOMPARE(fx.RemoteDirectoryItems(), QStringList{QStringLiteral("..")});
    QCOMPARE(fx.RemoteFileItems(), QStringList{QStringLiteral("inner.txt           \t5")});
    QCOMPARE(shownWhileBusy, QStringList{QStringLiteral("1 0")});
    // After the listing the whole group is hidden again, throughput included.
    QVERIFY(!fx.view.ThroughputVisible());
    QVERIFY(!fx.view.ProgressGroupVisible());

    QVERIFY(DoubleClick(fx, QStringLiteral("..")));
    QCOMPARE(fx.view.CurrentDirectoryBox, kHome);
    QCOMPARE(fx.RemoteDirectoryItems(), kHomeDirectories);
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);

    // The padding blanks are not part of the name; the inner blank is.
    QVERIFY(DoubleClick(fx, QStringLiteral("archive 2024        ")));
    QCOMPARE(fx.view.CurrentDirectoryBox, QStringLiteral("/srv/archive 2024"));
    QCOMPARE(fx.RemoteDirectoryItems(), QStringList{QStringLiteral("..")});
    QCOMPARE(fx.RemoteFileItems(), QStringList());

    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(
        CommandsAfterLogin(*server),
        (QList<QByteArray>{"PWD", "EPSV", "PASV", "LIST", "CWD pub", "PWD", "PASV", "LIST", "CDUP",
                           "PWD", "PASV", "LIST", "CWD archive 2024", "PWD", "PASV", "LIST"}));
    QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
}

void TestListing::doubleClickRefusedWhileBusy() {
    // The CWD answer comes late; meanwhile the user double-clicks another directory.
    auto server = StartScripted(Scenario(
        QStringLiteral("UNIX"), {{"CWD", QJsonObject{{"delay", 300}, {"default", true}}}}));
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    bool tried = false;
    bool clicked = false;
    QString statusWhenRefused;
    EveryTurn look([&] {
        if (!tried && fx.StatusText() == QLatin1String("Changing Directory on Remote System")) {
            tried = true;
            clicked = DoubleClick(fx, QStringLiteral("zeta                "));
            statusWhenRefused = fx.StatusText();
        }
    });

    QVERIFY(DoubleClick(fx, QStringLiteral("pub                 ")));
    QVERIFY(tried);
    QVERIFY(clicked);
    QVERIFY2(statusWhenRefused.startsWith(QStringLiteral("Busy")), qPrintable(statusWhenRefused));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.CurrentDirectoryBox, QStringLiteral("/srv/pub"));
    QCOMPARE(CommandsAfterLogin(*server),
             (QList<QByteArray>{"PWD", "EPSV", "PASV", "LIST", "CWD pub", "PWD", "PASV", "LIST"}));
    QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
    QVERIFY(!fx.conn.OperationRunning);
}

void TestListing::lineBreakInNameIsRefused() {
    auto server = StartScripted(Scenario(QStringLiteral("UNIX")));
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(
        QStringLiteral("pub\r\nDELE notes.txt")));
    // One message (the refused command), nothing sent, nothing changed.
    QCOMPARE(fx.messages.size(), 1);
    QCOMPARE(CommandsAfterLogin(*server), (QList<QByteArray>{"PWD", "EPSV", "PASV", "LIST"}));
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);
    QCOMPARE(fx.view.CurrentDirectoryBox, kHome);
}

void TestListing::cdupAcceptsTwoHundred() {
    auto server = StartScripted(Scenario(
        QStringLiteral("UNIX"), {{"CDUP", QStringLiteral("200 CDUP command successful.")}}));
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("..")));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(CommandsAfterLogin(*server),
             (QList<QByteArray>{"CDUP", "PWD", "EPSV", "PASV", "LIST"}));
    // The scripted CDUP reply changed nothing on the server: the home listing again.
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);
    QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
}

// The "cwd" value is the server's answer: a text is one reply line, null is silence, and an object
// with "reply" sends its lines as given. A 550 gets the "No rights" heading; the other failures
// get the general one.
void TestListing::changeRefused_data() {
    QTest::addColumn<QJsonValue>("cwd");
    QTest::addColumn<QString>("message");
    // Each message says below its first line what the server did.
    QTest::newRow("no rights (550)") << QJsonValue(QStringLiteral("550 secret: Permission denied."))
                                     << QStringLiteral(
                                            "No rights to that directory!\n"
                                            "The server answered: 550 secret: Permission denied.");
    QTest::newRow("other refusal (501)")
        << QJsonValue(QStringLiteral("501 Syntax error."))
        << QStringLiteral("Error changing directories...\nThe server answered: 501 Syntax error.");
    QTest::newRow("no answer") << QJsonValue(QJsonValue::Null)
                               << QStringLiteral(
                                      "Error changing directories...\n"
                                      "The server sent no answer in 2 seconds.");
    // Only the final line of a multi-line reply counts, and it is a refusal: a 250 inside its
    // text is no success.
    QTest::newRow("multi-line 550 with a 250 inside")
        << QJsonValue(QJsonObject{{"reply", QJsonArray{QStringLiteral("550-Looking..."),
                                                       QStringLiteral("250 found nothing"),
                                                       QStringLiteral("550 Not there.")}}})
        << QStringLiteral(
               "No rights to that directory!\nThe server answered: 550-Looking...\n"
               "250 found nothing\n550 Not there.");
    // A reply begun as "250-" ends only with a "250 " line; a "550 " line inside it ends
    // nothing, so the 250 never counts and the wait gives up.
    QTest::newRow("multi-line 250 never ended")
        << QJsonValue(QJsonObject{{"reply", QJsonArray{QStringLiteral("250-Looking..."),
                                                       QStringLiteral("550 Not there.")}}})
        << QStringLiteral(
               "Error changing directories...\n"
               "The server's reply stayed unfinished for 2 seconds.");
}

void TestListing::changeRefused() {
    QFETCH(QJsonValue, cwd);
    QFETCH(QString, message);
    auto server = StartScripted(Scenario(QStringLiteral("UNIX"), {{"CWD", QJsonArray{cwd}}}));
    QVERIFY(server);
    EngineFixture fx(2000);
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("secret")));
    QCOMPARE(fx.messages, QStringList{message});
    // Nothing changed: lists, path, and the status of the run that ended early.
    QCOMPARE(fx.RemoteDirectoryItems(), kHomeDirectories);
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);
    QCOMPARE(fx.view.CurrentDirectoryBox, kHome);
    QCOMPARE(fx.StatusText(), QStringLiteral("Changing Directory on Remote System"));

    // The session goes on: the next change works (the CWD sequence is used up).
    fx.messages.clear();
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("pub")));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.CurrentDirectoryBox, QStringLiteral("/srv/pub"));
    QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
}

// The path is what stands between the first two quotes, so "/a b" is taken and the later "here"
// ignored. With fewer than two quotes the rest of the line is used with the blanks at its ends
// removed, and a single quote stays in the path. `parentItem` is false only for "/", which has no
// parent.
void TestListing::pathReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("parentItem");
    QTest::newRow("quoted, words after") << QStringLiteral("257 \"/pub/incoming\" is current.")
                                         << QStringLiteral("/pub/incoming") << true;
    QTest::newRow("root") << QStringLiteral("257 \"/\" is the current directory.")
                          << QStringLiteral("/") << false;
    QTest::newRow("quotes in the words after")
        << QStringLiteral("257 \"/a b\" created \"here\".") << QStringLiteral("/a b") << true;
    // No two quotes: the text after the code stands for the path.
    QTest::newRow("unquoted") << QStringLiteral("257 /plain/path  ")
                              << QStringLiteral("/plain/path") << true;
    QTest::newRow("one quote") << QStringLiteral("257 \"/half") << QStringLiteral("\"/half")
                               << true;
}

void TestListing::pathReply() {
    QFETCH(QString, reply);
    QFETCH(QString, path);
    QFETCH(bool, parentItem);
    auto server = StartScripted(Scenario(QStringLiteral("UNIX"), {{"PWD", reply}}));
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.CurrentDirectoryBox, path);
    QCOMPARE(fx.RemoteDirectoryItems().contains(QStringLiteral("..")), parentItem);
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);
}

// A failure that leaves the engine without a usable path or passive address ends the session; one
// where only the data connection can't be had keeps it, with the path already updated. `path` is
// compared only in rows that keep the session and is left empty in the others.
void TestListing::failuresAfterTheChange_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<QString>("path");
    // "%1" stands for the port of the server's passive reply.
    QTest::newRow("PWD refused")
        << QJsonObject{{"PWD", QStringLiteral("550 Not allowed.")}}
        << QStringLiteral("Error getting current directory!\nThe server answered: 550 Not allowed.")
        << true << QString();
    QTest::newRow("PASV refused") << QJsonObject{{"PASV", QStringLiteral("502 No passive mode.")}}
                                  << QStringLiteral(
                                         "Error-Cannot use PASV port connection!\n"
                                         "The server answered: 502 No passive mode.")
                                  << false << kHome;
    QTest::newRow("PASV without parenthesis")
        << QJsonObject{{"PASV", QStringLiteral("227 Entering Passive Mode 127,0,0,1,4,1")}}
        << QStringLiteral(
               "Error Parseing PASV return...\n"
               "The server answered: 227 Entering Passive Mode 127,0,0,1,4,1")
        << true << QString();
    QTest::newRow("nobody at the passive port")
        << QJsonObject{{"PASV", QJsonObject{{"listen", false}}}}
        << QStringLiteral(
               "Error-Cannot use PASV port connection!\n"
               "The data connection to 127.0.0.1 port %1 (from the server's passive "
               "reply) failed: the connection was refused (no server listens there).")
        << false << kHome;
}

void TestListing::failuresAfterTheChange() {
    QFETCH(QJsonObject, commands);
    QFETCH(QString, message);
    QFETCH(bool, sessionEnds);
    QFETCH(QString, path);
    auto server = StartScripted(Scenario(QStringLiteral("UNIX"), commands));
    QVERIFY(server);
    EngineFixture fx(2000);
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    fx.view.CurrentDirectoryBox = QStringLiteral("/before");

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    if (message.contains(QLatin1String("%1"))) {
        const QList<QJsonObject> passive = server->events(QStringLiteral("pasv"));
        QVERIFY(!passive.isEmpty());
        message = message.arg(passive.last().value(QStringLiteral("port")).toInt());
    }
    QCOMPARE(fx.messages, QStringList{message});
    QCOMPARE(fx.RemoteDirectoryItems(), QStringList());
    QCOMPARE(fx.RemoteFileItems(), QStringList());
    if (sessionEnds) {
        QCOMPARE(fx.conn.ControlSocket, NoSocket);
        QCOMPARE(fx.view.RemoteHostName, QString());
        QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
        QCOMPARE(fx.engine->net.OpenSocketCount(), 0);
    } else {
        QCOMPARE(fx.view.CurrentDirectoryBox, path);
        QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
        QVERIFY(fx.view.RemoteHostName != QString());
    }
}

void TestListing::listingFaultsSayIncomplete_data() {
    QTest::addColumn<QJsonValue>("list");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("reason");
    // The session's wait, and how long the data may be silent after the refusal.
    QTest::addColumn<int>("waitMs");
    QTest::newRow("LIST refused") << QJsonValue(QStringLiteral("550 No files found."))
                                  << QStringList() << QStringLiteral("550 No files found.") << 2000;
    QTest::newRow("no data connection (425)")
        << QJsonValue(QStringLiteral("425 Can't open data connection.")) << QStringList()
        << QStringLiteral("425 Can't open data connection.") << 2000;
    // Every line that arrived before the refusal is shown, nothing of the broken one.
    const QJsonObject cut{{"payload", HomeListing(QStringLiteral("UNIX")) +
                                          QStringLiteral("-rw-r--r--   1 owner    gr")},
                          {"cut_after", HomeListing(QStringLiteral("UNIX")).size() + 10},
                          {"final", QStringLiteral("426 Connection closed.")}};
    QTest::newRow("data cut, 426")
        << QJsonValue(cut) << kHomeFiles << QStringLiteral("426 Connection closed.") << 2000;
    // The refusal overtakes the data (the server's pause makes sure it is read first); the
    // waits are patient, so nothing here depends on how soon the data follows.
    QJsonObject refusedFirst = cut;
    refusedFirst.insert("final_first", true);
    refusedFirst.insert("data_delay", 300);
    QTest::newRow("426, then the data") << QJsonValue(refusedFirst) << kHomeFiles
                                        << QStringLiteral("426 Connection closed.") << 120000;
    // The wait gives up only after the data has ended: everything is there, but unconfirmed.
    QTest::newRow("no final reply")
        << QJsonValue(QJsonObject{{"final", QJsonValue::Null}}) << kHomeFiles
        << QStringLiteral("the server sent nothing for 2 seconds.") << 2000;
}

void TestListing::listingFaultsSayIncomplete() {
    QFETCH(QJsonValue, list);
    QFETCH(QStringList, files);
    QFETCH(QString, reason);
    QFETCH(int, waitMs);
    auto server = StartScripted(Scenario(QStringLiteral("UNIX"), {{"LIST", QJsonArray{list}}}));
    QVERIFY(server);
    EngineFixture fx(waitMs);
    fx.conn.DataDrainMs = waitMs;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.view.CurrentDirectoryBox, kHome);
    const QStringList shown = fx.RemoteFileItems();
    QCOMPARE(shown, files);
    QVERIFY(fx.RemoteDirectoryItems().contains(QStringLiteral("..")));
    // The entries shown, directories included.
    const qsizetype entries = shown.size() + fx.RemoteDirectoryItems().size() - 1;
    QCOMPARE(fx.messages,
             QStringList{QStringLiteral("The listing of %1 is incomplete: %2\n%3")
                             .arg(kHome, reason,
                                  entries == 0 ? QStringLiteral("No entry of it came.")
                                               : QStringLiteral("Only the %1 entries that came "
                                                                "are shown.")
                                                     .arg(entries))});
    QCOMPARE(
        fx.StatusText(),
        QStringLiteral("Listing incomplete: only its first %1 entries are shown").arg(entries));
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
    fx.messages.clear();

    // The next listing is whole.
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.RemoteDirectoryItems(), kHomeDirectories);
    QCOMPARE(fx.RemoteFileItems(), kHomeFiles);
}

void TestListing::emptyDirectoryAndOverlongLine() {
    // An empty directory, then one whose listing holds a 200 KiB line among ordinary ones, with
    // line ends of every kind.
    const QString overlong = QStringLiteral("-rw-r--r--") + QString(200 * 1024, QLatin1Char('x'));
    const QString mixed = LayoutLine(QStringLiteral("UNIX"), '-', 1, QStringLiteral("first")) +
                          QStringLiteral("\n") + overlong + QStringLiteral("\r") +
                          LayoutLine(QStringLiteral("UNIX"), '-', 2, QStringLiteral("second")) +
                          QStringLiteral("\r\n") +
                          LayoutLine(QStringLiteral("UNIX"), '-', 3, QStringLiteral("third"));
    auto server = StartScripted({
        {"home", kHome},
        {"dirs", QJsonObject{{kHome, QStringLiteral("total 0\r\n")},
                             {kHome + QStringLiteral("/mixed"), mixed}}},
    });
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.RemoteDirectoryItems(), QStringList{QStringLiteral("..")});
    QCOMPARE(fx.RemoteFileItems(), QStringList());

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("mixed")));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.RemoteFileItems(), (QStringList{QStringLiteral("first               \t1"),
                                                QStringLiteral("second              \t2"),
                                                QStringLiteral("third               \t3")}));
}

void TestListing::hundredThousandEntries() {
    // Names in a scattered order and mixed case, so the sort has work to do.
    constexpr int kFiles = 100000;
    constexpr int kDirectories = 2000;
    QByteArray listing;
    listing.reserve(80 * (kFiles + kDirectories));
    for (int i = 0; i < kFiles; ++i) {
        const int n = int((qint64(i) * 7919) % kFiles);
        const QString name = QStringLiteral("%1%2")
                                 .arg(QLatin1String(n % 2 ? "F" : "f"))
                                 .arg(n, 6, 10, QLatin1Char('0'));
        listing += LayoutLine(QStringLiteral("UNIX"), '-', n, name).toUtf8() + "\r\n";
    }
    for (int i = 0; i < kDirectories; ++i) {
        const int n = (i * 797) % kDirectories;
        listing += LayoutLine(QStringLiteral("UNIX"), 'd', 4096,
                              QStringLiteral("Dir%1").arg(n, 5, 10, QLatin1Char('0')))
                       .toUtf8() +
                   "\r\n";
    }
    QTemporaryDir payloadDir;
    const QString payload = payloadDir.filePath(QStringLiteral("listing"));
    {
        QFile f(payload);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(listing), listing.size());
    }
    auto server = StartScripted({
        {"home", kHome},
        {"dirs", QJsonObject{{kHome, QString()}}},
        {"commands", QJsonObject{{"LIST", QJsonObject{{"payload", LocalFile(payload)}}}}},
    });
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));

    QElapsedTimer clock;
    clock.start();
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    qInfo("listing of %d entries read and shown in %lld ms", kFiles + kDirectories,
          clock.elapsed());

    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.listing.files.size(), kFiles);
    QCOMPARE(fx.view.listing.directories.size(), kDirectories + 1);
    const QStringList files = fx.RemoteFileItems();
    for (int i = 0; i < kFiles; ++i) {
        const QString expected = QStringLiteral("%1%2")
                                     .arg(QLatin1String(i % 2 ? "F" : "f"))
                                     .arg(i, 6, 10, QLatin1Char('0'));
        if (!files[i].startsWith(expected + QLatin1Char(' '))) {
            QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i).arg(files[i])));
        }
    }
    const QStringList directories = fx.RemoteDirectoryItems();
    QCOMPARE(directories.first(), QStringLiteral(".."));
    QCOMPARE(directories.value(1), QStringLiteral("Dir00000            "));
    QCOMPARE(directories.last(), QStringLiteral("Dir01999            "));
    QVERIFY(SortedWithoutCase(directories));
}

void TestListing::boundedListing_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    const QString file = LayoutLine(QStringLiteral("UNIX"), '-', 5, QStringLiteral("f.txt"));
    const QString longDir =
        LayoutLine(QStringLiteral("UNIX"), 'd', 4096, QString(60000, QLatin1Char('n')));
    // The bounds as the design gives them (1,000,000 entries, 32,000,000 characters of names),
    // written out: rows made from the constants would follow any change of them.
    QTest::newRow("entries-at-the-bound") << file << 1000000 << 1000000;
    QTest::newRow("entries-past-the-bound") << file << 1005000 << 1000000;
    // 60,000-character names: the name bound (533 of them) comes long before the entry bound.
    QTest::newRow("long-names") << longDir << 600 << 533;
}

// A listing holds at most so many entries and name characters: beyond them the reading stops,
// the lists show what was read and StatusBox says the listing was cut.
void TestListing::boundedListing() {
    QFETCH(QString, line);
    QFETCH(int, count);
    QFETCH(int, shown);
    auto server = StartScripted({
        {"home", kHome},
        {"dirs", QJsonObject{{kHome, QString()}}},
        {"commands",
         QJsonObject{{"LIST", QJsonObject{{"payload", QJsonObject{{"repeat", line + "\r\n"},
                                                                  {"count", count}}}}}}},
    });
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));

    QCOMPARE(fx.messages, QStringList());
    const qsizetype read = fx.view.listing.files.size() + fx.view.listing.directories.size();
    // The parent directory ".." comes on top of what was read.
    QCOMPARE(read - 1, qsizetype(shown));
    if (shown < count) {
        QCOMPARE(fx.StatusText(),
                 QStringLiteral("Listing cut: only its first %1 entries are shown").arg(shown));
    } else {
        QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
    }
    QVERIFY(!fx.conn.OperationRunning);
    // The receive file keeps what the listing kept, and at most the chunk that reached the bound
    // beyond it, however much more the server sent.
    const qint64 lineBytes = line.size() + 2;
    const qint64 kept = QFileInfo(fx.session.DataFileName).size();
    QVERIFY2(
        kept >= shown * lineBytes && kept <= (shown + 1) * lineBytes + DataConnection::ChunkBytes,
        qPrintable(QString::number(kept)));
}

void TestListing::incompleteListingSaysSo_data() {
    QTest::addColumn<QJsonObject>("list");  // the LIST action
    QTest::addColumn<int>("shown");         // entries shown
    QTest::addColumn<QString>("reason");

    // 2,000 entries of 100 bytes each: a cut after 30,000 bytes leaves 300 whole lines.
    const QString line = LayoutLine(QStringLiteral("UNIX"), '-', 5, QStringLiteral("f%1.txt"));
    QString payload;
    for (int i = 0; i < 2000; ++i) {
        QString one = line.arg(i, 4, 10, QLatin1Char('0'));
        payload += one.leftJustified(98, QLatin1Char('x')) + QStringLiteral("\r\n");
    }
    QTest::newRow("reset-then-426")
        << QJsonObject{{"payload", payload},
                       {"cut_after", 30000},
                       {"cut_rst", true},
                       {"final", "426 Connection closed; transfer aborted."}}
        << 300 << QStringLiteral("426 Connection closed; transfer aborted.");
    QTest::newRow("all-data-then-451") << QJsonObject{{"payload", payload},
                                                      {"final_delay", 300},
                                                      {"final", "451 Local error in processing."}}
                                       << 2000 << QStringLiteral("451 Local error in processing.");
}

// A listing whose data connection broke, or whose transfer the server did not confirm, shows
// the entries that came whole, and says in StatusBox and in a message that it is incomplete and
// why.
void TestListing::incompleteListingSaysSo() {
    QFETCH(QJsonObject, list);
    QFETCH(int, shown);
    QFETCH(QString, reason);
    auto server = StartScripted({
        {"home", kHome},
        {"dirs", QJsonObject{{kHome, QString()}}},
        {"commands", QJsonObject{{"LIST", list}}},
    });
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));

    // A reset may lose some of what the server had sent before it, and a refusal may overtake
    // the last of the data: at most the lines before the end come.
    const int got = int(fx.view.listing.files.size());
    QVERIFY2(got <= shown && (got > 0 || shown == 0), qPrintable(QString::number(got)));
    shown = got;
    QCOMPARE(fx.view.listing.directories.size(), qsizetype(1));  // ".."
    // Only whole lines: no entry of a line cut short.
    for (const ListingEntry& e : std::as_const(fx.view.listing.files)) {
        QVERIFY2(e.name.size() == 44, qPrintable(e.name));
    }
    QCOMPARE(fx.StatusText(),
             QStringLiteral("Listing incomplete: only its first %1 entries are shown").arg(shown));
    const QString shownLine =
        shown == 0 ? QStringLiteral("No entry of it came.")
                   : QStringLiteral("Only the %1 entries that came are shown.").arg(shown);
    QCOMPARE(
        fx.messages,
        QStringList{
            QStringLiteral("The listing of /srv is incomplete: %1\n%2").arg(reason, shownLine)});
    QVERIFY(!fx.conn.OperationRunning);
}

void TestListing::realServers_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("pyftpdlib") << int(ServerProcess::Kind::Pyftpdlib);
    QTest::newRow("vsftpd") << int(ServerProcess::Kind::Vsftpd);
}

void TestListing::realServers() {
    QFETCH(int, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("pub/deeper")));
    QVERIFY(dir.mkpath(QStringLiteral("Docs")));
    for (const QString& name :
         {QStringLiteral("b.txt"), QStringLiteral("A.txt"),
          QStringLiteral("long file name with blanks.txt"), QStringLiteral("pub/inner.txt")}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }

    std::unique_ptr<ServerProcess> server;
    QString user = QStringLiteral("user");
    if (kind == int(ServerProcess::Kind::Pyftpdlib)) {
        server = StartPyftpdlib(root.path(), user, QStringLiteral("secret"));
    } else {
        server = StartVsftpd(root.path());
        user = QStringLiteral("anonymous");
    }
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), user, QStringLiteral("secret")));
    QCOMPARE(fx.conn.SystemType, QStringLiteral("UNIX"));

    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.messages, QStringList());
    const QString top = fx.view.CurrentDirectoryBox;
    QVERIFY2(top == QLatin1String("/") || top == root.path(), qPrintable(top));
    QStringList directories = fx.RemoteDirectoryItems();
    directories.removeAll(QStringLiteral("incoming            "));  // vsftpd's upload folder
    QStringList expectedDirectories = {QStringLiteral("Docs                "),
                                       QStringLiteral("pub                 ")};
    if (top != QLatin1String("/")) {
        expectedDirectories.prepend(QStringLiteral(".."));
    }
    QCOMPARE(directories, expectedDirectories);
    const QStringList files = fx.RemoteFileItems();
    QCOMPARE(files.size(), 3);
    QCOMPARE(files.value(0), QStringLiteral("A.txt               \t5"));
    QCOMPARE(files.value(1), QStringLiteral("b.txt               \t5"));
    QCOMPARE(fx.view.listing.files.value(2).name, QStringLiteral("long file name with blanks.txt"));
    QCOMPARE(fx.view.listing.files.value(2).size, qint64(30));

    QVERIFY(DoubleClick(fx, QStringLiteral("pub                 ")));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.CurrentDirectoryBox,
             top == QLatin1String("/") ? QStringLiteral("/pub") : top + QStringLiteral("/pub"));
    QCOMPARE(fx.RemoteDirectoryItems(),
             (QStringList{QStringLiteral(".."), QStringLiteral("deeper              ")}));
    QCOMPARE(fx.RemoteFileItems(), QStringList{QStringLiteral("inner.txt           \t13")});

    QVERIFY(DoubleClick(fx, QStringLiteral("..")));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.CurrentDirectoryBox, top);
    QCOMPARE(fx.RemoteFileItems(), files);

    // A directory that is not there.
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("missing")));
    QCOMPARE(FirstLines(fx.messages), QStringList{QStringLiteral("No rights to that directory!")});
    // Below it, the server's own words.
    QVERIFY2(fx.messages.value(0).contains(QLatin1String("\nThe server answered: 550 ")),
             qPrintable(fx.messages.value(0)));
    QCOMPARE(fx.RemoteFileItems(), files);
    QCOMPARE(fx.view.CurrentDirectoryBox, top);
}

void TestListing::machineListingOrList_data() {
    QTest::addColumn<bool>("offered");       // FEAT lists MLST
    QTest::addColumn<QJsonValue>("mlsd");    // the MLSD action (null: the server does not know it)
    QTest::addColumn<QStringList>("verbs");  // the listing commands of two listings
    QTest::addColumn<bool>("refused");       // the folder's listing was refused (a message)
    const QJsonObject served{{"payload",
                              "type=cdir;modify=20260102030405; /srv\r\n"
                              "type=dir;modify=20260102030405; sub\r\n"
                              "type=file;size=5;modify=20260102030405; a.txt\r\n"
                              "type=file;size=4096;modify=20260102030405; b.bin\r\n"}};
    QTest::newRow("mlsd") << true << QJsonValue(served) << QStringList{"MLSD", "MLSD"} << false;
    QTest::newRow("mlsd-refused-500")
        << true << QJsonValue(QJsonObject{{"reply", "500 'MLSD': command not understood."}})
        << QStringList{"MLSD", "LIST", "LIST"} << false;
    QTest::newRow("mlsd-unknown-502")
        << true << QJsonValue() << QStringList{"MLSD", "LIST", "LIST"} << false;
    // A refusal of the folder is no refusal of the command: it stands, and MLSD stays.
    QTest::newRow("mlsd-folder-refused-550")
        << true << QJsonValue(QJsonObject{{"reply", "550 /srv: Permission denied."}})
        << QStringList{"MLSD", "MLSD"} << true;
    QTest::newRow("not-offered") << false << QJsonValue(served) << QStringList{"LIST", "LIST"}
                                 << false;
}

// Where FEAT lists MLST the lists are read from MLSD; a server that refuses the command is asked
// LIST, then and for the rest of the session. Either way the lists show the same entries.
void TestListing::machineListingOrList() {
    QFETCH(bool, offered);
    QFETCH(QJsonValue, mlsd);
    QFETCH(QStringList, verbs);
    QFETCH(bool, refused);
    QJsonArray features{"211-Features:", " SIZE"};
    if (offered) {
        features.append(" MLST type*;size*;modify*;");
    }
    features.append("211 End");
    QJsonObject commands{{"FEAT", QJsonObject{{"reply", features}}}};
    if (!mlsd.isNull()) {
        commands.insert("MLSD", mlsd);
    }
    const QString home = LayoutLine(QStringLiteral("UNIX"), 'd', 4096, QStringLiteral("sub")) +
                         "\r\n" + LayoutLine(QStringLiteral("UNIX"), '-', 5, "a.txt") + "\r\n" +
                         LayoutLine(QStringLiteral("UNIX"), '-', 4096, "b.bin") + "\r\n";
    auto server = StartScripted(
        {{"home", kHome}, {"dirs", QJsonObject{{kHome, home}}}, {"commands", commands}});
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    for (int listing = 0; listing < 2; ++listing) {
        fx.messages.clear();
        Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
        if (refused) {
            QCOMPARE(fx.messages.size(), 1);
            QVERIFY2(fx.messages.first().contains(QLatin1String("550 /srv: Permission denied.")),
                     qPrintable(fx.messages.first()));
            continue;
        }
        QCOMPARE(fx.messages, QStringList());
        QCOMPARE(fx.RemoteDirectoryItems(),
                 (QStringList{QStringLiteral(".."), QStringLiteral("sub                 ")}));
        QCOMPARE(fx.RemoteFileItems(), (QStringList{QStringLiteral("a.txt               \t5"),
                                                    QStringLiteral("b.bin               \t4096")}));
    }
    QStringList listed;
    for (const QByteArray& c : CommandsAfterLogin(*server)) {
        if (c == "LIST" || c == "MLSD") {
            listed << QString::fromLatin1(c);
        }
    }
    QCOMPARE(listed, verbs);
}

// The same tree through pyftpdlib, which offers MLSD and is listed by it, and through vsftpd,
// which does not and is listed by LIST: the same entries (names, kinds, sizes, and the times to
// the minute, the most LIST gives).
void TestListing::machineListingGivesTheSameEntries() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("Docs")));
    QVERIFY(dir.mkpath(QStringLiteral("pub")));
    const QList<std::pair<QString, qsizetype>> files{{QStringLiteral("A.txt"), 5},
                                                     {QStringLiteral("big.bin"), 3 << 20},
                                                     {QStringLiteral("empty"), 0},
                                                     {QStringLiteral("name with  blanks.txt"), 17},
                                                     {QStringLiteral("über.txt"), 9}};
    for (const auto& [name, size] : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(QByteArray(size, 'x')), qint64(size));
    }
    struct Listed {
        QStringList entries;
        bool machine = false;
    };
    auto list = [&](bool pyftpdlib) {
        Listed out;
        std::unique_ptr<ServerProcess> server =
            pyftpdlib ? StartPyftpdlib(root.path(), QStringLiteral("user"), QStringLiteral("pw"))
                      : StartVsftpd(root.path());
        if (!server) {
            return out;
        }
        EngineFixture fx;
        if (!fx.Login(server->host(), pyftpdlib ? "user" : "anonymous", QStringLiteral("pw"))) {
            return out;
        }
        Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
        if (!fx.messages.isEmpty()) {
            out.entries = fx.messages;
            return out;
        }
        // What came over the data connection: facts and names, or long-listing lines.
        out.machine = ReadAll(fx.session.DataFileName).contains("type=file;");
        for (const QVector<ListingEntry>* l :
             {&fx.view.listing.directories, &fx.view.listing.files}) {
            for (const ListingEntry& e : *l) {
                if (e.name != QLatin1String("..")) {
                    out.entries << QStringLiteral("%1 %2 %3 %4")
                                       .arg(e.kind)
                                       .arg(e.name)
                                       .arg(e.size)
                                       .arg(e.modified.toSecsSinceEpoch() / 60);
                }
            }
        }
        return out;
    };
    // vsftpd first: its launcher makes the upload folder, which pyftpdlib then lists too.
    const Listed lines = list(false);
    const Listed machine = list(true);
    QVERIFY(machine.machine);
    QVERIFY(!lines.machine);
    QCOMPARE(machine.entries.size(), files.size() + 3);
    QCOMPARE(machine.entries, lines.entries);
}

void TestListing::openLink_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("answer");   // to the offer to download it
    QTest::addColumn<bool>("entered");  // the lists show the folder it leads to
    QTest::addColumn<bool>("asked");    // the server refused it: the offer was made
    QTest::addColumn<bool>("downloaded");
    QTest::newRow("to-a-folder") << "latest" << false << true << false << false;
    QTest::newRow("to-a-file-downloaded") << "notes" << true << false << true << true;
    QTest::newRow("to-a-file-declined") << "notes" << false << false << true << false;
}

// A link goes among the folders, with its target beside its name; a double click changes to it,
// and where the server refuses (a link to a file), the user is offered to download it instead.
void TestListing::openLink() {
    QFETCH(QString, link);
    QFETCH(bool, answer);
    QFETCH(bool, entered);
    QFETCH(bool, asked);
    QFETCH(bool, downloaded);
    const QByteArray notes("the notes, reached through a link\r\n");
    const QString home =
        LayoutLine(QStringLiteral("UNIX"), 'l', 11, QStringLiteral("latest -> release-1.2")) +
        QStringLiteral("\r\n") +
        LayoutLine(QStringLiteral("UNIX"), 'l', 9, QStringLiteral("notes -> notes.txt")) +
        QStringLiteral("\r\n") +
        LayoutLine(QStringLiteral("UNIX"), '-', notes.size(), QStringLiteral("notes.txt")) +
        QStringLiteral("\r\n");
    auto server = StartScripted(QJsonObject{
        {"home", kHome},
        {"dirs",
         QJsonObject{{kHome, home},
                     {kHome + QStringLiteral("/latest"),
                      LayoutLine(QStringLiteral("UNIX"), '-', 5, QStringLiteral("inner.txt")) +
                          QStringLiteral("\r\n")}}},
        {"files", QJsonObject{{kHome + QStringLiteral("/notes"), Base64(notes)},
                              {kHome + QStringLiteral("/notes.txt"), Base64(notes)}}},
    });
    QVERIFY(server);
    EngineFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.RemoteDirectoryItems(),
             (QStringList{QStringLiteral(".."), QStringLiteral("latest              "),
                          QStringLiteral("notes               ")}));
    QCOMPARE(fx.RemoteFileItems(),
             QStringList{QStringLiteral("notes.txt           \t%1").arg(notes.size())});
    ListingEntry chosen;
    for (const ListingEntry& e : std::as_const(fx.view.listing.directories)) {
        if (e.name == link) {
            chosen = e;
        }
    }
    QCOMPARE(chosen.kind, int(EntryLink));
    QCOMPARE(EntryToolTip(chosen), link == QLatin1String("latest")
                                       ? QStringLiteral("latest -> release-1.2")
                                       : QStringLiteral("notes -> notes.txt"));

    fx.answerYes = answer;
    Run(fx.engine->OpenRemoteLink(chosen, fx.localPath));
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.view.CurrentDirectoryBox, entered ? kHome + QLatin1Char('/') + link : kHome);
    if (entered) {
        QCOMPARE(fx.RemoteFileItems(), QStringList{QStringLiteral("inner.txt           \t5")});
    } else {
        // The lists stay on the folder that holds the link.
        QCOMPARE(fx.RemoteFileItems().size(), 1);
    }
    QCOMPARE(fx.questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(fx.questions.first(),
                 QStringLiteral("notes is a link (to notes.txt) that the server would not open "
                                "as a folder.\nThe server answered: 550 notes: No such file or "
                                "directory.\nDownload it as a file instead?"));
    }
    const QString local = QDir(fx.localPath).filePath(link);
    QCOMPARE(QFileInfo::exists(local), downloaded);
    if (downloaded) {
        QCOMPARE(ReadAll(local), notes);
    }
    QCOMPARE(server->commands().contains("RETR " + link.toUtf8()), downloaded);
    QCOMPARE(fx.StatusText(), downloaded ? QStringLiteral("Download: 1 of 1 files transferred")
                                         : QStringLiteral("Idle"));
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
}

// Supplies main(), which sets up the Qt application with its event loop and runs the slots. The
// moc output is included after it because the Q_OBJECT class is declared in a .cpp file and not in
// a header.
QTEST_MAIN(TestListing)
#include "tst_listing.moc"
