// Everyday work through the real main window (offscreen) against pyftpdlib, vsftpd and the
// scripted server: Cancel from the FILE menu and by Escape during a 64 MiB download, every new
// command refused while an operation runs, Refresh (F5 and the context menus) with the local list
// following its folder on its own, New Folder, Rename and Delete on both servers and the server's
// own words when it refuses, whole folders downloaded and uploaded (a three-level tree with
// blanks, non-ASCII names and a link loop), and links shown among the folders, opened, and
// downloaded where they lead to a file.

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "app/Program.h"
#include "core/PartialFile.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/LocalPanes.h"
#include "ui/MainForm.h"

using kesto::test::ItemTexts;
using kesto::test::kEventWaitMs;
using kesto::test::ReadAll;
using kesto::test::RowStartingWith;
using kesto::test::SelectRow;
using kesto::test::ServerProcess;
using kesto::test::Sha256;

namespace {

using Fixture = kesto::test::ProgramFixture;

const QString kBusy = QStringLiteral("Busy: wait for the current operation to finish");
const QString kBig = QStringLiteral("big.bin");

// A server for the window tests, the site's starting folder on it, and where that folder lies on
// disk (vsftpd lets the anonymous user write only in "incoming").
struct Served {
    std::unique_ptr<ServerProcess> server;
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    QString startDir;
    QString folder;  // the starting folder on disk
};

Served Serve(const QString& kind, const QString& root) {
    Served s;
    if (kind == QLatin1String("pyftpdlib")) {
        s.server = kesto::test::StartPyftpdlib(root, s.user, s.password);
        s.folder = root;
    } else if (kind == QLatin1String("vsftpd")) {
        s.server = kesto::test::StartVsftpd(root);
        s.user = QStringLiteral("anonymous");
        s.startDir = QStringLiteral("incoming");
        s.folder = QDir(root).filePath(QStringLiteral("incoming"));
    } else if (kind == QLatin1String("pure-ftpd")) {
        s.server = kesto::test::StartPureFtpd(root, s.user, s.password);
        s.folder = root;
    }
    return s;
}

// The site in the hotlist, the program built and shown, and the site chosen from the menu.
bool Connect(Fixture& f, const QString& host, const QString& user, const QString& password,
             const QString& startDir) {
    const QByteArray hotlist = "1\r\n\"site\"\r\n\"" + host.toUtf8() + "\"\r\n\"" + user.toUtf8() +
                               "\"\r\n\"\"\r\n\"" + startDir.toUtf8() + "\"\r\n";
    if (!f.touch(QStringLiteral("ftpalias.dat"), hotlist)) {
        return false;
    }
    f.build();
    if (!f.showActive() || f.s().SiteCount() != 1) {
        return false;
    }
    // The password store may be absent: the password goes straight into the table, as the
    // HotList Manager leaves it, and is not fetched again.
    f.s().SiteTable[0].password = password;
    f.s().SiteTable[0].passwordPending = false;
    f.messages.clear();
    f.c().FTPSite.at(1)->trigger();
    return f.settle() && f.c().RemoteHostName->text() == host && f.messages.isEmpty();
}

bool Connect(Fixture& f, const Served& s) {
    return Connect(f, s.server->host(), s.user, s.password, s.startDir);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList Verbs(const ServerProcess& server) {
    QStringList out;
    for (const QByteArray& c : server.commands()) {
        out << QString::fromUtf8(c);
    }
    return out;
}

// The row of a remote list whose entry has this whole name.
QModelIndex RowNamed(QAbstractItemView* list, const QString& name) {
    const QAbstractItemModel* model = list->model();
    for (int i = 0; model != nullptr && i < model->rowCount(); ++i) {
        const QModelIndex row = model->index(i, 0);
        if (kesto::test::WholeNameAt(row) == name) {
            return row;
        }
    }
    return {};
}

QStringList Names(QAbstractItemView* list) {
    QStringList out;
    const QAbstractItemModel* model = list->model();
    for (int i = 0; model != nullptr && i < model->rowCount(); ++i) {
        out << kesto::test::WholeNameAt(model->index(i, 0));
    }
    return out;
}

// The user makes the row current in the list that has the focus, as a click does.
void Choose(QAbstractItemView* list, const QModelIndex& row) {
    list->setFocus(Qt::MouseFocusReason);
    list->setCurrentIndex(row);
}

// A context menu as the user reads it: texts (separators as "-") and their keys.
QStringList MenuOf(const QWidget* list) {
    QStringList out;
    for (const QAction* a : list->actions()) {
        QString item = a->isSeparator() ? QStringLiteral("-") : a->text();
        if (!a->shortcut().isEmpty()) {
            item += QLatin1Char('\t') + a->shortcut().toString();
        }
        out << item;
    }
    return out;
}

// The three-level tree of the folder tests: blanks and non-ASCII names, an empty folder, a link
// to a folder above (a loop) and a link to a file, neither of which is followed.
bool MakeTree(const QString& at) {
    const QDir tree(at);
    return WriteFile(tree.filePath(QStringLiteral("top.txt")), "top\n") &&
           WriteFile(tree.filePath(QStringLiteral("dir ü/Grüße.txt")), "Grüße aus dem Ordner\n") &&
           WriteFile(tree.filePath(QStringLiteral("dir ü/sub two/deep file.bin")),
                     QByteArray(70000, '\x5a') + QByteArray("\x00\xff\r\n", 4)) &&
           QDir().mkpath(tree.filePath(QStringLiteral("empty dir"))) &&
           QFile::link(QStringLiteral(".."), tree.filePath(QStringLiteral("dir ü/loop"))) &&
           QFile::link(QStringLiteral("top.txt"), tree.filePath(QStringLiteral("link.txt")));
}

// `diff -r` of two trees, the links left out: exit 0 when they hold the same.
int DiffTrees(const QString& a, const QString& b) {
    return QProcess::execute(QStringLiteral("diff"),
                             {QStringLiteral("-r"), QStringLiteral("-x"), QStringLiteral("loop"),
                              QStringLiteral("-x"), QStringLiteral("link.txt"), a, b});
}

}  // namespace

class TestEveryday : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void contextMenusAndKeys();
    void cancelDownload_data();
    void cancelDownload();
    void newCommandsRefusedWhileBusy();
    void refreshAndTheLocalFolder();
    void remoteFiles_data();
    void remoteFiles();
    void refusalsShowTheServersText_data();
    void refusalsShowTheServersText();
    void namesWithLineBreaksRefused();
    void downloadFolder_data();
    void downloadFolder();
    void uploadFolder_data();
    void uploadFolder();
    void folderGoesOnPastAFailedFile();
    void links_data();
    void links();

  private:
    QTemporaryDir big_;  // a 64 MiB file, made once
};

void TestEveryday::initTestCase() {
    QVERIFY(big_.isValid());
    QFile f(big_.filePath(kBig));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QRandomGenerator random(1225);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 64; ++i) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        QCOMPARE(f.write(block), block.size());
    }
}

void TestEveryday::contextMenusAndKeys() {
    Fixture f;
    f.build();
    kesto::MainControls& c = f.c();
    QCOMPARE(MenuOf(c.RemoteHostDirectory),
             (QStringList{"Download F&older", "-", "Re&fresh\tF5", "-", "&New Folder\tF7",
                          "&Rename\tF2", "&Delete\tDel"}));
    QCOMPARE(MenuOf(c.RemoteHostFiles),
             (QStringList{"Do&wnload", "-", "Re&fresh\tF5", "-", "&New Folder\tF7", "&Rename\tF2",
                          "&Delete\tDel"}));
    QCOMPARE(MenuOf(c.LocalDirectory),
             (QStringList{"Upload F&older", "-", "Re&fresh\tF5", "-", "&New Folder"}));
    QCOMPARE(MenuOf(c.LocalFiles), (QStringList{"&Upload", "-", "Re&fresh\tF5", "-", "&New Folder",
                                                "&Rename\tF2", "&Delete\tDel"}));
    for (QWidget* list :
         {static_cast<QWidget*>(c.RemoteHostDirectory), static_cast<QWidget*>(c.RemoteHostFiles),
          static_cast<QWidget*>(c.LocalDirectory), static_cast<QWidget*>(c.LocalFiles)}) {
        QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    }
    // F2 and Del act on the list that has the focus, the others anywhere in the window.
    QCOMPARE(c.RENAMEFILE->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(c.DELETEDIRECTORY->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(c.RENAMELOCAL->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(c.DELETELOCAL->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(c.REFRESH->shortcutContext(), Qt::WindowShortcut);
    QVERIFY(f.form().actions().contains(c.REFRESH));
    QVERIFY(f.form().actions().contains(c.NEWFOLDER));
}

void TestEveryday::cancelDownload_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("pyftpdlib, Escape") << QStringLiteral("pyftpdlib") << true;
    QTest::newRow("pyftpdlib, FILE menu") << QStringLiteral("pyftpdlib") << false;
    QTest::newRow("vsftpd, Escape") << QStringLiteral("vsftpd") << true;
    QTest::newRow("vsftpd, FILE menu") << QStringLiteral("vsftpd") << false;
}

// Cancel during a 64 MiB download hands the window back at once: no file under the name, the
// session in step for the next listing (F5), Cancel offered only while the transfer ran.
void TestEveryday::cancelDownload() {
    QFETCH(QString, kind);
    QFETCH(bool, byEscape);
    Served served = Serve(kind, big_.path());
    QVERIFY(served.server);
    served.startDir.clear();  // the file lies at the top
    Fixture f;
    QVERIFY(Connect(f, served));
    kesto::MainControls& c = f.c();
    kesto::ConnectionState& s = f.conn();
    QVERIFY(!c.CANCEL->isEnabled());
    const QModelIndex row = RowNamed(c.RemoteHostFiles, kBig);
    QVERIFY(row.isValid());
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    SelectRow(c.RemoteHostFiles, row);

    bool offered = false;
    QElapsedTimer sinceCancel;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (s.DataState != kesto::DataReceiving || f.engine().connection.data.Received() == 0) {
            return;
        }
        user.stop();
        offered = c.CANCEL->isEnabled();
        sinceCancel.start();
        if (byEscape) {
            QTest::keyClick(&f.form(), Qt::Key_Escape);
        } else {
            c.CANCEL->trigger();
        }
    });
    user.start(0);
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    qInfo("%s: the window was back %lld ms after Cancel", qPrintable(kind), sinceCancel.elapsed());
    QVERIFY2(!user.isActive(), "no data moved");
    QVERIFY(offered);
    QVERIFY(!c.CANCEL->isEnabled());
    QVERIFY(!s.OperationRunning);
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Cancelled"));
    QVERIFY(!QFileInfo::exists(f.path(kBig)));
    QVERIFY(!ItemTexts(c.LocalFiles).contains(kBig));
    QVERIFY(QFileInfo(kesto::PartialFilePath(c.LocalPath, kBig)).size() > 0);
    // Hidden: the local list does not show the partial file.
    for (const QString& item : ItemTexts(c.LocalFiles)) {
        QVERIFY2(!kesto::IsPartialFileName(item), qPrintable(item));
    }

    QTest::keyClick(&f.form(), Qt::Key_F5);
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));
    QVERIFY(RowNamed(c.RemoteHostFiles, kBig).isValid());
}

// While an operation runs, every new command is refused with the note, like the others, and no
// name is asked; Cancel alone acts.
void TestEveryday::newCommandsRefusedWhileBusy() {
    auto server = kesto::test::StartScripted(
        {{"files", QJsonObject{{"slow.bin", kesto::test::Repeat(QStringLiteral("s"), 400000)},
                               {"d/inner.txt", QStringLiteral("inner")}}},
         {"commands", QJsonObject{{"RETR", QJsonObject{{"chunk_size", 2000}, {"interval", 20}}}}}});
    QVERIFY(server);
    Fixture f;
    QVERIFY(Connect(f, server->host(), QStringLiteral("user"), QStringLiteral("pass"), "/"));
    kesto::MainControls& c = f.c();
    f.nameAnswer = QStringLiteral("never");
    QVERIFY(f.touch(QStringLiteral("local.txt")));
    c.RemoteHostDirectory->setCurrentIndex(RowNamed(c.RemoteHostDirectory, QStringLiteral("d")));
    const QModelIndex slow = RowNamed(c.RemoteHostFiles, QStringLiteral("slow.bin"));
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    SelectRow(c.RemoteHostFiles, slow);
    c.RemoteHostFiles->setCurrentIndex(slow);

    struct Attempt {
        const char* name;
        std::function<void()> give;
    };
    const QVector<Attempt> attempts{
        {"F5", [&] { QTest::keyClick(&f.form(), Qt::Key_F5); }},
        {"F7", [&] { QTest::keyClick(&f.form(), Qt::Key_F7); }},
        {"F2 on the files", [&] { QTest::keyClick(c.RemoteHostFiles, Qt::Key_F2); }},
        {"Del on the files", [&] { QTest::keyClick(c.RemoteHostFiles, Qt::Key_Delete); }},
        {"F2 on the folders",
         [&] {
             c.RemoteHostDirectory->setFocus();
             QTest::keyClick(c.RemoteHostDirectory, Qt::Key_F2);
         }},
        {"Del on the folders", [&] { QTest::keyClick(c.RemoteHostDirectory, Qt::Key_Delete); }},
        {"Download Folder", [&] { c.DOWNLOADFOLDER->trigger(); }},
        {"Upload Folder", [&] { c.UPLOADFOLDER->trigger(); }},
    };
    QStringList notRefused;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (f.conn().DataState != kesto::DataReceiving ||
            f.engine().connection.data.Received() == 0) {
            return;
        }
        user.stop();
        for (const Attempt& a : attempts) {
            f.engine().connection.ops.SetStatus(QStringLiteral("before"));
            a.give();
            if (c.StatusBox->text() != kBusy) {
                notRefused << QLatin1String(a.name);
            }
        }
        QTest::keyClick(&f.form(), Qt::Key_Escape);
    });
    user.start(0);
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QVERIFY(!user.isActive());
    QCOMPARE(notRefused, QStringList());
    QCOMPARE(f.prompts, QStringList());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Cancelled"));
    for (const QString& verb : Verbs(*server)) {
        QVERIFY2(
            !verb.startsWith(QLatin1String("MKD")) && !verb.startsWith(QLatin1String("RNFR")) &&
                !verb.startsWith(QLatin1String("DELE")) && !verb.startsWith(QLatin1String("RMD")) &&
                !verb.startsWith(QLatin1String("STOR")),
            qPrintable(verb));
    }
}

// F5 and the context menus list the remote folder again and read the local one; the local list
// also follows its folder on its own, keeping the user's selection.
void TestEveryday::refreshAndTheLocalFolder() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Served served = Serve(QStringLiteral("pyftpdlib"), root.path());
    QVERIFY(served.server);
    Fixture f;
    QVERIFY(f.touch(QStringLiteral("keep.txt")));
    QVERIFY(Connect(f, served));
    kesto::MainControls& c = f.c();
    QCOMPARE(Names(c.RemoteHostFiles), QStringList());

    QVERIFY(WriteFile(QDir(root.path()).filePath(QStringLiteral("later.txt")), "new"));
    QTest::keyClick(&f.form(), Qt::Key_F5);
    QVERIFY(f.settle());
    QCOMPARE(Names(c.RemoteHostFiles), QStringList{"later.txt"});
    QVERIFY(QFile::remove(QDir(root.path()).filePath(QStringLiteral("later.txt"))));
    QVERIFY(c.RemoteHostFiles->actions().contains(c.REFRESH));
    c.REFRESH->trigger();  // as the context menu gives it
    QCOMPARE(Names(c.RemoteHostFiles), QStringList());
    QVERIFY(f.settle());
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));

    // F5 reads the local list at once.
    QVERIFY(f.touch(QStringLiteral("by f5.txt")));
    QTest::keyClick(&f.form(), Qt::Key_F5);
    QVERIFY(f.settle());
    QVERIFY(ItemTexts(c.LocalFiles).contains(QStringLiteral("by f5.txt")));

    // Changes in the folder show on their own; the selection stays.
    QVERIFY(kesto::test::SelectLocalFile(c.LocalFiles, QStringLiteral("keep.txt")));
    QVERIFY(f.touch(QStringLiteral("appeared.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(ItemTexts(c.LocalFiles).contains(QStringLiteral("appeared.txt")),
                             kEventWaitMs);
    QVERIFY(QFile::remove(f.path(QStringLiteral("by f5.txt"))));
    QTRY_VERIFY_WITH_TIMEOUT(!ItemTexts(c.LocalFiles).contains(QStringLiteral("by f5.txt")),
                             kEventWaitMs);
    QCOMPARE(f.form().SelectedLocalFiles(), QStringList{"keep.txt"});

    // Another folder is followed once it is shown.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("other")));
    f.form().localPanes().ShowDirectory(f.path(QStringLiteral("other")));
    QCOMPARE(ItemTexts(c.LocalFiles), QStringList());
    QVERIFY(f.touch(QStringLiteral("other/there.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(ItemTexts(c.LocalFiles), QStringList{"there.txt"}, kEventWaitMs);
}

void TestEveryday::remoteFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
}

// New Folder (F7), Rename (F2) and Delete (Del) by their keys and from the context menus: each
// changes the server's folder, asks first where something would be destroyed, and the lists
// show the result without a further command.
void TestEveryday::remoteFiles() {
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Served served = Serve(kind, root.path());
    QVERIFY(served.server);
    QVERIFY(QDir().mkpath(served.folder));
    QVERIFY(WriteFile(QDir(served.folder).filePath(QStringLiteral("old name.txt")), "content"));
    QVERIFY(WriteFile(QDir(served.folder).filePath(QStringLiteral("other.txt")), "other"));
    Fixture f;
    QVERIFY(Connect(f, served));
    kesto::MainControls& c = f.c();
    const QDir there(served.folder);

    // New Folder by its key.
    f.nameAnswer = QStringLiteral("Neuer Ordner ü");
    QTest::keyClick(&f.form(), Qt::Key_F7);
    QVERIFY(f.settle());
    QCOMPARE(f.prompts.size(), 1);
    QCOMPARE(f.messages, QStringList());
    QVERIFY(QFileInfo(there.filePath(QStringLiteral("Neuer Ordner ü"))).isDir());
    QVERIFY(Names(c.RemoteHostDirectory).contains(QStringLiteral("Neuer Ordner ü")));

    // Rename a folder by F2 on the folder list.
    Choose(c.RemoteHostDirectory,
           RowNamed(c.RemoteHostDirectory, QStringLiteral("Neuer Ordner ü")));
    f.nameAnswer = QStringLiteral("renamed folder");
    QTest::keyClick(c.RemoteHostDirectory, Qt::Key_F2);
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QVERIFY(QFileInfo(there.filePath(QStringLiteral("renamed folder"))).isDir());
    QVERIFY(!QFileInfo::exists(there.filePath(QStringLiteral("Neuer Ordner ü"))));
    QVERIFY(Names(c.RemoteHostDirectory).contains(QStringLiteral("renamed folder")));

    // Rename a file from the context menu; onto another file's name it asks first, and No
    // leaves both.
    Choose(c.RemoteHostFiles, RowNamed(c.RemoteHostFiles, QStringLiteral("old name.txt")));
    f.nameAnswer = QStringLiteral("other.txt");
    f.answerYes = false;
    c.RENAMEFILE->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.questions.size(), 1);
    QVERIFY(f.questions.last().contains(QStringLiteral("other.txt already exists")));
    QCOMPARE(ReadAll(there.filePath(QStringLiteral("other.txt"))), QByteArray("other"));
    f.nameAnswer = QStringLiteral("new name.txt");
    c.RENAMEFILE->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(ReadAll(there.filePath(QStringLiteral("new name.txt"))), QByteArray("content"));
    QCOMPARE(Names(c.RemoteHostFiles), (QStringList{"new name.txt", "other.txt"}));

    // Delete asks; No keeps the file, Yes deletes it.
    Choose(c.RemoteHostFiles, RowNamed(c.RemoteHostFiles, QStringLiteral("new name.txt")));
    QTest::keyClick(c.RemoteHostFiles, Qt::Key_Delete);
    QVERIFY(f.settle());
    QCOMPARE(f.questions.size(), 2);
    QCOMPARE(f.questions.last(), QStringLiteral("Delete new name.txt on the server?"));
    QVERIFY(QFileInfo::exists(there.filePath(QStringLiteral("new name.txt"))));
    f.answerYes = true;
    SelectRow(c.RemoteHostFiles, RowNamed(c.RemoteHostFiles, QStringLiteral("new name.txt")));
    QTest::keyClick(c.RemoteHostFiles, Qt::Key_Delete);
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QVERIFY(!QFileInfo::exists(there.filePath(QStringLiteral("new name.txt"))));
    QCOMPARE(Names(c.RemoteHostFiles), QStringList{"other.txt"});

    // An empty folder goes with RMD, from the context menu.
    Choose(c.RemoteHostDirectory,
           RowNamed(c.RemoteHostDirectory, QStringLiteral("renamed folder")));
    c.DELETEDIRECTORY->trigger();
    QVERIFY(f.settle());
    QVERIFY(f.questions.last().startsWith(QStringLiteral("Delete the folder renamed folder")));
    QCOMPARE(f.messages, QStringList());
    QVERIFY(!QFileInfo::exists(there.filePath(QStringLiteral("renamed folder"))));
    QVERIFY(!Names(c.RemoteHostDirectory).contains(QStringLiteral("renamed folder")));
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));
}

void TestEveryday::refusalsShowTheServersText_data() {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("action");  // NEWFOLDER, RENAMEFILE, DELETEFILES, DELETEDIRECTORY
    QTest::addColumn<QString>("message");
    QTest::newRow("MKD 550") << QJsonObject{{"MKD", "550 Create directory operation failed."}}
                             << QStringLiteral("NEWFOLDER")
                             << QStringLiteral(
                                    "The folder made cannot be made on the server:\n"
                                    "550 Create directory operation failed.");
    QTest::newRow("RNTO 553") << QJsonObject{{"RNTO", "553 Requested action not taken."}}
                              << QStringLiteral("RENAMEFILE")
                              << QStringLiteral(
                                     "a.txt cannot be renamed to made on the server:\n"
                                     "553 Requested action not taken.");
    QTest::newRow("RNTO 503") << QJsonObject{{"RNTO", "503 Bad sequence of commands."}}
                              << QStringLiteral("RENAMEFILE")
                              << QStringLiteral(
                                     "a.txt cannot be renamed to made on the server:\n"
                                     "503 Bad sequence of commands.");
    QTest::newRow("RNFR 550") << QJsonObject{{"RNFR", "550 a.txt: Permission denied."}}
                              << QStringLiteral("RENAMEFILE")
                              << QStringLiteral(
                                     "a.txt cannot be renamed to made on the server:\n"
                                     "550 a.txt: Permission denied.");
    QTest::newRow("DELE 550") << QJsonObject{{"DELE", "550 a.txt: Permission denied."}}
                              << QStringLiteral("DELETEFILES")
                              << QStringLiteral(
                                     "a.txt cannot be deleted on the server:\n"
                                     "550 a.txt: Permission denied.");
    // The built-in RMD refuses a folder that holds entries.
    QTest::newRow("RMD of a full folder") << QJsonObject{} << QStringLiteral("DELETEDIRECTORY")
                                          << QStringLiteral(
                                                 "full cannot be deleted on the server:\n"
                                                 "550 Remove directory operation failed.");
}

// A refusal shows the server's own line below the message, and the folder is listed again.
void TestEveryday::refusalsShowTheServersText() {
    QFETCH(QJsonObject, commands);
    QFETCH(QString, action);
    QFETCH(QString, message);
    auto server = kesto::test::StartScripted(
        {{"files", QJsonObject{{"a.txt", QStringLiteral("a")}, {"full/in.txt", "in"}}},
         {"commands", commands}});
    QVERIFY(server);
    Fixture f;
    QVERIFY(Connect(f, server->host(), QStringLiteral("user"), QStringLiteral("pass"), "/"));
    kesto::MainControls& c = f.c();
    Choose(c.RemoteHostDirectory, RowNamed(c.RemoteHostDirectory, QStringLiteral("full")));
    Choose(c.RemoteHostFiles, RowNamed(c.RemoteHostFiles, QStringLiteral("a.txt")));
    f.nameAnswer = QStringLiteral("made");
    f.answerYes = true;
    const int lists = int(Verbs(*server).count(QStringLiteral("LIST")));
    f.form().findChild<QAction*>(action)->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList{message});
    QCOMPARE(int(Verbs(*server).count(QStringLiteral("LIST"))), lists + 1);
    QCOMPARE(Names(c.RemoteHostFiles), QStringList{"a.txt"});
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));
}

// A typed name that would carry a second command is refused before anything is sent.
void TestEveryday::namesWithLineBreaksRefused() {
    auto server = kesto::test::StartScripted({{"files", QJsonObject{{"a.txt", "a"}}}});
    QVERIFY(server);
    Fixture f;
    QVERIFY(Connect(f, server->host(), QStringLiteral("user"), QStringLiteral("pass"), "/"));
    kesto::MainControls& c = f.c();
    const qsizetype before = server->commands().size();
    for (const QString& name : {QStringLiteral("x\r\nDELE a.txt"), QStringLiteral("x\ny"),
                                QStringLiteral("nul\0here"), QStringLiteral("a/b")}) {
        f.messages.clear();
        f.nameAnswer = name;
        QTest::keyClick(&f.form(), Qt::Key_F7);
        QVERIFY(f.settle());
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(QStringLiteral("cannot be used as a name on the "
                                                            "server")),
                 qPrintable(f.messages.first()));
        Choose(c.RemoteHostFiles, RowNamed(c.RemoteHostFiles, QStringLiteral("a.txt")));
        f.messages.clear();
        QTest::keyClick(c.RemoteHostFiles, Qt::Key_F2);
        QVERIFY(f.settle());
        QCOMPARE(f.messages.size(), 1);
    }
    QCOMPARE(server->commands().size(), before);
}

void TestEveryday::downloadFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
}

// Download Folder from RemoteHostDirectory's context menu: the whole tree, links skipped, the
// files counted over the tree, one summary.
void TestEveryday::downloadFolder() {
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Served served = Serve(kind, root.path());
    QVERIFY(served.server);
    const QString tree = QDir(served.folder).filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree));
    Fixture f;
    QVERIFY(Connect(f, served));
    kesto::MainControls& c = f.c();
    Choose(c.RemoteHostDirectory, RowNamed(c.RemoteHostDirectory, QStringLiteral("tree")));
    const QString before = c.CurrentDirectoryBox->text();
    QStringList counters;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        const QString counter =
            QStringLiteral("%1 of %2").arg(f.s().CurrentFile).arg(f.s().FileCount);
        if (f.s().FileCount > 0 && (counters.isEmpty() || counters.last() != counter)) {
            counters << counter;
        }
    });
    sampler.start(0);
    c.DOWNLOADFOLDER->trigger();
    QVERIFY(f.settle());
    sampler.stop();
    QCOMPARE(f.messages,
             QStringList{QStringLiteral("Download Folder tree: 3 of 3 files transferred.")});
    const QString copy = f.path(QStringLiteral("tree"));
    QCOMPARE(DiffTrees(tree, copy), 0);
    QVERIFY(QFileInfo(QDir(copy).filePath(QStringLiteral("empty dir"))).isDir());
    QVERIFY(!QFileInfo::exists(QDir(copy).filePath(QStringLiteral("dir ü/loop"))));
    QVERIFY(!QFileInfo::exists(QDir(copy).filePath(QStringLiteral("link.txt"))));
    // The counter ran over the whole tree.
    QVERIFY2(counters.endsWith(QStringLiteral("3 of 3")), qPrintable(counters.join(", ")));
    for (const QString& counter : std::as_const(counters)) {
        QVERIFY2(counter.endsWith(QStringLiteral("of 3")), qPrintable(counter));
    }
    // The server is back where the user was, and the lists still show that folder.
    QCOMPARE(c.CurrentDirectoryBox->text(), before);
    QVERIFY(RowNamed(c.RemoteHostDirectory, QStringLiteral("tree")).isValid());
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Download Folder tree: 3 of 3 files transferred"));
}

void TestEveryday::uploadFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
}

// Upload Folder from the local tree's context menu: MKD as needed, links not followed (the loop
// would never end), one summary, and the new folder shows in the remote list.
void TestEveryday::uploadFolder() {
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Served served = Serve(kind, root.path());
    QVERIFY(served.server);
    Fixture f;
    const QString tree = f.path(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree));
    QVERIFY(Connect(f, served));
    kesto::MainControls& c = f.c();
    f.form().localPanes().ShowDirectory(tree);
    QCOMPARE(QFileInfo(c.LocalPath).canonicalFilePath(), QFileInfo(tree).canonicalFilePath());
    QVERIFY(c.LocalDirectory->actions().contains(c.UPLOADFOLDER));
    c.UPLOADFOLDER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().startsWith(
                 QStringLiteral("Upload Folder tree: 3 of 3 files transferred.\n2 skipped")),
             qPrintable(f.messages.first()));
    const QString stored = QDir(served.folder).filePath(QStringLiteral("tree"));
    QCOMPARE(DiffTrees(tree, stored), 0);
    QVERIFY(QFileInfo(QDir(stored).filePath(QStringLiteral("empty dir"))).isDir());
    QVERIFY(!QFileInfo::exists(QDir(stored).filePath(QStringLiteral("dir ü/loop"))));
    QVERIFY(!QFileInfo::exists(QDir(stored).filePath(QStringLiteral("link.txt"))));
    QCOMPARE(Sha256(QDir(stored).filePath(QStringLiteral("dir ü/sub two/deep file.bin"))),
             Sha256(QDir(tree).filePath(QStringLiteral("dir ü/sub two/deep file.bin"))));
    QVERIFY(RowNamed(c.RemoteHostDirectory, QStringLiteral("tree")).isValid());
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Upload Folder tree: 3 of 3 files transferred"));
}

// A file the server refuses is named in the summary; the files after it still come.
void TestEveryday::folderGoesOnPastAFailedFile() {
    auto server = kesto::test::StartScripted(
        {{"files", QJsonObject{{"t/a.txt", "a"}, {"t/b.txt", "b"}, {"t/sub/c.txt", "c"}}},
         {"commands",
          QJsonObject{{"RETR", QJsonArray{QJsonObject{}, "550 b.txt: Permission denied."}}}}});
    QVERIFY(server);
    Fixture f;
    QVERIFY(Connect(f, server->host(), QStringLiteral("user"), QStringLiteral("pass"), "/"));
    kesto::MainControls& c = f.c();
    Choose(c.RemoteHostDirectory, RowNamed(c.RemoteHostDirectory, QStringLiteral("t")));
    c.DOWNLOADFOLDER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.messages,
             QStringList{QStringLiteral("Download Folder t: 2 of 3 files transferred, 1 failed.\n"
                                        "t/b.txt: Transfer of b.txt failed: 550 b.txt: "
                                        "Permission denied.")});
    QCOMPARE(ReadAll(f.path(QStringLiteral("t/a.txt"))), QByteArray("a"));
    QCOMPARE(ReadAll(f.path(QStringLiteral("t/sub/c.txt"))), QByteArray("c"));
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("t/b.txt"))));
}

void TestEveryday::links_data() {
    QTest::addColumn<QString>("kind");
    // Whether the lists see links as links: LIST says so; pyftpdlib's machine listing (MLSD,
    // which the lists use where a server offers it) gives each link as what it leads to.
    QTest::addColumn<bool>("linksListed");
    // Whether the listing names a link's target: LIST does, pure-ftpd's MLSD does not.
    QTest::addColumn<bool>("targetsListed");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib") << false << false;
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd") << true << true;
    QTest::newRow("pure-ftpd") << QStringLiteral("pure-ftpd") << true << false;
}

// Links in RemoteHostDirectory, their targets in their tooltips: one to a folder opens it, one
// to a file is refused by the server and then downloaded as a file when the user agrees. Where
// the listing gives links as what they lead to, the one to a folder opens all the same and the
// one to a file is a file.
void TestEveryday::links() {
    QFETCH(QString, kind);
    QFETCH(bool, linksListed);
    QFETCH(bool, targetsListed);
    if (kind == QLatin1String("pure-ftpd")) {
        if (const QString why = kesto::test::PureFtpdUnavailable(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
    }
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Served served = Serve(kind, root.path());
    QVERIFY(served.server);
    const QDir folder(served.folder);
    QVERIFY(WriteFile(folder.filePath(QStringLiteral("release-1.2/inner.txt")), "inner\n"));
    QVERIFY(WriteFile(folder.filePath(QStringLiteral("notes.txt")), "the notes\n"));
    QVERIFY(QFile::link(QStringLiteral("release-1.2"), folder.filePath(QStringLiteral("latest"))));
    QVERIFY(QFile::link(QStringLiteral("notes.txt"), folder.filePath(QStringLiteral("current"))));
    Fixture f;
    QVERIFY(Connect(f, served));
    kesto::MainControls& c = f.c();
    const QString start = c.CurrentDirectoryBox->text();
    for (const QString& name : {QStringLiteral("latest"), QStringLiteral("current")}) {
        const bool amongFolders = linksListed || name == QLatin1String("latest");
        QVERIFY2(RowNamed(c.RemoteHostDirectory, name).isValid() == amongFolders,
                 qPrintable(Names(c.RemoteHostDirectory).join(QStringLiteral(", "))));
        QVERIFY(RowNamed(c.RemoteHostFiles, name).isValid() != amongFolders);
    }
    QCOMPARE(RowNamed(c.RemoteHostDirectory, QStringLiteral("latest")).data(Qt::ToolTipRole),
             targetsListed ? QVariant(QStringLiteral("latest -> release-1.2")) : QVariant());

    kesto::test::ActivateRow(c.RemoteHostDirectory,
                             RowNamed(c.RemoteHostDirectory, QStringLiteral("latest")));
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.questions, QStringList());
    // Where it leads, as the server names it ("/latest" on one, "/release-1.2" on another).
    QVERIFY(c.CurrentDirectoryBox->text() != start);
    QCOMPARE(Names(c.RemoteHostFiles), QStringList{QStringLiteral("inner.txt")});

    kesto::test::ActivateRow(c.RemoteHostDirectory,
                             RowNamed(c.RemoteHostDirectory, QStringLiteral("..")));
    QVERIFY(f.settle());
    QCOMPARE(c.CurrentDirectoryBox->text(), start);
    if (!linksListed) {
        // "current" is a file like any other there.
        return;
    }
    f.answerYes = true;
    kesto::test::ActivateRow(c.RemoteHostDirectory,
                             RowNamed(c.RemoteHostDirectory, QStringLiteral("current")));
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.questions.size(), 1);
    QVERIFY2(f.questions.first().startsWith(
                 (targetsListed ? QStringLiteral("current is a link (to notes.txt)")
                                : QStringLiteral("current is a link")) +
                 QStringLiteral(" that the server would not open as a folder.\nThe server "
                                "answered: 550 ")),
             qPrintable(f.questions.first()));
    QCOMPARE(c.CurrentDirectoryBox->text(), start);
    QCOMPARE(ReadAll(QDir(c.LocalPath).filePath(QStringLiteral("current"))),
             QByteArray("the notes\n"));
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Download: 1 of 1 files transferred"));
}

QTEST_MAIN(TestEveryday)
#include "tst_everyday.moc"
