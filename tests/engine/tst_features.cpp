// What a server offers, and how names travel. After the login FEAT is asked once and OPTS UTF8
// ON after it; neither a refusal nor silence ends the session, and what FEAT listed stays in the
// session. Names are shown as UTF-8 where their bytes are UTF-8 and as Latin-1 where not, and a
// command that names a listed file or directory sends back exactly the bytes of the listing.

#include <QDir>
#include <QtTest>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

Q_DECLARE_METATYPE(kesto::NameEncoding)

namespace {

QByteArray ListingLine(char kind, qint64 size, const QByteArray& name,
                       const QByteArray& owner = "ftp") {
    return QByteArray(1, kind) + "rw-r--r--    1 " + owner.leftJustified(8, ' ') + " ftp      " +
           QByteArray::number(size).rightJustified(8, ' ') + " Jan 01  2024 " + name + "\r\n";
}

QList<QByteArray> Verbs(const QList<QByteArray>& lines) {
    QList<QByteArray> verbs;
    for (const QByteArray& line : lines) {
        verbs << line.split(' ').value(0);
    }
    return verbs;
}

// The command lines that start with the verb, as the server received them.
QList<QByteArray> LinesOf(const ServerProcess& server, const QByteArray& verb) {
    QList<QByteArray> out;
    for (const QByteArray& line : server.commands()) {
        if (line.startsWith(verb + ' ')) {
            out << line;
        }
    }
    return out;
}

QJsonObject FeatReply(const QStringList& features) {
    QJsonArray lines{QStringLiteral("211-Features:")};
    for (const QString& f : features) {
        lines.append(QLatin1Char(' ') + f);
    }
    lines.append(QStringLiteral("211 End"));
    return {{"reply", lines}};
}

}  // namespace

class TestFeatures : public QObject {
    Q_OBJECT
  private slots:
    void featReplies_data();
    void featReplies();
    void namesAsWritten_data();
    void namesAsWritten();
    void directoryInLatin1();
    void lookAlikesByTheirBytes_data();
    void lookAlikesByTheirBytes();
};

void TestFeatures::featReplies_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("offered");  // the features the session must remember
    QTest::addColumn<bool>("utf8Names");
    const QStringList all{"SIZE", "MDTM", "REST STREAM", "MLST", "EPSV", "UTF8", "AUTH TLS"};

    QTest::newRow("refused") << QJsonObject() << false << QStringList() << false;
    QTest::newRow("refused-500") << QJsonObject{{"FEAT", "500 FEAT not understood."}} << false
                                 << QStringList() << false;
    QTest::newRow("unanswered") << QJsonObject{{"FEAT", QJsonValue::Null}} << false << QStringList()
                                << false;
    QTest::newRow("single-line") << QJsonObject{{"FEAT", "211 No features."}} << false
                                 << QStringList() << false;
    QTest::newRow("multi-line-without-utf8")
        << QJsonObject{{"FEAT", FeatReply({"SIZE", "MDTM", "REST STREAM", "EPSV"})}} << true
        << QStringList{"SIZE", "MDTM", "REST STREAM", "EPSV"} << false;
    // As pyftpdlib answers: UTF8 listed, the question refused.
    QTest::newRow("multi-line-utf8-opts-refused")
        << QJsonObject{{"FEAT", FeatReply({"EPRT", "EPSV", "MDTM", "MLST type*;size*;modify*;",
                                           "REST STREAM", "SIZE", "TVFS", "UTF8", "AUTH TLS"})},
                       {"OPTS", "501 Invalid argument."}}
        << true << all << true;
    // As vsftpd answers: UTF-8 once asked, though FEAT does not say so.
    QTest::newRow("opts-accepted-utf8-not-listed")
        << QJsonObject{{"FEAT", FeatReply({"EPSV", "MDTM", "PASV", "REST STREAM", "SIZE"})},
                       {"OPTS", "200 Always in UTF8 mode."}}
        << true << QStringList{"SIZE", "MDTM", "REST STREAM", "EPSV"} << true;
    QTest::newRow("opts-accepted-feat-refused")
        << QJsonObject{{"OPTS", "200 UTF8 set to on"}} << false << QStringList() << true;
    QTest::newRow("opts-unanswered")
        << QJsonObject{{"FEAT", FeatReply({"UTF8"})}, {"OPTS", QJsonValue::Null}} << true
        << QStringList{"UTF8"} << true;
    // Lower case, a feature without its leading blank, a line written with the code.
    QTest::newRow("multi-line-odd-forms")
        << QJsonObject{{"FEAT", QJsonObject{{"reply", QJsonArray{"211-Extensions supported:",
                                                                 " size", "MDTM", "211-EPSV",
                                                                 " Auth TLS;SSL", "211 END"}}}}}
        << true << QStringList{"SIZE", "MDTM", "EPSV", "AUTH TLS"} << false;
    QTest::newRow("multi-line-cut-after-each-code")
        << QJsonObject{{"FEAT", QJsonObject{{"reply", FeatReply({"SIZE", "UTF8"}).value("reply")},
                                            {"split_after", 4}}}}
        << true << QStringList{"SIZE", "UTF8"} << true;
}

// Whatever FEAT and OPTS meet, the login goes on to SYST and the session works.
void TestFeatures::featReplies() {
    QFETCH(QJsonObject, commands);
    QFETCH(bool, listed);
    QFETCH(QStringList, offered);
    QFETCH(bool, utf8Names);
    auto server = StartScripted(
        {{"commands", commands}, {"files", QJsonObject{{"/f.txt", QStringLiteral("f")}}}});
    QVERIFY(server);
    EngineFixture f(1000);
    QVERIFY(f.Login(QStringLiteral("ftp://") + server->host(), QStringLiteral("user"),
                    QStringLiteral("pass")));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(Verbs(server->commands()),
             (QList<QByteArray>{"USER", "PASS", "FEAT", "OPTS", "SYST"}));
    QCOMPARE(server->commands().value(3), QByteArray("OPTS UTF8 ON"));

    const ServerFeatures& features = f.conn.Features;
    QCOMPARE(features.listed, listed);
    QCOMPARE(features.size, offered.contains(QLatin1String("SIZE")));
    QCOMPARE(features.mdtm, offered.contains(QLatin1String("MDTM")));
    QCOMPARE(features.restStream, offered.contains(QLatin1String("REST STREAM")));
    QCOMPARE(features.mlst, offered.contains(QLatin1String("MLST")));
    QCOMPARE(features.epsv, offered.contains(QLatin1String("EPSV")));
    QCOMPARE(features.utf8, offered.contains(QLatin1String("UTF8")));
    QCOMPARE(features.authTls, offered.contains(QLatin1String("AUTH TLS")));
    QCOMPARE(f.conn.Utf8Names, utf8Names);
    QCOMPARE(f.conn.SystemType, QStringLiteral("UNIX"));

    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.view.RemoteFile(QStringLiteral("f.txt")).size, qint64(1));
    QVERIFY(f.conn.SessionOpen);
}

void TestFeatures::namesAsWritten_data() {
    QTest::addColumn<bool>("utf8Server");  // the server took OPTS UTF8 ON
    QTest::addColumn<QByteArray>("line");  // the listing line
    QTest::addColumn<QByteArray>("name");  // the name's bytes in it
    QTest::addColumn<QString>("shown");
    QTest::addColumn<NameEncoding>("encoding");
    struct Row {
        const char* tag;
        QByteArray name;
        QByteArray owner;
        QString shown;
        NameEncoding encoding;
    };
    const Row rows[] = {
        {"ascii", "plain.txt", "ftp", QStringLiteral("plain.txt"), NameEncoding::Utf8},
        {"utf8", "gr\xc3\xbc\xc3\x9f.txt", "ftp", QStringLiteral("grüß.txt"), NameEncoding::Utf8},
        {"latin1", "caf\xe9.txt", "ftp", QStringLiteral("café.txt"), NameEncoding::Latin1},
        {"latin1-all-high", "\xe0\xe9\xee\xf5\xfc", "ftp", QStringLiteral("àéîõü"),
         NameEncoding::Latin1},
        // The line is no UTF-8 (its owner is Latin-1) but the name by itself is.
        {"latin1-owner-utf8-name", "\xc3\xa9t\xc3\xa9.txt", "j\xf6rg", QStringLiteral("été.txt"),
         NameEncoding::Utf8},
        // A cut UTF-8 sequence: the whole name reads as Latin-1.
        {"broken-utf8", "bad\xc3(.txt", "ftp", QStringLiteral("badÃ(.txt"), NameEncoding::Latin1},
    };
    for (const bool utf8 : {false, true}) {
        for (const Row& r : rows) {
            QTest::addRow("%s-%s", utf8 ? "utf8-server" : "plain-server", r.tag)
                << utf8 << ListingLine('-', 7, r.name, r.owner) << r.name << r.shown << r.encoding;
        }
    }
}

// Listed, shown, downloaded and read: each RETR names the file in the listing's own bytes.
void TestFeatures::namesAsWritten() {
    QFETCH(bool, utf8Server);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(NameEncoding, encoding);
    QJsonObject commands;
    if (utf8Server) {
        commands.insert(QStringLiteral("OPTS"), QStringLiteral("200 UTF8 set to on"));
    }
    // The scripted server reads a command that is no UTF-8 as Latin-1, so the file's key is the
    // name as shown.
    auto server = StartScripted({{"dirs", QJsonObject{{"/", Hex(line)}}},
                                 {"files", QJsonObject{{QLatin1Char('/') + shown, "content"}}},
                                 {"commands", commands}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.conn.Utf8Names, utf8Server);
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.view.listing.files.size(), 1);
    const ListingEntry entry = f.view.listing.files.first();
    QCOMPARE(entry.name, shown);
    QCOMPARE(entry.encoding, encoding);
    QCOMPARE(f.RemoteFileItems(), QStringList{FileItemText(shown, 7)});

    f.Transfer(DirectionDownload, {shown});
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(QDir(f.localPath).filePath(shown)), QByteArray("content"));
    f.ReadFile(shown);
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(f.session.DataFileName), QByteArray("content"));
    QCOMPARE(LinesOf(*server, "RETR"), (QList<QByteArray>{"RETR " + name, "RETR " + name}));
}

// A directory named in Latin-1: the double click changes to it by the listing's bytes.
void TestFeatures::directoryInLatin1() {
    const QByteArray latin1 = "r\xe9sum\xe9";
    auto server = StartScripted(
        {{"dirs", QJsonObject{{"/", Hex(ListingLine('d', 4096, latin1))},
                              {QStringLiteral("/résumé"), Hex(ListingLine('-', 2, "cv.txt"))}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.RemoteDirectoryItems(), QStringList{DirectoryItemText(QStringLiteral("résumé"))});

    Run(f.engine->connection.remote.DirectoryDoubleClicked(f.view.listing.directories.value(0)));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(LinesOf(*server, "CWD"), QList<QByteArray>{"CWD " + latin1});
    // The server gives its path in UTF-8.
    QCOMPARE(f.view.CurrentDirectoryBox, QStringLiteral("/résumé"));
    QCOMPARE(f.RemoteFileItems(), QStringList{FileItemText(QStringLiteral("cv.txt"), 2)});
}

void TestFeatures::lookAlikesByTheirBytes_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("latin1");  // the Latin-1 entry of the two, or the UTF-8 one
    for (const char* action :
         {"delete-file", "delete-folder", "rename", "enter", "resume", "download-folder"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1-latin1").arg(QLatin1String(action))))
            << QString::fromLatin1(action) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1-utf8").arg(QLatin1String(action))))
            << QString::fromLatin1(action) << false;
    }
}

// A folder holding "café" twice, once in Latin-1 and once in UTF-8 (a file and a folder of each):
// every command that names one of them sends its own bytes, never the other's, and a question
// or a message about it says which one by its bytes.
void TestFeatures::lookAlikesByTheirBytes() {
    QFETCH(QString, action);
    QFETCH(bool, latin1);
    const QByteArray latin1Name = "caf\xe9";
    const QByteArray utf8Name = "caf\xc3\xa9";
    const QByteArray listing =
        ListingLine('-', 7, latin1Name + ".txt") + ListingLine('-', 7, utf8Name + ".txt") +
        ListingLine('d', 4096, latin1Name) + ListingLine('d', 4096, utf8Name);
    // The scripted server reads both names as "café": what tells them apart is the bytes it
    // received.
    auto server = StartScripted(
        {{"dirs", QJsonObject{{"/", Hex(listing)},
                              {QStringLiteral("/café"), Hex(ListingLine('-', 1, "x.txt"))}}},
         {"files", QJsonObject{{QStringLiteral("/café.txt"), "content"},
                               {QStringLiteral("/café/x.txt"), "x"}}},
         {"commands",
          action == QLatin1String("resume")
              ? QJsonObject{{"RETR", QJsonArray{QJsonObject{{"cut_after", 3},
                                                            {"final", "426 Transfer aborted."}}}}}
              : QJsonObject()}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.view.listing.files.size(), 2);
    QCOMPARE(f.view.listing.directories.size(), 2);
    const NameEncoding encoding = latin1 ? NameEncoding::Latin1 : NameEncoding::Utf8;
    ListingEntry file;
    ListingEntry folder;
    for (const ListingEntry& e : f.view.listing.files) {
        file = e.encoding == encoding ? e : file;
    }
    for (const ListingEntry& e : f.view.listing.directories) {
        folder = e.encoding == encoding ? e : folder;
    }
    QCOMPARE(file.name, QStringLiteral("café.txt"));
    QCOMPARE(folder.name, QStringLiteral("café"));
    const QByteArray name = latin1 ? latin1Name : utf8Name;
    const QString which =
        latin1 ? QStringLiteral("(bytes: caf\\xE9") : QStringLiteral("(bytes: caf\\xC3\\xA9");

    f.answerYes = true;
    if (action == QLatin1String("delete-file")) {
        Run(f.engine->connection.remoteFiles.Delete({file}));
        QCOMPARE(LinesOf(*server, "DELE"), QList<QByteArray>{"DELE " + name + ".txt"});
        QCOMPARE(f.questions.size(), 1);
        QVERIFY2(f.questions.first().contains(which), qPrintable(f.questions.first()));
    } else if (action == QLatin1String("delete-folder")) {
        // The server refuses: the folder holds a file. The message says which folder it was.
        Run(f.engine->connection.remoteFiles.Delete({folder}));
        QCOMPARE(LinesOf(*server, "RMD"), QList<QByteArray>{"RMD " + name});
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(which), qPrintable(f.messages.first()));
    } else if (action == QLatin1String("rename")) {
        Run(f.engine->connection.remoteFiles.Rename(file, QStringLiteral("other.txt")));
        QCOMPARE(LinesOf(*server, "RNFR"), QList<QByteArray>{"RNFR " + name + ".txt"});
        QCOMPARE(LinesOf(*server, "RNTO"), QList<QByteArray>{"RNTO other.txt"});
    } else if (action == QLatin1String("enter")) {
        Run(f.engine->connection.remote.DirectoryDoubleClicked(folder));
        QCOMPARE(LinesOf(*server, "CWD"), QList<QByteArray>{"CWD " + name});
        QCOMPARE(f.RemoteFileItems(), QStringList{FileItemText(QStringLiteral("x.txt"), 1)});
    } else if (action == QLatin1String("resume")) {
        // A cut download leaves a partial file; the next one checks it with SIZE and MDTM.
        QVERIFY(!Run(f.engine->connection.download.DownloadFile(file, f.localPath)));
        // Not resumed: the download starts over.
        f.view.existingAnswers = {{ExistingAction::Overwrite, QString(), false}};
        QVERIFY(Run(f.engine->connection.download.DownloadFile(file, f.localPath)));
        const QList<QByteArray> sizes = LinesOf(*server, "SIZE");
        const QList<QByteArray> times = LinesOf(*server, "MDTM");
        QVERIFY(!sizes.isEmpty());
        QVERIFY(!times.isEmpty());
        for (const QByteArray& line : sizes + times) {
            QCOMPARE(line.mid(5), name + ".txt");
        }
        QCOMPARE(LinesOf(*server, "RETR"),
                 (QList<QByteArray>{"RETR " + name + ".txt", "RETR " + name + ".txt"}));
    } else {
        Run(f.engine->folders.DownloadFolder(folder, f.localPath));
        QCOMPARE(LinesOf(*server, "CWD").value(0), "CWD " + name);
        QCOMPARE(ReadAll(QDir(f.localPath).filePath(QStringLiteral("café/x.txt"))),
                 QByteArray("x"));
    }
}

QTEST_MAIN(TestFeatures)
#include "tst_features.moc"
