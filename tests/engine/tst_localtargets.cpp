// The local side of a transfer: a download never lands on, and an upload never reads, one of
// KESTO's own work files in the working directory (which is also the first local folder); such a
// transfer is refused before any command, and no work file and no user file changes. Nor is a
// download's partial file ever a work file, not even through a link under the partial's name. A
// remote
// name the local file system cannot hold, or that could pass for another, is refused before RETR;
// and every name is shown with visible escapes wherever it is shown.

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "support/TestSupport.h"

#include "core/PartialFile.h"
#include "rules/ListingLine.h"
#include "rules/LocalName.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

using namespace kesto;
using namespace kesto::test;

namespace {

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// How the local folder of the transfer names the working directory (or another folder).
enum class Folder { Working, WorkingByDotDot, WorkingByLink, Other };

QString FolderPath(Folder folder, const ScopedWorkDir& work) {
    switch (folder) {
        case Folder::Working:
            return work.path();
        case Folder::WorkingByDotDot:
            return work.file(QStringLiteral("sub/.."));
        case Folder::WorkingByLink:
            return work.file(QStringLiteral("here"));
        case Folder::Other:
            return work.file(QStringLiteral("sub"));
    }
    return {};
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        out.insert(name, ReadAll(dir.filePath(name)));
    }
    return out;
}

QString U(char32_t c) {
    return kesto::test::CodePoint(c);
}

// Whether a shown text still holds a character that hides, reorders or breaks what is shown.
bool HoldsHidden(const QString& text) {
    for (const uint c : text.toUcs4()) {
        if (c < 32 || (c >= 127 && c <= 0x9F) || IsDisguising(c)) {
            return true;
        }
    }
    return false;
}

// The commands of one verb the server received.
int CountOf(const ServerProcess& server, const QByteArray& verb) {
    int n = 0;
    for (const QByteArray& c : server.commands()) {
        n += c.startsWith(verb + ' ') ? 1 : 0;
    }
    return n;
}

}  // namespace

Q_DECLARE_METATYPE(Folder)

class TestLocalTargets : public QObject {
    Q_OBJECT
  private slots:
    void workFilesRefused_data();
    void workFilesRefused();
    void partialNeverAWorkFile_data();
    void partialNeverAWorkFile();
    void namesRefusedBeforeRetr_data();
    void namesRefusedBeforeRetr();
    void namesShownAsTheyAre_data();
    void namesShownAsTheyAre();
};

void TestLocalTargets::workFilesRefused_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<bool>("refused");
    for (const bool download : {true, false}) {
        const char* way = download ? "download" : "upload";
        for (const QString& name : WorkFileNames()) {
            QTest::addRow("%s-%s", way, qPrintable(name))
                << download << name << Folder::Working << true;
        }
        QTest::addRow("%s-FTPLOG.TMP-folder-by-dot-dot", way)
            << download << QStringLiteral("FTPLOG.TMP") << Folder::WorkingByDotDot << true;
        QTest::addRow("%s-ftpalias.dat-folder-by-link", way)
            << download << QStringLiteral("ftpalias.dat") << Folder::WorkingByLink << true;
        // The same names anywhere else are the user's files like any other.
        QTest::addRow("%s-FTPDATA.TMP-in-another-folder", way)
            << download << QStringLiteral("FTPDATA.TMP") << Folder::Other << false;
    }
}

void TestLocalTargets::workFilesRefused() {
    QFETCH(bool, download);
    QFETCH(QString, name);
    QFETCH(Folder, folder);
    QFETCH(bool, refused);
    const QByteArray remote = "the server's " + name.toUtf8() + "\n";
    auto server = StartScripted({{"files", QJsonObject{{name, QString::fromUtf8(remote)}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(QDir(f.workDir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(f.workDir.path(), f.workDir.file(QStringLiteral("here"))));
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.RemoteFileItems().size(), 1);
    // The hotlist and its copy as the user's sites, and in the other folder a user's file of
    // the same name to upload or replace.
    QVERIFY(WriteFile(QStringLiteral("ftpalias.dat"),
                      "1\r\n\"mine\"\r\n\"h\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n"));
    QVERIFY(WriteFile(QStringLiteral("ftpalias.dat.bak"), "0\r\n"));
    const QString local = QDir(FolderPath(folder, f.workDir)).filePath(name);
    if (folder == Folder::Other) {
        QVERIFY(WriteFile(local, "the user's own file\n"));
    }
    f.answerYes = true;
    f.localPath = FolderPath(folder, f.workDir);
    const QMap<QString, QByteArray> before = Snapshot(f.workDir.path());
    const qsizetype commandsBefore = server->commands().size();

    f.Transfer(download ? DirectionDownload : DirectionUpload, {name});

    if (!refused) {
        QCOMPARE(f.messages, QStringList());
        if (download) {
            QCOMPARE(ReadAll(local), remote);
        } else {
            QVERIFY(server->waitForReceived("STOR " + name.toUtf8() + "\r\n"));
        }
        return;
    }
    // Refused with its reason, before any command, nothing asked, nothing changed.
    QCOMPARE(f.messages, QStringList{WorkFileRefusal(name)});
    QVERIFY(f.messages.value(0).contains(QStringLiteral("work files")));
    QCOMPARE(f.questions, QStringList());
    // A command sent would have been answered, so the server has recorded it by now.
    QCOMPARE(server->commands().size(), commandsBefore);
    const QMap<QString, QByteArray> after = Snapshot(f.workDir.path());
    for (const QString& file : before.keys()) {
        QVERIFY2(after.value(file) == before.value(file), qPrintable(file));
    }
    QCOMPARE(after.keys(), before.keys());
}

void TestLocalTargets::partialNeverAWorkFile_data() {
    QTest::addColumn<bool>("hard");
    QTest::newRow("hard link") << true;
    QTest::newRow("symbolic link") << false;
}

// A link to the hotlist under a partial file's name, the hotlist ending in facts that would let it
// go on: no resume is offered, nothing is appended to the hotlist, and the download starts over.
void TestLocalTargets::partialNeverAWorkFile() {
    QFETCH(bool, hard);
    const QByteArray remote(4000, 'r');
    auto server = StartScripted({{"files", QJsonObject{{"f.bin", QString::fromUtf8(remote)}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.RemoteFileItems().size(), 1);
    const PartialNote note{f.conn.SiteUser + QLatin1Char('@') + f.conn.SiteHost,
                           f.conn.CurrentRemotePath, QStringLiteral("f.bin"), remote.size(),
                           QString()};
    const QByteArray sites =
        "1\r\n\"mine\"\r\n\"h\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n" + PartialFacts(note);
    QVERIFY(WriteFile(QStringLiteral("ftpalias.dat"), sites));
    const QString hotlist = f.workDir.file(QStringLiteral("ftpalias.dat"));
    const QString partial = PartialFilePath(f.workDir.path(), QStringLiteral("f.bin"));
    if (hard) {
        QCOMPARE(
            ::link(QFile::encodeName(hotlist).constData(), QFile::encodeName(partial).constData()),
            0);
    } else {
        QVERIFY(QFile::link(hotlist, partial));
    }
    f.answerYes = true;
    f.localPath = f.workDir.path();

    f.Transfer(DirectionDownload, {QStringLiteral("f.bin")});
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.questions, QStringList());
    QCOMPARE(CountOf(*server, "REST"), 0);
    QCOMPARE(ReadAll(f.workDir.file(QStringLiteral("f.bin"))), remote);
    QCOMPARE(ReadAll(hotlist), sites);
    QVERIFY(!QFileInfo(partial).exists() && !QFileInfo(partial).isSymLink());
}

void TestLocalTargets::namesRefusedBeforeRetr_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QString umlauts;
    for (int i = 0; i < 150; ++i) {
        umlauts += QChar(0xE4);
    }
    QTest::newRow("300-bytes-of-utf8") << umlauts << true;
    QTest::newRow("255-bytes-kept") << QString(251, QLatin1Char('a')) + ".bin" << false;
    QTest::newRow("right-to-left-override") << "invoice" + U(0x202E) + "txt.exe" << true;
    QTest::newRow("first-strong-isolate") << "a" + U(0x2068) + "b.txt" << true;
    QTest::newRow("zero-width-space") << "pay" + U(0x200B) + "pal.txt" << true;
    QTest::newRow("byte-order-mark") << U(0xFEFF) + "a.txt" << true;
    QTest::newRow("line-separator") << "a" + U(0x2028) + "b.txt" << true;
    QTest::newRow("paragraph-separator") << "a" + U(0x2029) + "b.txt" << true;
}

// Nothing is fetched for a name that cannot be stored or could pass for another: the message
// says why, no RETR goes out, no file is made; the list shows the name with its escapes.
void TestLocalTargets::namesRefusedBeforeRetr() {
    QFETCH(QString, name);
    QFETCH(bool, refused);
    const QByteArray remote("the server's file\n");
    auto server = StartScripted({{"files", QJsonObject{{name, QString::fromUtf8(remote)}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(QDir(f.workDir.path()).mkdir(QStringLiteral("down")));
    f.localPath = f.workDir.file(QStringLiteral("down"));
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.RemoteFileItems(), QStringList{FileItemText(VisibleName(name), remote.size())});

    f.Transfer(DirectionDownload, {name});

    const QStringList stored = QDir(f.localPath).entryList(QDir::Files | QDir::Hidden);
    if (!refused) {
        QCOMPARE(f.messages, QStringList());
        QCOMPARE(stored, QStringList{name});
        return;
    }
    QCOMPARE(f.messages, QStringList{LocalNameRefusal(name)});
    // The message itself shows the name with escapes: nothing in it hides or reorders.
    QVERIFY(!HoldsHidden(f.messages.value(0)));
    QCOMPARE(CountOf(*server, "RETR"), 0);
    QCOMPARE(CountOf(*server, "TYPE"), 0);
    QCOMPARE(stored, QStringList());
}

void TestLocalTargets::namesShownAsTheyAre_data() {
    QTest::addColumn<QString>("name");
    // Names a local file system holds, shown with escapes all the same.
    QTest::newRow("c1-next-line") << "first" + U(0x85) + "second.txt";
    QTest::newRow("text-that-looks-like-an-escape")
        << QString::fromUtf8("a\u2039U+202E\u203Ab.txt");
}

// The remote list, the folder's path, the "Replace it?" question, a failure message quoting the
// server, the progress line and the viewer's title all show a name through VisibleName.
void TestLocalTargets::namesShownAsTheyAre() {
    QFETCH(QString, name);
    const QString home = "/" + name;
    auto server = StartScripted(
        {{"home", home},
         {"files", QJsonObject{{name, "the server's text\r\n"}}},
         {"commands", QJsonObject{{"RETR", QJsonArray{"550 {arg}: no access.", QJsonObject{}}}}}});
    QVERIFY(server);
    EngineFixture f;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.view.CurrentDirectoryBox, VisibleName(home));
    const QByteArray text("the server's text\r\n");
    QCOMPARE(f.RemoteFileItems(), QStringList{FileItemText(VisibleName(name), text.size())});

    QVERIFY(WriteFile(f.workDir.file(name), "the user's own file\n"));
    f.answerYes = true;
    f.Transfer(DirectionDownload, {name});
    const QString shown = VisibleName(name);
    QCOMPARE(f.questions,
             QStringList{shown + " already exists in " +
                         VisibleName(QDir::toNativeSeparators(f.localPath)) + ". Replace it?"});
    QCOMPARE(f.messages,
             QStringList{"Transfer of " + shown + " failed: 550 " + shown + ": no access."});
    QCOMPARE(ReadAll(f.workDir.file(name)), QByteArray("the user's own file\n"));

    f.ReadFile(name);
    QCOMPARE(f.view.viewedTitles, QStringList{shown});
    for (const QString& text : f.questions + f.messages + f.view.viewedTitles) {
        QVERIFY2(!HoldsHidden(text), qPrintable(text));
    }
}

QTEST_MAIN(TestLocalTargets)
#include "tst_localtargets.moc"
