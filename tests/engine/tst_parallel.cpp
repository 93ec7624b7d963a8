// Transfers at once: with two or four, files of TRANSFER move on connections of their own to the
// session's site (the scripted server serving them side by side, pyftpdlib and vsftpd, plain and
// TLS), interleaved, each arriving byte for byte, while the session's connection sends none of
// them. A connection cut under its file logs in again and resumes it; a server that takes only
// two more logins (421 at the greeting, 530 at PASS) gets two, and the log says so; cancelling one
// file in the queue leaves the others moving; the session's connection lists a folder while a
// file moves.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TlsCertificates.h"

using namespace kesto;
using kesto::test::CertificateKind;
using kesto::test::EngineFixture;
using kesto::test::kEventWaitMs;
using kesto::test::ReadAll;
using kesto::test::Run;
using kesto::test::ServerProcess;
using kesto::test::ServerTls;
using kesto::test::Sha256;
using kesto::test::TestCertificate;

namespace {

constexpr int kFiles = 8;

QString FileName(int k) {
    return QStringLiteral("file%1.bin").arg(k);
}

// The same files in a tree: half in "tree", half in "tree/deep".
QString TreeFile(int k) {
    return (k % 2 == 0 ? QStringLiteral("/tree/") : QStringLiteral("/tree/deep/")) + FileName(k);
}

// What the scripted server sends for file k: its own bytes, so a file that came from another
// one's stream or from another offset shows.
QJsonObject ScriptedPayload(int k, int count) {
    return QJsonObject{{QStringLiteral("repeat"), QStringLiteral("<%1:abcdefghij>").arg(k)},
                       {QStringLiteral("count"), count}};
}
QByteArray ScriptedBytes(int k, int count) {
    return QStringLiteral("<%1:abcdefghij>").arg(k).toUtf8().repeated(count);
}

// A server of the given kind with kFiles files of their own content in its home folder and a
// folder "sub" with a file in it.
struct Served {
    Served(const QString& kind, const TestCertificate* cert, QJsonObject scenario = {}) {
        ServerTls tls;
        if (cert != nullptr) {
            tls.cert = cert->cert;
            tls.key = cert->key;
        }
        const QString scheme =
            cert != nullptr ? QStringLiteral("ftpes://") : QStringLiteral("ftp://");
        if (kind == QLatin1String("scripted")) {
            QJsonObject files = scenario.value(QStringLiteral("files")).toObject();
            for (int k = 0; k < kFiles; ++k) {
                if (!files.contains(FileName(k))) {
                    files.insert(FileName(k), ScriptedPayload(k, 20000));
                }
                expected << ScriptedBytes(k, 20000);
            }
            files.insert(QStringLiteral("/sub/inner.txt"), QStringLiteral("inner"));
            for (int k = 0; k < kFiles; ++k) {
                files.insert(TreeFile(k), ScriptedPayload(k, 20000));
            }
            scenario.insert(QStringLiteral("files"), files);
            scenario.insert(QStringLiteral("parallel"), true);
            if (cert != nullptr) {
                scenario.insert(QStringLiteral("tls"),
                                QJsonObject{{QStringLiteral("cert"), cert->cert},
                                            {QStringLiteral("key"), cert->key}});
            }
            user = QStringLiteral("user");
            password = QStringLiteral("pass");
            server = kesto::test::StartScripted(scenario);
        } else {
            const QDir dir(root.path());
            QRandomGenerator random(20270103);
            for (int k = 0; k < kFiles; ++k) {
                QByteArray bytes((k + 1) * 97 * 1024, Qt::Uninitialized);
                random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
                QFile f(dir.filePath(FileName(k)));
                if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                    return;
                }
                expected << bytes;
                if (!dir.mkpath(QStringLiteral("tree/deep"))) {
                    return;
                }
                QFile t(dir.filePath(TreeFile(k).mid(1)));
                if (!t.open(QIODevice::WriteOnly) || t.write(bytes) != bytes.size()) {
                    return;
                }
            }
            if (!dir.mkdir(QStringLiteral("sub"))) {
                return;
            }
            QFile inner(dir.filePath(QStringLiteral("sub/inner.txt")));
            if (!inner.open(QIODevice::WriteOnly) || inner.write("inner") != 5) {
                return;
            }
            if (kind == QLatin1String("vsftpd")) {
                user = QStringLiteral("anonymous");
                password = QStringLiteral("guest@example.org");
                server = kesto::test::StartVsftpd(root.path(), tls);
            } else {
                user = QStringLiteral("maria");
                password = QStringLiteral("Secret-0f-Maria");
                server = kesto::test::StartPyftpdlib(root.path(), user, password, tls);
            }
        }
        if (server) {
            site.name = QStringLiteral("parallel");
            site.host = scheme + server->host();
            site.user = user;
            site.password = password;
        }
    }

    QTemporaryDir root;
    std::unique_ptr<ServerProcess> server;
    QString user;
    QString password;
    SiteRecord site;
    QList<QByteArray> expected;
};

QStringList AllFiles() {
    QStringList names;
    for (int k = 0; k < kFiles; ++k) {
        names << FileName(k);
    }
    return names;
}

// The queue's items in the state given.
int Counted(const EngineFixture& f, TransferItem::State state) {
    return f.view.QueueItems(state);
}

const TransferItem* ItemNamed(const EngineFixture& f, const QString& name) {
    for (const TransferItem& item : f.view.queue) {
        if (item.remotePath.endsWith(QLatin1Char('/') + name)) {
            return &item;
        }
    }
    return nullptr;
}

// The session's own connection is the scripted server's first: none of the files went there.
bool SessionSentNoRetr(const ServerProcess& server) {
    return !server.received(1).contains("RETR ");
}

}  // namespace

class TestParallel : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void filesMoveSideBySide_data();
    void filesMoveSideBySide();
    void uploadsSideBySide_data();
    void uploadsSideBySide();
    void folderMovesWhileItIsWalked_data();
    void folderMovesWhileItIsWalked();
    void folderUploadsWhileItIsWalked_data();
    void folderUploadsWhileItIsWalked();
    void oneAtOnceOnTheSession();
    void cutConnectionResumes();
    void serverTakesFewer_data();
    void serverTakesFewer();
    void serverTakesNoMore();
    void cancelOneLeavesTheOthers();
    void cancelStopsEveryFile();
    void browsingWhileAFileMoves_data();
    void browsingWhileAFileMoves();

  private:
    // The engine with `atOnce` transfers at once, connected to the server; false when not.
    bool Connect(EngineFixture& f, const Served& s, int atOnce) {
        f.engine->net.SetExtraCaCertificates(cert_.authority());
        f.engine->SetTransfersAtOnce(atOnce);
        Run(f.engine->ConnectToSite(s.site));
        return f.conn.SessionOpen;
    }

    QTemporaryDir certs_;
    TestCertificate cert_;
};

void TestParallel::initTestCase() {
    QVERIFY(certs_.isValid());
    cert_ = kesto::test::MakeCertificate(certs_.path(), QStringLiteral("server"),
                                         CertificateKind::AuthoritySigned);
    QVERIFY2(cert_.ok(), qPrintable(cert_.error));
}

void TestParallel::filesMoveSideBySide_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("atOnce");
    for (const char* kind : {"scripted", "pyftpdlib", "vsftpd"}) {
        for (const bool tls : {false, true}) {
            for (const int atOnce : {2, 4}) {
                QTest::addRow("%s%s, %d at once", kind, tls ? ", TLS" : "", atOnce)
                    << QString::fromLatin1(kind) << tls << atOnce;
            }
        }
    }
}

// Every file arrives byte for byte over `atOnce` connections of their own, as many moving at one
// time, and the session's connection carries none of them.
void TestParallel::filesMoveSideBySide() {
    QFETCH(QString, kind);
    QFETCH(bool, tls);
    QFETCH(int, atOnce);
    const Served s(kind, tls ? &cert_ : nullptr);
    QVERIFY(s.server);
    EngineFixture f(10000);
    QVERIFY(Connect(f, s, atOnce));
    QCOMPARE(f.conn.ControlEncrypted, tls);

    f.session.TransferDirection = DirectionDownload;
    Run(f.engine->Transfer(DirectionDownload, f.view.RemoteFilesNamed(AllFiles()), {},
                           f.localPath));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.engine->lanes.Open(), atOnce);
    QCOMPARE(f.view.mostRunning, atOnce);
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY2(ReadAll(QDir(f.localPath).filePath(FileName(k))) == s.expected.at(k),
                 qPrintable(FileName(k)));
    }
    if (kind == QLatin1String("scripted")) {
        QVERIFY(SessionSentNoRetr(*s.server));
    }
    QVERIFY(f.conn.SessionOpen);
    QVERIFY(!f.engine->TransfersPending());
    QCOMPARE(f.StatusText(), QStringLiteral("Download: %1 of %1 files transferred").arg(kFiles));
}

void TestParallel::uploadsSideBySide_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("pyftpdlib, 2 at once") << false << 2;
    QTest::newRow("pyftpdlib, TLS, 4 at once") << true << 4;
}

// Uploads move side by side too: every local file arrives on the server byte for byte, and the
// remote list shows them once the last has.
void TestParallel::uploadsSideBySide() {
    QFETCH(bool, tls);
    QFETCH(int, atOnce);
    const Served s(QStringLiteral("pyftpdlib"), tls ? &cert_ : nullptr);
    QVERIFY(s.server);
    EngineFixture f(10000);
    QStringList names;
    for (int k = 0; k < kFiles; ++k) {
        names << QStringLiteral("up%1.bin").arg(k);
        QFile local(QDir(f.localPath).filePath(names.last()));
        QVERIFY(local.open(QIODevice::WriteOnly));
        QVERIFY(local.write(s.expected.at(k)) == s.expected.at(k).size());
    }
    QVERIFY(Connect(f, s, atOnce));
    Run(f.engine->Transfer(DirectionUpload, {}, names, f.localPath));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.view.mostRunning, atOnce);
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY2(ReadAll(QDir(s.root.path()).filePath(names.at(k))) == s.expected.at(k),
                 qPrintable(names.at(k)));
    }
    QVERIFY(f.view.RemoteFileItems().join(u' ').contains(names.last()));
}

void TestParallel::folderMovesWhileItIsWalked_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("scripted, 4 at once") << "scripted" << false << 4;
    QTest::newRow("pyftpdlib, 2 at once") << "pyftpdlib" << false << 2;
    QTest::newRow("pyftpdlib, TLS, 2 at once") << "pyftpdlib" << true << 2;
    QTest::newRow("vsftpd, 2 at once") << "vsftpd" << false << 2;
    QTest::newRow("vsftpd, TLS, 4 at once") << "vsftpd" << true << 4;
}

// Download Folder with several transfers at once: the session's connection walks the tree and
// the files move on connections of their own; every file arrives byte for byte in its folder,
// the summary counts them all, and the session's connection is free at the end, back where the
// lists show.
void TestParallel::folderMovesWhileItIsWalked() {
    QFETCH(QString, kind);
    QFETCH(bool, tls);
    QFETCH(int, atOnce);
    const Served s(kind, tls ? &cert_ : nullptr);
    QVERIFY(s.server);
    EngineFixture f(10000);
    QVERIFY(Connect(f, s, atOnce));
    const QString shownBefore = f.view.CurrentDirectoryBox;

    Run(f.engine->DownloadFolder(f.view.RemoteFolder(QStringLiteral("tree")), f.localPath));
    QCOMPARE(f.messages,
             QStringList{
                 QStringLiteral("Download Folder tree: %1 of %1 files transferred.").arg(kFiles)});
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    QVERIFY(f.view.mostRunning >= 2);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY2(ReadAll(QDir(f.localPath).filePath(TreeFile(k).mid(1))) == s.expected.at(k),
                 qPrintable(TreeFile(k)));
    }
    if (kind == QLatin1String("scripted")) {
        QVERIFY(SessionSentNoRetr(*s.server));
    }
    QVERIFY(!f.conn.OperationRunning);
    QCOMPARE(f.view.CurrentDirectoryBox, shownBefore);
    // The session's connection stands where the lists show: the folder shown lists again.
    Run(f.engine->connection.ListAgain());
    QVERIFY(f.view.RemoteDirectoryItems().join(u' ').contains(QStringLiteral("tree")));
}

void TestParallel::folderUploadsWhileItIsWalked_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("pyftpdlib, 2 at once") << "pyftpdlib" << false << 2;
    QTest::newRow("pyftpdlib, TLS, 4 at once") << "pyftpdlib" << true << 4;
    QTest::newRow("vsftpd, 4 at once") << "vsftpd" << false << 4;
    QTest::newRow("vsftpd, TLS, 2 at once") << "vsftpd" << true << 2;
}

// Upload Folder with several transfers at once: the session's connection makes and lists the
// remote folders and the files move on connections of their own; every file arrives byte for
// byte in its folder (one the server held already replaced once the question was answered), the
// session's connection sends none of them, and the summary counts them all.
void TestParallel::folderUploadsWhileItIsWalked() {
    QFETCH(QString, kind);
    QFETCH(bool, tls);
    QFETCH(int, atOnce);
    const Served s(kind, tls ? &cert_ : nullptr);
    QVERIFY(s.server);
    EngineFixture f(10000);
    // Three levels, the files spread over them; "up/deep" is on the server already and holds
    // one of the files, older and shorter.
    const QStringList folders{QStringLiteral("up"), QStringLiteral("up/deep"),
                              QStringLiteral("up/deep/deeper")};
    auto where = [&](int k) { return folders.at(k % 3) + QLatin1Char('/') + FileName(k); };
    const QDir local(f.localPath);
    QVERIFY(local.mkpath(folders.last()));
    for (int k = 0; k < kFiles; ++k) {
        QFile file(local.filePath(where(k)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(s.expected.at(k)) == s.expected.at(k).size());
    }
    // vsftpd takes uploads in "incoming" only, as another user than the test's.
    const bool incoming = kind == QLatin1String("vsftpd");
    const QDir remote(incoming ? QDir(s.root.path()).filePath(QStringLiteral("incoming"))
                               : s.root.path());
    QVERIFY(remote.mkpath(folders.at(1)));
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther;
    const QFileDevice::Permissions entered =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    for (const QString& made : {folders.at(0), folders.at(1)}) {
        QVERIFY(QFile::setPermissions(remote.filePath(made), all | entered));
    }
    {
        QFile held(remote.filePath(where(1)));
        QVERIFY(held.open(QIODevice::WriteOnly));
        QVERIFY(held.write("held before") == 11);
        QVERIFY(held.setPermissions(all));
    }
    QVERIFY(Connect(f, s, atOnce));
    if (incoming) {
        Run(f.engine->OpenRemoteDirectory(f.view.RemoteFolder(QStringLiteral("incoming"))));
        QVERIFY(f.view.CurrentDirectoryBox.endsWith(QStringLiteral("incoming")));
    }
    f.view.existingAnswers = {ExistingFileDecision{ExistingAction::Overwrite, QString(), false}};

    Run(f.engine->UploadFolder(local.filePath(folders.first())));
    QCOMPARE(
        f.messages,
        QStringList{QStringLiteral("Upload Folder up: %1 of %1 files transferred.").arg(kFiles)});
    QCOMPARE(f.view.existingQuestions.size(), 1);
    QCOMPARE(f.view.existingQuestions.first().name, FileName(1));
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    QVERIFY(f.view.mostRunning >= 2);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY2(ReadAll(remote.filePath(where(k))) == s.expected.at(k), qPrintable(where(k)));
    }
    // Only the lanes' lines ("[2] ", ...) carry a STOR.
    const QList<QByteArray> log = ReadAll(f.session.LogFileName).split('\n');
    int stored = 0;
    for (const QByteArray& line : log) {
        if (line.contains("STOR ")) {
            ++stored;
            QVERIFY2(line.startsWith('['), line.constData());
        }
    }
    QCOMPARE(stored, kFiles);
    QVERIFY(!f.conn.OperationRunning);
    QVERIFY(f.view.RemoteDirectoryItems().join(u' ').contains(folders.first()));
}

// With one transfer at once the session's own connection moves the files, and the queue lists
// each with its end: done, or failed with the server's reason.
void TestParallel::oneAtOnceOnTheSession() {
    const QJsonObject refused{{QStringLiteral("reply"), QStringLiteral("550 Not for you.")}};
    QJsonObject scenario{
        {QStringLiteral("commands"), QJsonObject{{QStringLiteral("RETR"), QJsonArray{refused}}}}};
    const Served s(QStringLiteral("scripted"), nullptr, scenario);
    QVERIFY(s.server);
    EngineFixture f(10000);
    Run(f.engine->ConnectToSite(s.site));
    QVERIFY(f.conn.SessionOpen);

    Run(f.engine->Transfer(DirectionDownload, f.view.RemoteFilesNamed(AllFiles()), {},
                           f.localPath));
    QCOMPARE(f.engine->lanes.Open(), 0);
    QCOMPARE(f.view.mostRunning, 1);
    QCOMPARE(f.view.queue.size(), kFiles);
    QCOMPARE(Counted(f, TransferItem::Done), kFiles - 1);
    const TransferItem* first = ItemNamed(f, FileName(0));
    QVERIFY(first != nullptr);
    QCOMPARE(first->state, TransferItem::Failed);
    QVERIFY2(first->reason.contains(QStringLiteral("550 Not for you.")), qPrintable(first->reason));
    QCOMPARE(first->localPath, QDir::toNativeSeparators(QDir(f.localPath).filePath(FileName(0))));
    QCOMPARE(s.server->received(1).count("RETR "), kFiles);
    QVERIFY(!f.engine->TransfersPending());
}

// The server closes a connection after part of a file: that file logs in again on a new
// connection and takes up where it stopped (REST), the others going on meanwhile; the session's
// connection stays open.
void TestParallel::cutConnectionResumes() {
    const QJsonObject cut{
        {QStringLiteral("cut_after"), 65536},
        {QStringLiteral("final"), QJsonObject{{QStringLiteral("reply"), QStringLiteral("426 Cut.")},
                                              {QStringLiteral("close"), true}}}};
    QJsonObject scenario{
        {QStringLiteral("commands"), QJsonObject{{QStringLiteral("RETR"), QJsonArray{cut}}}},
        {QStringLiteral("files"), QJsonObject{{FileName(0), ScriptedPayload(0, 20000)}}}};
    const Served s(QStringLiteral("scripted"), nullptr, scenario);
    QVERIFY(s.server);
    EngineFixture f(10000);
    f.engine->SetTransfersAtOnce(2);
    Run(f.engine->ConnectToSite(s.site));
    QVERIFY(f.conn.SessionOpen);

    Run(f.engine->Transfer(DirectionDownload, f.view.RemoteFilesNamed(AllFiles()), {},
                           f.localPath));
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY2(ReadAll(QDir(f.localPath).filePath(FileName(k))) == s.expected.at(k),
                 qPrintable(FileName(k)));
    }
    // The file that was cut (whichever came first) went twice, the others once.
    QList<int> attempts;
    for (const TransferItem& item : std::as_const(f.view.queue)) {
        attempts << item.attempts;
    }
    std::sort(attempts.begin(), attempts.end());
    QCOMPARE(attempts, QList<int>({1, 1, 1, 1, 1, 1, 1, 2}));
    bool resumed = false;
    for (const QByteArray& line : s.server->commands()) {
        resumed = resumed || (line.startsWith("REST ") && line != "REST 0");
    }
    QVERIFY2(resumed, s.server->commands().join('\n').constData());
    QVERIFY(f.conn.SessionOpen);
    QCOMPARE(f.messages, QStringList());
}

void TestParallel::serverTakesFewer_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("refusal");
    // Connections 1 (the session's), 2 and 3 are let in; the rest are refused.
    QTest::newRow("421 at the greeting") << "greeting"
                                         << "421 Too many connections from your address.";
    QTest::newRow("530 at the password") << "PASS"
                                         << "530 Sorry, the maximum number of clients is reached.";
}

void TestParallel::serverTakesFewer() {
    QFETCH(QString, verb);
    QFETCH(QString, refusal);
    QJsonArray actions{QJsonObject(), QJsonObject(), QJsonObject()};
    for (int i = 0; i < 4; ++i) {
        actions << refusal;
    }
    if (verb == QLatin1String("greeting")) {
        actions[0] = QStringLiteral("220 ready");
        actions[1] = QStringLiteral("220 ready");
        actions[2] = QStringLiteral("220 ready");
    }
    const QJsonObject scenario =
        verb == QLatin1String("greeting")
            ? QJsonObject{{QStringLiteral("greeting"), actions}}
            : QJsonObject{{QStringLiteral("commands"), QJsonObject{{verb, actions}}}};
    const Served s(QStringLiteral("scripted"), nullptr, scenario);
    QVERIFY(s.server);
    EngineFixture f(10000);
    f.engine->SetTransfersAtOnce(4);
    Run(f.engine->ConnectToSite(s.site));
    QVERIFY(f.conn.SessionOpen);

    Run(f.engine->Transfer(DirectionDownload, f.view.RemoteFilesNamed(AllFiles()), {},
                           f.localPath));
    QCOMPARE(f.engine->lanes.Open(), 2);
    QCOMPARE(f.view.mostRunning, 2);
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY(ReadAll(QDir(f.localPath).filePath(FileName(k))) == s.expected.at(k));
    }
    // No message box for the refusal: the log says it.
    QCOMPARE(f.messages, QStringList());
    const QByteArray log = ReadAll(f.session.LogFileName);
    QVERIFY2(log.contains("The server took 2 of 4 more connections"), log.right(2000).constData());
    QVERIFY(log.contains(refusal.toUtf8().mid(4, 20)));
}

// A server that takes no login beside the session's: the files move on the session's connection,
// and the next transfer does not ask the server again.
void TestParallel::serverTakesNoMore() {
    QJsonArray greetings{QStringLiteral("220 ready")};
    for (int i = 0; i < 6; ++i) {
        greetings << QStringLiteral("421 One connection per user.");
    }
    const Served s(QStringLiteral("scripted"), nullptr,
                   QJsonObject{{QStringLiteral("greeting"), greetings}});
    QVERIFY(s.server);
    EngineFixture f(10000);
    QVERIFY(Connect(f, s, 2));
    const QStringList firstHalf = AllFiles().mid(0, kFiles / 2);
    const QStringList secondHalf = AllFiles().mid(kFiles / 2);
    Run(f.engine->Transfer(DirectionDownload, f.view.RemoteFilesNamed(firstHalf), {}, f.localPath));
    QCOMPARE(s.server->events(QStringLiteral("connect")).size(), 3);
    Run(f.engine->Transfer(DirectionDownload, f.view.RemoteFilesNamed(secondHalf), {},
                           f.localPath));
    QCOMPARE(s.server->events(QStringLiteral("connect")).size(), 3);
    QCOMPARE(f.engine->lanes.Open(), 0);
    QCOMPARE(Counted(f, TransferItem::Done), kFiles);
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY(ReadAll(QDir(f.localPath).filePath(FileName(k))) == s.expected.at(k));
    }
    QCOMPARE(s.server->received(1).count("RETR "), kFiles);
    QCOMPARE(f.messages, QStringList());
    QVERIFY(ReadAll(f.session.LogFileName).contains("The server took 0 of 2 more connections"));
}

// Cancelling one running file in the queue stops it alone: the others arrive.
void TestParallel::cancelOneLeavesTheOthers() {
    const QJsonObject slow{{QStringLiteral("chunk_size"), 8000}, {QStringLiteral("interval"), 20}};
    QJsonObject scenario{{QStringLiteral("commands"), QJsonObject{{QStringLiteral("RETR"), slow}}}};
    const Served s(QStringLiteral("scripted"), nullptr, scenario);
    QVERIFY(s.server);
    EngineFixture f(10000);
    f.engine->SetTransfersAtOnce(2);
    Run(f.engine->ConnectToSite(s.site));
    QVERIFY(f.conn.SessionOpen);

    bool ended = false;
    const QVector<ListingEntry> all = f.view.RemoteFilesNamed(AllFiles());
    auto transfer = [&]() -> QCoro::Task<> {
        co_await f.engine->Transfer(DirectionDownload, all, QStringList(), f.localPath);
        ended = true;
    };
    f.engine->Launch(transfer());
    // Whichever file moves first is cancelled.
    int cancelled = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const TransferItem& item : std::as_const(f.view.queue)) {
                if (item.state == TransferItem::Running && item.done > 0) {
                    cancelled = item.id;
                    return true;
                }
            }
            return false;
        },
        kEventWaitMs));
    f.engine->CancelQueued({cancelled});
    QVERIFY(QTest::qWaitFor([&] { return ended; }, kEventWaitMs));
    QCOMPARE(f.view.queue.value(cancelled).state, TransferItem::Cancelled);
    QCOMPARE(Counted(f, TransferItem::Done), kFiles - 1);
    for (int k = 0; k < kFiles; ++k) {
        const QString path = QDir(f.localPath).filePath(FileName(k));
        if (f.view.queue.value(cancelled).remotePath.endsWith(FileName(k))) {
            QVERIFY(!QFile::exists(path));
        } else {
            QVERIFY(ReadAll(path) == s.expected.at(k));
        }
    }
    QCOMPARE(f.messages, QStringList());
    QVERIFY(f.conn.SessionOpen);
}

// Cancel (Escape) stops the files that move and those that wait; the session stays open.
void TestParallel::cancelStopsEveryFile() {
    const QJsonObject slow{{QStringLiteral("chunk_size"), 8000}, {QStringLiteral("interval"), 20}};
    QJsonObject scenario{{QStringLiteral("commands"), QJsonObject{{QStringLiteral("RETR"), slow}}}};
    const Served s(QStringLiteral("scripted"), nullptr, scenario);
    QVERIFY(s.server);
    EngineFixture f(10000);
    QVERIFY(Connect(f, s, 2));
    bool ended = false;
    const QVector<ListingEntry> all = f.view.RemoteFilesNamed(AllFiles());
    auto transfer = [&]() -> QCoro::Task<> {
        co_await f.engine->Transfer(DirectionDownload, all, QStringList(), f.localPath);
        ended = true;
    };
    f.engine->Launch(transfer());
    QVERIFY(QTest::qWaitFor([&] { return f.view.running == 2 && !f.view.queue.isEmpty(); },
                            kEventWaitMs));
    f.engine->Cancel();
    QVERIFY(QTest::qWaitFor([&] { return ended; }, kEventWaitMs));
    QCOMPARE(Counted(f, TransferItem::Cancelled), kFiles);
    QVERIFY(!f.engine->TransfersPending());
    for (int k = 0; k < kFiles; ++k) {
        QVERIFY(!QFile::exists(QDir(f.localPath).filePath(FileName(k))));
    }
    QCOMPARE(f.messages, QStringList());
    QVERIFY(f.conn.SessionOpen);
}

void TestParallel::browsingWhileAFileMoves_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

// While a file waits for the server on a connection of its own, the session's connection goes
// into a folder and lists it; then the file arrives.
void TestParallel::browsingWhileAFileMoves() {
    QFETCH(bool, tls);
    const QJsonObject held{
        {QStringLiteral("start"),
         QJsonObject{{QStringLiteral("reply"), QStringLiteral("150 Opening data connection.")},
                     {QStringLiteral("after_signal"), QStringLiteral("go")}}}};
    QJsonObject scenario{
        {QStringLiteral("commands"), QJsonObject{{QStringLiteral("RETR"), QJsonArray{held}}}}};
    const Served s(QStringLiteral("scripted"), tls ? &cert_ : nullptr, scenario);
    QVERIFY(s.server);
    EngineFixture f(10000);
    f.engine->net.SetExtraCaCertificates(cert_.authority());
    f.engine->SetTransfersAtOnce(2);
    Run(f.engine->ConnectToSite(s.site));
    QVERIFY(f.conn.SessionOpen);

    bool ended = false;
    const QVector<ListingEntry> one = f.view.RemoteFilesNamed(QStringList(FileName(0)));
    auto transfer = [&]() -> QCoro::Task<> {
        co_await f.engine->Transfer(DirectionDownload, one, QStringList(), f.localPath);
        ended = true;
    };
    f.engine->Launch(transfer());
    // (Under TLS the bytes received are encrypted: the commands are read from the record.)
    QVERIFY(QTest::qWaitFor(
        [&] { return s.server->commands().contains("RETR " + FileName(0).toUtf8()); },
        kEventWaitMs));
    Run(f.engine->OpenRemoteDirectory(f.view.RemoteFolder(QStringLiteral("sub"))));
    QCOMPARE(f.view.RemoteFileItems().size(), 1);
    QVERIFY2(f.view.CurrentDirectoryBox.endsWith(QStringLiteral("sub")),
             qPrintable(f.view.CurrentDirectoryBox));
    QVERIFY(!ended);
    QCOMPARE(ItemNamed(f, FileName(0))->state, TransferItem::Running);

    QVERIFY(s.server->signal("go"));
    QVERIFY(QTest::qWaitFor([&] { return ended; }, kEventWaitMs));
    QCOMPARE(ReadAll(QDir(f.localPath).filePath(FileName(0))), s.expected.at(0));
    QCOMPARE(f.messages, QStringList());
}

QTEST_MAIN(TestParallel)
#include "tst_parallel.moc"
