// An SFTP site through the engine, as the window's commands drive it: the site's host text
// (sftp://) chooses the protocol; logins by key, agent and password; host keys unknown, known
// and changed; every remote command; a resume after the server was killed mid-file; the
// server's refusals as the messages show them; several transfers at once on connections of their
// own, and Retry Failed. OpenSSH's real server (as root) and the paramiko server for passwords
// and refusals.

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

#include "sftp/SshServers.h"
#include "support/EngineFixture.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// Type and key of a public key line, without its comment.
QByteArray TypeAndKey(const QString& publicKeyFile) {
    const QList<QByteArray> f = PublicKeyLine(publicKeyFile).split(' ');
    return f.value(0) + ' ' + f.value(1);
}

const ListingEntry* Named(const QVector<ListingEntry>& list, const QString& name) {
    for (const ListingEntry& e : list) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// TRANSFER as the window gives it, on the session's connection whatever its protocol.
void Transfer(EngineFixture& f, std::uint16_t direction, const QStringList& names) {
    const bool down = direction == DirectionDownload;
    Run(f.engine->Transfer(direction,
                           down ? f.view.RemoteFilesNamed(names) : QVector<ListingEntry>(),
                           down ? QStringList() : names, f.localPath));
}

// A file under a name that is no UTF-8.
bool WriteRawName(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    const int fd = ::open((QFile::encodeName(folder) + '/' + name).constData(),
                          O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// Files of their own sizes and bytes, so one that came from another's stream or offset shows.
QByteArray SideFile(int k) {
    return Pattern((k + 1) * 97 * 1024 + k).mid(k);
}

constexpr int kSideFiles = 8;

QString SideName(int k) {
    return QStringLiteral("file%1.bin").arg(k);
}

QStringList SideNames() {
    QStringList names;
    for (int k = 0; k < kSideFiles; ++k) {
        names << SideName(k);
    }
    return names;
}

bool RootTests() {
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/sbin/sshd"));
}

}  // namespace

class TestSftpSession : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void logins_data();
    void logins();
    void passphrases_data();
    void passphrases();
    void hostKeys_data();
    void hostKeys();
    void everyCommand();
    void resumeAfterCut_data();
    void resumeAfterCut();
    void refusals_data();
    void refusals();
    void idleSessionEnded();
    void connectFaults_data();
    void connectFaults();
    void filesMoveSideBySide_data();
    void filesMoveSideBySide();
    void retryFailed_data();
    void retryFailed();

  private:
    // An engine whose ~/.ssh is `sshFolder`, without agent or keep-alive unless asked.
    std::unique_ptr<EngineFixture> Fixture(const QString& sshFolder, bool agent = false);
    // The site's connect, run to its end.
    void Connect(EngineFixture& f, quint16 port, const QString& user = QStringLiteral("root"),
                 const QString& password = {}, const QString& startDir = {});
    QString SshFolderWithKey(const QString& in);

    std::unique_ptr<SshServer> sshd_;
    QTemporaryDir keys_;
    QString userKey_;
};

void TestSftpSession::initTestCase() {
    userKey_ = keys_.filePath(QStringLiteral("user_key"));
    QVERIFY(MakeKey(userKey_));
    if (RootTests()) {
        sshd_ = StartSshd();
        QVERIFY(sshd_);
        QVERIFY(WriteFile(sshd_->authorizedKeys(), PublicKeyLine(userKey_ + ".pub") + '\n'));
    }
}

std::unique_ptr<EngineFixture> TestSftpSession::Fixture(const QString& sshFolder, bool agent) {
    auto f = std::make_unique<EngineFixture>();
    f->engine->sftpOptions.sshFolder = sshFolder;
    f->engine->sftpOptions.useAgent = agent;
    f->engine->sftpOptions.keepAliveMs = 0;
    f->view.trustHostKey = true;
    return f;
}

void TestSftpSession::Connect(EngineFixture& f, quint16 port, const QString& user,
                              const QString& password, const QString& startDir) {
    SiteRecord site{QStringLiteral("ssh site"),
                    QStringLiteral("sftp://127.0.0.1:%1").arg(port),
                    user,
                    password,
                    startDir,
                    false};
    Run(f.engine->ConnectToSite(site));
}

QString TestSftpSession::SshFolderWithKey(const QString& in) {
    const QString folder = in + QStringLiteral("/dot-ssh");
    QDir().mkpath(folder);
    QFile::copy(userKey_, folder + QStringLiteral("/id_ed25519"));
    return folder;
}

void TestSftpSession::logins_data() {
    QTest::addColumn<QString>("server");  // "sshd" (as root) or "paramiko"
    QTest::addColumn<QString>("way");     // "key", "agent", "password", "wrong", "nothing"
    QTest::addColumn<QString>("said");    // in the log once in, or in the message when refused
    // For OpenSSH's password methods: a server of the row's own with these lines, and a user of
    // the system made for the test (the root logins take keys only).
    QTest::addColumn<QString>("config");
    QTest::newRow("sshd-key") << "sshd"
                              << "key"
                              << "by key" << QString();
    QTest::newRow("sshd-agent") << "sshd"
                                << "agent"
                                << "by agent key" << QString();
    QTest::newRow("sshd-nothing-to-try")
        << "sshd"
        << "nothing"
        << "It offers: publickey.\nTried: nothing (no agent, no key, no password)" << QString();
    QTest::newRow("sshd-password") << "sshd"
                                   << "password"
                                   << "by password"
                                   << "PasswordAuthentication yes";
    // OpenSSH asks keyboard-interactive questions through PAM only.
    QTest::newRow("sshd-keyboard-interactive") << "sshd"
                                               << "password"
                                               << "by keyboard-interactive"
                                               << "KbdInteractiveAuthentication yes\nUsePAM yes";
    QTest::newRow("sshd-wrong-password")
        << "sshd"
        << "wrong"
        << "It offers: publickey, password, keyboard-interactive.\nTried: password (refused); "
           "keyboard-interactive (refused)"
        << "PasswordAuthentication yes\nKbdInteractiveAuthentication yes\nUsePAM yes";
    QTest::newRow("paramiko-password") << "paramiko"
                                       << "password"
                                       << "by password" << QString();
    QTest::newRow("paramiko-wrong-password")
        << "paramiko"
        << "wrong"
        << "It offers: password.\nTried: password" << QString();
}

// The site's host text alone makes it an SFTP session; the window is told its host, its folder,
// its listing and its protection as for FTP, and a refused login says what was offered and tried.
void TestSftpSession::logins() {
    QFETCH(QString, server);
    QFETCH(QString, way);
    QFETCH(QString, said);
    QFETCH(QString, config);
    if (server == "sshd" && !sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    QTemporaryDir remote;
    std::unique_ptr<SshServer> paramiko;
    std::unique_ptr<SshServer> own;
    std::unique_ptr<SystemUser> systemUser;
    QString folderShown = remote.path();
    if (server == "paramiko") {
        paramiko = StartParamiko(remote.path(), QStringLiteral("password"));
        QVERIFY(paramiko);
        folderShown = QStringLiteral("/");
    } else if (!config.isEmpty()) {
        systemUser = AddSystemUser(QStringLiteral("secret"));
        QVERIFY(systemUser);
        own = StartSshd(config);
        QVERIFY(own);
        folderShown = systemUser->home();
    }
    QVERIFY(
        WriteFile(folderShown == "/" ? remote.filePath("f.txt") : folderShown + "/f.txt", "text"));
    ScopedWorkDir keysIn;
    const QString folder = way == "key" ? SshFolderWithKey(keysIn.path()) : keysIn.path();
    std::unique_ptr<SshAgent> agent;
    if (way == "agent") {
        agent = StartAgent();
        QVERIFY(agent);
        QVERIFY(agent->Add(userKey_));
    }
    const QByteArray oldSock = qgetenv("SSH_AUTH_SOCK");
    qputenv("SSH_AUTH_SOCK", agent ? agent->socket().toUtf8() : QByteArray());
    auto f = Fixture(folder, way == "agent");
    const quint16 port = paramiko ? paramiko->port() : own ? own->port() : sshd_->port();
    const QString user = paramiko     ? QStringLiteral("user")
                         : systemUser ? systemUser->name()
                                      : QStringLiteral("root");
    const QString password = way == "password" ? QStringLiteral("secret")
                             : way == "wrong"  ? QStringLiteral("not it")
                                               : QString();
    Connect(*f, port, user, password, folderShown);
    qputenv("SSH_AUTH_SOCK", oldSock);

    const bool in = way != "wrong" && way != "nothing";
    QCOMPARE(f->engine->RemoteReady(), in);
    if (!in) {
        QCOMPARE(f->messages.size(), 1);
        QVERIFY2(f->messages.first().startsWith(QStringLiteral("Can't Open Connection!\n")),
                 qPrintable(f->messages.first()));
        QVERIFY2(f->messages.first().contains(said), qPrintable(f->messages.first()));
        QCOMPARE(f->view.RemoteHostName, QString());
        QCOMPARE(f->view.security.state, ConnectionSecurity::None);
        return;
    }
    QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
    QCOMPARE(f->view.RemoteHostName, QStringLiteral("sftp://127.0.0.1:%1").arg(port));
    QCOMPARE(f->view.RemoteFileItems().size(), 1);
    QVERIFY(f->view.RemoteFileItems().first().contains("f.txt"));
    QCOMPARE(f->StatusText(), QStringLiteral("Idle"));
    // The mark and the log's session line: key type, cipher and host-key fingerprint.
    const ConnectionSecurity& shown = f->view.security;
    QCOMPARE(shown.state, ConnectionSecurity::Encrypted);
    QCOMPARE(shown.hostKeyType, QStringLiteral("ssh-ed25519"));
    QVERIFY2(shown.fingerprint.startsWith("SHA256:"), qPrintable(shown.fingerprint));
    QVERIFY(!shown.cipher.isEmpty());
    const QByteArray log = ReadAll(f->workDir.file("FTPLOG.TMP"));
    QVERIFY2(log.contains("*** SSH, host key ssh-ed25519 " + shown.fingerprint.toUtf8() +
                          ", cipher " + shown.cipher.toUtf8()),
             log.constData());
    QVERIFY2(log.contains(said.toUtf8()), log.constData());
    // The FTP connection was never used.
    QCOMPARE(f->conn.ControlSocket, NoSocket);
}

void TestSftpSession::passphrases_data() {
    QTest::addColumn<bool>("keep");     // the box "Keep it in the password store"
    QTest::addColumn<bool>("changed");  // the key's passphrase changed after the first session
    QTest::newRow("kept") << true << false;
    QTest::newRow("not-kept") << false << false;
    QTest::newRow("kept-then-changed") << true << true;
}

// A key that needs its passphrase asks for it; the passphrase is kept in the password store only
// when the user says so, and then the next session does not ask. A kept one that no longer opens
// the key is forgotten and the user is asked once more.
void TestSftpSession::passphrases() {
    QFETCH(bool, keep);
    QFETCH(bool, changed);
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    ScopedWorkDir keysIn;
    const QString folder = keysIn.file("dot-ssh");
    QVERIFY(QDir().mkpath(folder));
    const QString key = folder + "/id_ed25519";
    QVERIFY(MakeKey(key, QStringLiteral("open sesame")));
    QVERIFY(WriteFile(sshd_->authorizedKeys(), PublicKeyLine(userKey_ + ".pub") + '\n' +
                                                   PublicKeyLine(key + ".pub") + '\n'));
    auto f = Fixture(folder);
    if (!f->engine->sites.store.available()) {
        QSKIP("needs the Secret Service: run under tests/with-services.sh");
    }
    const QString entry = QStringLiteral("SSH key passphrase");
    f->view.passphrase = QStringLiteral("open sesame");
    f->view.keepPassphrase = keep;
    Connect(*f, sshd_->port());
    QVERIFY2(f->engine->RemoteReady(), qPrintable(f->messages.join('\n')));
    QCOMPARE(f->view.passphraseAsked, QStringList{key});
    Run(f->engine->Disconnect());

    if (changed) {
        QProcess p;
        p.start("ssh-keygen", {"-q", "-p", "-P", "open sesame", "-N", "new words", "-f", key});
        QVERIFY(p.waitForFinished() && p.exitCode() == 0);
        f->view.passphrase = QStringLiteral("new words");
        f->view.keepPassphrase = false;
        Connect(*f, sshd_->port());
        QVERIFY2(f->engine->RemoteReady(), qPrintable(f->messages.join('\n')));
        QCOMPARE(f->view.passphraseAsked, (QStringList{key, key}));
        QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
        QVERIFY(ReadAll(f->workDir.file("FTPLOG.TMP"))
                    .contains("The kept passphrase of " + key.toUtf8() + " does not open it"));
        // Not kept this time: the store holds nothing for the key any more.
        QCOMPARE(Run(f->engine->sites.store.Read(entry, key)), QString());
        return;
    }

    // The next session: the user would give nothing now.
    f->view.passphrase.reset();
    Connect(*f, sshd_->port());
    QCOMPARE(f->engine->RemoteReady(), keep);
    QCOMPARE(f->view.passphraseAsked.size(), keep ? 1 : 2);
    if (!keep) {
        QVERIFY2(f->messages.last().contains(key + " (no passphrase given)"),
                 qPrintable(f->messages.last()));
    }
    (void)Run(f->engine->sites.store.Remove(entry, key));
}

void TestSftpSession::hostKeys_data() {
    QTest::addColumn<QString>("remembered");  // in ftpknown.dat: "", "same", "other"
    QTest::addColumn<bool>("trust");          // the question window's answer
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("in");
    QTest::newRow("unknown-trusted") << "" << true << true << true;
    QTest::newRow("unknown-cancelled") << "" << false << true << false;
    QTest::newRow("known") << "same" << false << false << true;
    QTest::newRow("changed") << "other" << true << false << false;
}

// An unknown key is asked about (host, port, type, OpenSSH's fingerprint) and remembered once
// trusted; a changed one is refused with both fingerprints and how to remove the old line.
void TestSftpSession::hostKeys() {
    QFETCH(QString, remembered);
    QFETCH(bool, trust);
    QFETCH(bool, asked);
    QFETCH(bool, in);
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    ScopedWorkDir keysIn;
    auto f = Fixture(SshFolderWithKey(keysIn.path()));
    f->view.trustHostKey = trust;
    const QByteArray name = "[127.0.0.1]:" + QByteArray::number(sshd_->port());
    const QString otherKey = keysIn.file("other_host_key");
    QVERIFY(MakeKey(otherKey));
    if (remembered == "same") {
        QVERIFY(WriteFile("ftpknown.dat", name + ' ' + TypeAndKey(sshd_->hostPublicKey()) + '\n'));
    } else if (remembered == "other") {
        QVERIFY(WriteFile("ftpknown.dat", name + ' ' + TypeAndKey(otherKey + ".pub") + '\n'));
    }
    Connect(*f, sshd_->port());
    const QString fingerprint = KeygenFingerprint(sshd_->hostPublicKey());
    QCOMPARE(f->view.hostKeyQuestions.size(), asked ? 1 : 0);
    if (asked) {
        const HostKeyQuestion& q = f->view.hostKeyQuestions.first();
        QCOMPARE(q.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(q.port, sshd_->port());
        QCOMPARE(q.keyType, QStringLiteral("ssh-ed25519"));
        QCOMPARE(q.fingerprint, fingerprint);
    }
    QCOMPARE(f->engine->RemoteReady(), in);
    if (remembered == "other") {
        QCOMPARE(f->messages.size(), 1);
        const QString& m = f->messages.first();
        QVERIFY2(m.startsWith("Can't Open Connection!\nThe host key of 127.0.0.1"), qPrintable(m));
        QVERIFY2(m.contains(fingerprint), qPrintable(m));
        QVERIFY2(m.contains(KeygenFingerprint(otherKey + ".pub")), qPrintable(m));
        QVERIFY2(m.contains("ssh-keygen -R \"" + name + "\""), qPrintable(m));
    } else {
        // A key the user did not trust is no failure to report.
        QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
    }
    if (!in) {
        // Nothing of the login went out: the server saw no user.
        QTRY_VERIFY(sshd_->log().contains("Connection closed") ||
                    sshd_->log().contains("Disconnected from"));
        const QByteArray log = sshd_->log();
        QVERIFY(!log.mid(log.lastIndexOf("Connection from 127.0.0.1")).contains("userauth"));
    }
    if (asked && trust) {
        QVERIFY(ReadAll("ftpknown.dat").contains(TypeAndKey(sshd_->hostPublicKey())));
        Run(f->engine->Disconnect());
        Connect(*f, sshd_->port());
        QCOMPARE(f->view.hostKeyQuestions.size(), 1);
        QVERIFY(f->engine->RemoteReady());
    }
}

// Every command of the window on an SFTP site, and what the lists show after each.
void TestSftpSession::everyCommand() {
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    QTemporaryDir remoteDir;
    const QString r = remoteDir.path();
    const QByteArray bytes = Pattern(3 << 20);
    QVERIFY(WriteFile(r + "/a file.txt", "line one\nline two\n"));
    QVERIFY(WriteFile(r + QStringLiteral("/ü.bin"), bytes));
    QVERIFY(WriteRawName(r, "caf\xe9", "latin-1"));
    QVERIFY(QDir(r).mkpath("sub/deeper"));
    QVERIFY(WriteFile(r + "/sub/inner.txt", "inner"));
    QVERIFY(WriteFile(r + "/sub/deeper/deepest.txt", "deepest"));
    QVERIFY(QFile::link("a file.txt", r + "/to-file"));
    QVERIFY(QFile::link("sub", r + "/to-folder"));

    ScopedWorkDir keysIn;
    auto f = Fixture(SshFolderWithKey(keysIn.path()));
    f->answerYes = true;
    Connect(*f, sshd_->port(), "root", {}, r);
    QVERIFY(f->engine->RemoteReady());
    const RemoteListing& l = f->view.listing;
    // Attributes, links and names as bytes.
    const ListingEntry* big = Named(l.files, QStringLiteral("ü.bin"));
    QVERIFY(big);
    QCOMPARE(big->size, qint64(bytes.size()));
    QVERIFY(big->modified.isValid());
    QCOMPARE(big->permissions.size(), 9);
    const ListingEntry* latin = Named(l.files, QStringLiteral("caf\u00e9"));
    QVERIFY(latin);
    QCOMPARE(latin->nameBytes(), QByteArray("caf\xe9"));
    QVERIFY(Named(l.files, "a file.txt"));
    const ListingEntry* toFile = Named(l.directories, "to-file");
    QVERIFY(toFile);
    QCOMPARE(toFile->kind, int(EntryLink));
    QCOMPARE(toFile->target, QStringLiteral("a file.txt"));
    QVERIFY(Named(l.directories, ".."));
    QVERIFY(Named(l.directories, "sub"));

    // Download (the Latin-1 name comes back in its bytes) and upload, byte for byte.
    Transfer(*f, DirectionDownload, {QStringLiteral("ü.bin"), QStringLiteral("caf\u00e9")});
    QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
    QCOMPARE(ReadAll(f->localPath + QStringLiteral("/ü.bin")), bytes);
    QCOMPARE(ReadAll(f->localPath + QStringLiteral("/caf\u00e9")), QByteArray("latin-1"));
    QCOMPARE(f->StatusText(), QStringLiteral("Download: 2 of 2 files transferred"));
    QVERIFY(WriteFile(f->localPath + "/up load.bin", bytes));
    Transfer(*f, DirectionUpload, {QStringLiteral("up load.bin")});
    QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
    QCOMPARE(ReadAll(r + "/up load.bin"), bytes);
    QVERIFY(!QFile::exists(r + "/.up load.bin.kesto-part"));
    QVERIFY(Named(l.files, "up load.bin"));

    // Read.
    Run(f->engine->ReadFile(f->view.RemoteFile(QStringLiteral("a file.txt"))));
    QCOMPARE(f->viewed.size(), 1);
    QCOMPARE(ReadAll(f->viewed.first()), QByteArray("line one\nline two\n"));

    // New Folder, Rename, Delete (a file and an empty folder), each shown at once.
    Run(f->engine->NewFolder(QStringLiteral("new folder")));
    QVERIFY(QFileInfo(r + "/new folder").isDir());
    QVERIFY(Named(l.directories, "new folder"));
    Run(f->engine->Rename(*Named(l.files, "up load.bin"), QStringLiteral("renamed.bin")));
    QVERIFY(QFile::exists(r + "/renamed.bin") && !QFile::exists(r + "/up load.bin"));
    QVERIFY(Named(l.files, "renamed.bin"));
    Run(f->engine->Delete({*Named(l.files, "renamed.bin"), *Named(l.directories, "new folder")}));
    QVERIFY(!QFile::exists(r + "/renamed.bin") && !QFile::exists(r + "/new folder"));
    QVERIFY(!Named(l.files, "renamed.bin"));
    QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));

    // Whole folders both ways.
    Run(f->engine->DownloadFolder(*Named(l.directories, "sub"), f->localPath));
    QCOMPARE(ReadAll(f->localPath + "/sub/deeper/deepest.txt"), QByteArray("deepest"));
    QCOMPARE(f->messages, QStringList{"Download Folder sub: 2 of 2 files transferred."});
    f->messages.clear();
    QVERIFY(QDir(f->localPath).mkpath("tree/inside"));
    QVERIFY(WriteFile(f->localPath + "/tree/inside/x.txt", "x"));
    Run(f->engine->UploadFolder(f->localPath + "/tree"));
    QCOMPARE(ReadAll(r + "/tree/inside/x.txt"), QByteArray("x"));
    QCOMPARE(f->messages, QStringList{"Upload Folder tree: 1 of 1 files transferred."});
    f->messages.clear();
    QCOMPARE(f->view.CurrentDirectoryBox, r);

    // Into a folder, a link to one, back up; a link to a file is offered as a download.
    Run(f->engine->OpenRemoteDirectory(*Named(l.directories, "sub")));
    QCOMPARE(f->view.CurrentDirectoryBox, r + "/sub");
    QVERIFY(Named(l.files, "inner.txt"));
    Run(f->engine->OpenRemoteDirectory(*Named(l.directories, "..")));
    QCOMPARE(f->view.CurrentDirectoryBox, r);
    Run(f->engine->OpenRemoteLink(*Named(l.directories, "to-folder"), f->localPath));
    QVERIFY(Named(l.files, "inner.txt"));
    Run(f->engine->OpenRemotePath(r));
    QCOMPARE(f->view.CurrentDirectoryBox, r);
    Run(f->engine->OpenRemoteLink(*Named(l.directories, "to-file"), f->localPath));
    QVERIFY2(f->questions.last().contains("Download it as a file instead?"),
             qPrintable(f->questions.last()));
    QCOMPARE(ReadAll(f->localPath + "/to-file"), QByteArray("line one\nline two\n"));

    // Refresh shows what another client put there; Disconnect ends the session.
    QVERIFY(WriteFile(r + "/later.txt", "later"));
    Run(f->engine->Refresh());
    QVERIFY(Named(l.files, "later.txt"));
    Run(f->engine->Disconnect());
    QVERIFY(!f->engine->RemoteReady());
    QCOMPARE(f->view.RemoteHostName, QString());
    QVERIFY(l.files.isEmpty());
    QCOMPARE(f->view.security.state, ConnectionSecurity::None);
    QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
}

void TestSftpSession::resumeAfterCut_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("cancel");  // the user's Cancel instead of the server killed
    QTest::newRow("download-cut") << false << false;
    QTest::newRow("upload-cut") << true << false;
    QTest::newRow("download-cancelled") << false << true;
    QTest::newRow("upload-cancelled") << true << true;
}

// The server is killed mid-file, or the user cancels: the next TRANSFER offers to resume, moves
// only the rest, and the file is whole; an upload never leaves a cut file under the real name.
// A cancel leaves the session open.
void TestSftpSession::resumeAfterCut() {
    QFETCH(bool, upload);
    QFETCH(bool, cancel);
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    constexpr qint64 kSize = 96 << 20;
    const QByteArray bytes = Pattern(kSize);
    QTemporaryDir remoteDir;
    const QString r = remoteDir.path();
    ScopedWorkDir keysIn;
    auto f = Fixture(SshFolderWithKey(keysIn.path()));
    QVERIFY(WriteFile((upload ? f->localPath : r) + "/big.bin", bytes));
    Connect(*f, sshd_->port(), "root", {}, r);
    QVERIFY(f->engine->RemoteReady());

    // Cut once the first MiB has moved, with much of the file still to come.
    bool cut = false;
    f->view.onProgress = [&](const TransferFigures& figures) {
        if (!cut && figures.bytesDone >= (1 << 20)) {
            cut = true;
            if (cancel) {
                f->engine->Cancel();
            } else {
                (void)sshd_->KillSessions();
            }
        }
    };
    Transfer(*f, upload ? DirectionUpload : DirectionDownload, {QStringLiteral("big.bin")});
    f->view.onProgress = {};
    QVERIFY(cut);
    QCOMPARE(f->engine->RemoteReady(), cancel);
    QVERIFY(!QFile::exists((upload ? r : f->localPath) + "/big.bin"));

    if (!cancel) {
        Connect(*f, sshd_->port(), "root", {}, r);
    }
    QVERIFY(f->engine->RemoteReady());
    f->answerYes = true;
    f->questions.clear();
    Transfer(*f, upload ? DirectionUpload : DirectionDownload, {QStringLiteral("big.bin")});
    QCOMPARE(f->questions.size(), 1);
    QVERIFY2(f->questions.first().contains(upload ? "Resume the upload?" : "Resume it?"),
             qPrintable(f->questions.first()));
    QCOMPARE(Sha256(r + "/big.bin"), Sha256(f->localPath + "/big.bin"));
    QVERIFY(!QFile::exists(r + "/.big.bin.kesto-part"));
    QVERIFY(!QFile::exists(f->localPath + "/.big.bin.kesto-part"));
}

void TestSftpSession::refusals_data() {
    QTest::addColumn<QString>("step");  // refused on the paramiko server, with this status code
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("list") << "opendir" << 3
                          << "No rights to that directory!\nThe server answered: The folder "
                             "cannot be listed: Permission denied.";
    QTest::newRow("download") << "open" << 2
                              << "Transfer of f failed: The file cannot be read: No such file or "
                                 "folder.";
    QTest::newRow("upload-write") << "write" << 15
                                  << "Transfer of up failed: The upload was cut: The quota is "
                                     "exceeded.";
    QTest::newRow("make-folder") << "mkdir" << 3
                                 << "The folder n cannot be made on the server:\nThe folder "
                                    "cannot be made: Permission denied.";
    QTest::newRow("rename") << "rename" << 4
                            << "f cannot be renamed to g on the server:\nIt cannot be renamed: "
                               "The server could not do it (failure).";
    QTest::newRow("delete") << "remove" << 3
                            << "f cannot be deleted on the server:\nThe file cannot be deleted: "
                               "Permission denied.";
    QTest::newRow("subsystem") << "subsystem" << 0
                               << "Can't Open Connection!\nThe server did not start its file "
                                  "transfer service";
}

// Each refusal shows the window's message with the server's reason below it; the session stays.
void TestSftpSession::refusals() {
    QFETCH(QString, step);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir remote;
    QVERIFY(WriteFile(remote.filePath("f"), "bytes"));
    QVERIFY(QDir(remote.path()).mkdir("sub"));
    auto server = StartParamiko(remote.path(), QStringLiteral("password"),
                                QStringLiteral("{\"%1\": %2}").arg(step).arg(code));
    QVERIFY(server);
    ScopedWorkDir keysIn;
    auto f = Fixture(keysIn.path());
    f->answerYes = true;
    Connect(*f, server->port(), "user", "secret", "/");
    const QString tag = QTest::currentDataTag();
    if (tag == "subsystem" || tag == "list") {
        QCOMPARE(f->messages.size(), 1);
        QVERIFY2(f->messages.first().startsWith(message), qPrintable(f->messages.first()));
        return;
    }
    QVERIFY2(f->messages.isEmpty(), qPrintable(f->messages.join('\n')));
    const RemoteListing& l = f->view.listing;
    if (tag == "download") {
        Transfer(*f, DirectionDownload, {QStringLiteral("f")});
        QVERIFY(!QFile::exists(f->localPath + "/f"));
    } else if (tag == "upload-write") {
        QVERIFY(WriteFile(f->localPath + "/up", QByteArray(100000, 'u')));
        Transfer(*f, DirectionUpload, {QStringLiteral("up")});
        QVERIFY(!QFile::exists(remote.filePath("up")));
    } else if (tag == "make-folder") {
        Run(f->engine->NewFolder(QStringLiteral("n")));
    } else if (tag == "rename") {
        Run(f->engine->Rename(*Named(l.files, "f"), QStringLiteral("g")));
    } else if (tag == "delete") {
        Run(f->engine->Delete({*Named(l.files, "f")}));
    }
    QCOMPARE(f->messages.size(), 1);
    QCOMPARE(f->messages.first(), message);
    QVERIFY(f->engine->RemoteReady());
    QVERIFY(Named(l.files, "f"));
}

// A server that ends an idle session: the window shows no session, and the next command offers
// to connect again, back in the folder it showed, and then runs.
void TestSftpSession::idleSessionEnded() {
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    QTemporaryDir remoteDir;
    QVERIFY(QDir(remoteDir.path()).mkdir("inner"));
    QVERIFY(WriteFile(remoteDir.path() + "/inner/f.txt", "f"));
    ScopedWorkDir keysIn;
    auto f = Fixture(SshFolderWithKey(keysIn.path()));
    Connect(*f, sshd_->port(), "root", {}, remoteDir.path() + "/inner");
    QVERIFY(f->engine->RemoteReady());
    QSignalSpy ended(f->engine.get(), &Engine::sessionEnded);
    QVERIFY(sshd_->KillSessions() > 0);
    QVERIFY(ended.wait(kEventWaitMs));
    QVERIFY(!f->engine->RemoteReady());
    QCOMPARE(f->view.RemoteHostName, QString());
    f->answerYes = true;
    Run(f->engine->OpenRemotePath(QString()));
    QCOMPARE(f->questions,
             QStringList{"The server closed the connection to ssh site. Connect again?"});
    QVERIFY(f->engine->RemoteReady());
    QCOMPARE(f->view.CurrentDirectoryBox, remoteDir.path() + "/inner");
    QVERIFY(Named(f->view.listing.files, "f.txt"));
}

void TestSftpSession::connectFaults_data() {
    QTest::addColumn<QString>("server");  // "silent": accepts and says nothing; "none": closed
    QTest::addColumn<QString>("said");
    QTest::newRow("silent") << "silent"
                            << "sent nothing for 0.3 seconds";
    QTest::newRow("nobody-listening") << "none"
                                      << "refused";
}

// A server that never speaks SSH, or none at all: the message says why below its first line,
// the window shows no session, and the engine takes the next command.
void TestSftpSession::connectFaults() {
    QFETCH(QString, server);
    QFETCH(QString, said);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();
    if (server == "none") {
        listener.close();
    }
    ScopedWorkDir keysIn;
    auto f = Fixture(keysIn.path());
    f->engine->sftp.state.WaitTimeoutMs = 300;
    Connect(*f, port);
    QCOMPARE(f->messages.size(), 1);
    QVERIFY2(f->messages.first().startsWith("Can't Open Connection!\n"),
             qPrintable(f->messages.first()));
    QVERIFY2(f->messages.first().contains(said), qPrintable(f->messages.first()));
    QVERIFY(!f->engine->RemoteReady());
    QCOMPARE(f->view.RemoteHostName, QString());
    QCOMPARE(f->StatusText(), QStringLiteral("Idle"));
}

void TestSftpSession::filesMoveSideBySide_data() {
    QTest::addColumn<QString>("command");  // "download", "upload", "folder" (Download Folder)
    QTest::addColumn<int>("atOnce");
    QTest::addColumn<bool>("passphrase");  // the key needs its passphrase
    QTest::newRow("download, 2 at once") << "download" << 2 << false;
    QTest::newRow("download, 4 at once") << "download" << 4 << false;
    QTest::newRow("download, 4 at once, key with a passphrase") << "download" << 4 << true;
    QTest::newRow("upload, 4 at once") << "upload" << 4 << false;
    QTest::newRow("folder, 2 at once") << "folder" << 2 << false;
    QTest::newRow("folder, 4 at once") << "folder" << 4 << false;
}

// With several transfers at once an SFTP session's files move on connections of their own to the
// server, as many at one time, each arriving byte for byte, while the session's connection moves
// none of them; a key's passphrase the user gave the session is not asked for again.
void TestSftpSession::filesMoveSideBySide() {
    QFETCH(QString, command);
    QFETCH(int, atOnce);
    QFETCH(bool, passphrase);
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    QTemporaryDir remoteDir;
    const QString r = remoteDir.path();
    const bool folder = command == QLatin1String("folder");
    const bool upload = command == QLatin1String("upload");
    // Half of the folder's files one level deeper.
    const auto remoteName = [folder](int k) {
        return folder ? (k % 2 == 0 ? QStringLiteral("tree/") : QStringLiteral("tree/deep/")) +
                            SideName(k)
                      : SideName(k);
    };
    QVERIFY(QDir(r).mkpath(QStringLiteral("tree/deep")));
    ScopedWorkDir keysIn;
    QString sshFolder = SshFolderWithKey(keysIn.path());
    QString key;
    if (passphrase) {
        sshFolder = keysIn.file(QStringLiteral("dot-ssh-locked"));
        QVERIFY(QDir().mkpath(sshFolder));
        key = sshFolder + QStringLiteral("/id_ed25519");
        QVERIFY(MakeKey(key, QStringLiteral("open sesame")));
        QVERIFY(WriteFile(sshd_->authorizedKeys(), PublicKeyLine(userKey_ + ".pub") + '\n' +
                                                       PublicKeyLine(key + ".pub") + '\n'));
    }
    auto f = Fixture(sshFolder);
    f->view.passphrase = QStringLiteral("open sesame");
    for (int k = 0; k < kSideFiles; ++k) {
        const QString at =
            upload ? QDir(f->localPath).filePath(SideName(k)) : r + '/' + remoteName(k);
        QVERIFY(WriteFile(at, SideFile(k)));
    }
    f->engine->SetTransfersAtOnce(atOnce);
    Connect(*f, sshd_->port(), "root", {}, r);
    QVERIFY2(f->engine->RemoteReady(), qPrintable(f->messages.join('\n')));
    // What the session's own connection moves reports through the relay.
    qint64 sessionMoved = 0;
    const auto told = f->engine->relay.ProgressSeen;
    f->engine->relay.ProgressSeen = [&sessionMoved, told](const TransferFigures& figures) {
        sessionMoved = std::max(sessionMoved, figures.bytesDone);
        told(figures);
    };

    if (folder) {
        Run(f->engine->DownloadFolder(f->view.RemoteFolder(QStringLiteral("tree")), f->localPath));
        QCOMPARE(f->messages,
                 QStringList{QStringLiteral("Download Folder tree: %1 of %1 files transferred.")
                                 .arg(kSideFiles)});
        QVERIFY(f->view.mostRunning >= 2);
    } else {
        Transfer(*f, upload ? DirectionUpload : DirectionDownload, SideNames());
        QCOMPARE(f->messages, QStringList());
        QCOMPARE(f->view.mostRunning, atOnce);
    }
    QCOMPARE(f->engine->lanes.Open(), atOnce);
    QCOMPARE(f->view.QueueItems(TransferItem::Done), kSideFiles);
    QCOMPARE(sessionMoved, qint64(0));
    for (int k = 0; k < kSideFiles; ++k) {
        const QString at =
            upload ? r + '/' + SideName(k) : QDir(f->localPath).filePath(remoteName(k));
        QVERIFY2(ReadAll(at) == SideFile(k), qPrintable(at));
    }
    // Each connection logged in on its own, its lines in the log told apart.
    const QByteArray logged = ReadAll(f->workDir.file("FTPLOG.TMP"));
    for (int lane = 1; lane <= atOnce; ++lane) {
        QVERIFY2(
            logged.contains(QStringLiteral("[%1] *** Logged in as root").arg(lane + 1).toUtf8()),
            logged.constData());
    }
    QCOMPARE(f->view.hostKeyQuestions.size(), 1);
    QCOMPARE(f->view.passphraseAsked, passphrase ? QStringList{key} : QStringList());
    QVERIFY(f->engine->RemoteReady());
    QVERIFY(!f->engine->TransfersPending());
    if (upload) {
        QVERIFY(f->view.RemoteFileItems().join(u' ').contains(SideName(kSideFiles - 1)));
    }
    if (passphrase) {
        QVERIFY(WriteFile(sshd_->authorizedKeys(), PublicKeyLine(userKey_ + ".pub") + '\n'));
    }
}

void TestSftpSession::retryFailed_data() {
    QTest::addColumn<int>("atOnce");
    QTest::newRow("1 at once") << 1;
    QTest::newRow("2 at once") << 2;
}

// A file gone from the server between its listing and its transfer fails with the server's
// reason; back on the server, Retry Failed brings it byte for byte, on the session's connection
// with one transfer at once, which stands where the lists show afterwards.
void TestSftpSession::retryFailed() {
    QFETCH(int, atOnce);
    if (!sshd_) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    QTemporaryDir remoteDir;
    const QString r = remoteDir.path();
    for (int k = 0; k < 3; ++k) {
        QVERIFY(WriteFile(r + '/' + SideName(k), SideFile(k)));
    }
    ScopedWorkDir keysIn;
    auto f = Fixture(SshFolderWithKey(keysIn.path()));
    f->engine->SetTransfersAtOnce(atOnce);
    Connect(*f, sshd_->port(), "root", {}, r);
    QVERIFY2(f->engine->RemoteReady(), qPrintable(f->messages.join('\n')));
    QVERIFY(QFile::remove(r + '/' + SideName(1)));

    Transfer(*f, DirectionDownload, SideNames().mid(0, 3));
    QCOMPARE(f->view.QueueItems(TransferItem::Done), 2);
    QCOMPARE(f->view.QueueItems(TransferItem::Failed), 1);
    QCOMPARE(f->messages.size(), 1);
    QVERIFY(!QFileInfo::exists(QDir(f->localPath).filePath(SideName(1))));

    QVERIFY(WriteFile(r + '/' + SideName(1), SideFile(1)));
    f->engine->RetryFailed();
    QVERIFY(QTest::qWaitFor([&] { return !f->engine->Busy() && !f->engine->TransfersPending(); },
                            kEventWaitMs));
    QCOMPARE(f->view.QueueItems(TransferItem::Done), 3);
    QCOMPARE(f->messages.size(), 1);
    for (int k = 0; k < 3; ++k) {
        QVERIFY2(ReadAll(QDir(f->localPath).filePath(SideName(k))) == SideFile(k),
                 qPrintable(SideName(k)));
    }
    QCOMPARE(f->engine->lanes.Open(), atOnce > 1 ? atOnce : 0);
    QVERIFY(f->engine->RemoteReady());
    QCOMPARE(f->engine->Remote().CurrentPathBytes(), QFile::encodeName(r));
}

QTEST_GUILESS_MAIN(TestSftpSession)
#include "tst_sftpsession.moc"
