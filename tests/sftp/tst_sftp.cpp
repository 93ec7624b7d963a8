// SSH file transfer sessions against OpenSSH's real server on loopback (and the paramiko server
// for passwords and for refusals the real one cannot give): host keys, every way of logging in,
// listings, transfers byte for byte, resume after a cut, every operation, cancel, idle sessions.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

#include "core/WorkFile.h"
#include "sftp/SftpConnection.h"
#include "sftp/SftpRules.h"
#include "sftp/SshServers.h"
#include "support/TestSupport.h"

using namespace kesto;
using namespace kesto::test;

// Needed for a test data column of this type, and placed outside any namespace because the macro
// specialises a template of Qt's global one.
Q_DECLARE_METATYPE(kesto::SftpStatus::Kind)

namespace {

// A file of `size` bytes that no block repeats in (so a block written at the wrong place shows).
bool MakeFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray block(1 << 20, '\0');
    // A fixed start value, so a given size always gives the same bytes. It must not be 0: the
    // shifts and XORs below would then give 0 for ever.
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 done = 0; done < size;) {
        for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
            // One xorshift step for eight bytes. x runs on from block to block instead of starting
            // again, which is what makes one block differ from the next.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        // The last write is cut to what is left. For 200,000,000 bytes that is 190 full blocks of
        // 1,048,576 and one of 770,560.
        const qint64 n = qMin<qint64>(block.size(), size - done);
        if (f.write(block.constData(), n) != n) {
            return false;
        }
        done += n;
    }
    return true;
}

// Where the server puts root after the login (the test's own HOME may be elsewhere).
QString ServerHome() {
    const passwd* pw = ::getpwuid(::geteuid());
    // An account that is not found gives an empty text, which does not match a real home, so the
    // comparing test fails instead of crashing.
    return pw ? QFile::decodeName(pw->pw_dir) : QString();
}

bool SetModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    // ReadWrite because the file must be open for setFileTime() and must keep its bytes; WriteOnly
    // alone would empty it.
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The user's side: a folder standing for ~/.ssh, the program's own known-hosts file in the
// working folder, and a connection that records its log and its questions.
struct Client {
    // The known-hosts name is relative, so it is looked for in the current folder, the same place
    // where the tests read and write "ftpknown.dat". The log callback holds `this`, so a Client
    // has to stay where it was built.
    explicit Client(const QString& sshFolder, bool useAgent = false)
        : conn(SftpOptions{sshFolder, QStringLiteral("ftpknown.dat"), useAgent, 30000, 0}) {
        conn.setLog([this](const QString& line) { log.append(line); });
    }
    // Both answers are given inside the call itself, as if the user had replied at once.
    // cancelWhileAsking() covers an answer that comes later. The questions are recorded first, so
    // a test can count them even when the answer was no.
    SftpPrompts Prompts() {
        SftpPrompts p;
        p.hostKey = [this](const HostKeyQuestion& q, std::function<void(bool)> answer) {
            questions.append(q);
            answer(trust);
        };
        p.passphrase = [this](const QString& file, std::function<void(std::optional<QString>)> a) {
            passphraseAsked.append(file);
            a(passphrase);
        };
        return p;
    }
    // Waits until the opening has ended and gives its status. A log, question or passphrase
    // request that comes up meanwhile is stored in the members below.
    SftpStatus Open(const QString& host, quint16 port, const QString& user = "root",
                    const QString& password = {}) {
        return Run(conn.Open(SftpSite{host, port, user, password}, Prompts()));
    }
    SftpConnection conn;
    QStringList log;
    QList<HostKeyQuestion> questions;
    QStringList passphraseAsked;
    // Questions are answered with yes unless a test says otherwise. Tests that expect no question
    // must therefore check the size of `questions`; a successful login alone does not show it.
    bool trust = true;
    // Without a value the request is declined, which is not the same as giving an empty
    // passphrase.
    std::optional<QString> passphrase;
};

}  // namespace

// One sshd runs for the whole class, while the working folder is made anew for each test and each
// data row. A test may end the server's sessions, because the listener survives that, but it must
// not stop the server itself. Tests that need refusals, passwords or a second host key start a
// server of their own. Most of them follow one pattern: prepare files on disk, open a Client, run
// an operation to its end with Run(), then compare both the status and the files.
class TestSftp : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostKeys_data();
    void hostKeys();
    void rememberedKeyWrittenWhole();
    void knownKeyTypeAskedFor_data();
    void knownKeyTypeAskedFor();
    void cancelWhileAsking_data();
    void cancelWhileAsking();
    void loginByKey_data();
    void loginByKey();
    void loginByPassword_data();
    void loginByPassword();
    void silentServer();
    void nameLookup();
    void security();

    void listing();
    void bigTransfers();
    void resumeAfterCut_data();
    void resumeAfterCut();
    void operations();
    void refusals_data();
    void refusals();
    void uploadWithoutHiddenName();
    void cancel_data();
    void cancel();
    void idleSessionEnded();
    void busy();

  private:
    QString SshFolderWithKey();
    // Shared by the tests, and so is its log, which grows over the whole run. A check of the log
    // must first find the part that belongs to its own connection.
    std::unique_ptr<SshServer> sshd_;
    // Built in init() and gone after cleanup(), so a known-hosts file remembered in one row cannot
    // answer the question of the next.
    std::unique_ptr<ScopedWorkDir> work_;
    QTemporaryDir keys_;
    QString userKey_;  // allowed on sshd
    // The folder that the password tests give to the paramiko server as its root; nothing is put
    // into it.
    QTemporaryDir files_;
};

// A skip here skips the whole class, so the later tests can rely on sshd_ and userKey_ being
// there.
void TestSftp::initTestCase() {
    if (::geteuid() != 0) {
        QSKIP("OpenSSH's server runs as root in these tests; run them as root (as CI does).");
    }
    if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
        QSKIP("openssh-server is not installed (make test-deps installs it).");
    }
    userKey_ = keys_.filePath(QStringLiteral("user_key"));
    QVERIFY(MakeKey(userKey_));
    sshd_ = StartSshd();
    QVERIFY(sshd_);
    // Written after the start; sshd reads the file at each login, so no restart is needed.
    QVERIFY(WriteFile(sshd_->authorizedKeys(), PublicKeyLine(userKey_ + ".pub") + '\n'));
}

void TestSftp::init() {
    work_ = std::make_unique<ScopedWorkDir>();
}

void TestSftp::cleanup() {
    // Destroyed here and not left to the assignment in init(), which would build the next folder
    // while the old one still exists.
    work_.reset();
}

// A folder standing for ~/.ssh with the allowed key as id_ed25519, in the working folder.
QString TestSftp::SshFolderWithKey() {
    // Works once for each test or row: QFile::copy() does not overwrite, and a fresh working
    // folder makes sure that nothing is there yet.
    const QString folder = work_->file(QStringLiteral("dot-ssh"));
    QDir().mkpath(folder);
    QFile::copy(userKey_, folder + QStringLiteral("/id_ed25519"));
    QFile::copy(userKey_ + ".pub", folder + QStringLiteral("/id_ed25519.pub"));
    return folder;
}

// ---- host keys ----

void TestSftp::hostKeys_data() {
    // What each known-hosts file holds for the server: nothing, its key, another key.
    QTest::addColumn<QString>("user");  // "", "plain", "hashed", "other", "other-hashed"
    QTest::addColumn<QString>("own");   // "", "plain", "other"
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<SftpStatus::Kind>("kind");
    QTest::addColumn<QString>("changedFile");  // which file the refusal must name
    QTest::addColumn<int>("changedLine");

    // Short names for the rows below. SftpStatus::Done and its neighbours are values of the Kind
    // column.
    const auto Done = SftpStatus::Done;
    const auto Failed = SftpStatus::Failed;
    const auto Cancelled = SftpStatus::Cancelled;
    QTest::newRow("unknown-trusted") << ""
                                     << "" << true << true << Done << "" << 0;
    QTest::newRow("unknown-cancelled") << ""
                                       << "" << false << true << Cancelled << "" << 0;
    // Trust is false on purpose in the rows where the key is known: if a question came up after
    // all, it would be answered with no and the login would fail.
    QTest::newRow("known-plain") << "plain"
                                 << "" << false << false << Done << "" << 0;
    QTest::newRow("known-hashed") << "hashed"
                                  << "" << false << false << Done << "" << 0;
    QTest::newRow("known-own-file") << ""
                                    << "plain" << false << false << Done << "" << 0;
    // Trust is true here, and still the result is Failed without a question. A changed key must
    // not be something the user can simply agree to. The line is 2 because hostKeys() puts another
    // host's line first.
    QTest::newRow("changed-user-file") << "other"
                                       << "" << true << false << Failed << "user" << 2;
    QTest::newRow("changed-user-file-hashed") << "other-hashed"
                                              << "" << true << false << Failed << "user" << 2;
    QTest::newRow("changed-own-file") << ""
                                      << "other" << true << false << Failed << "own" << 1;
    // A key the user's file holds is enough, whatever an old line of ours says.
    QTest::newRow("known-beside-changed") << "hashed"
                                          << "other" << false << false << Done << "" << 0;
}

void TestSftp::hostKeys() {
    QFETCH(QString, user);
    QFETCH(QString, own);
    QFETCH(bool, trust);
    QFETCH(bool, asked);
    QFETCH(SftpStatus::Kind, kind);
    QFETCH(QString, changedFile);
    QFETCH(int, changedLine);

    const QString folder = SshFolderWithKey();
    // A second key pair that no server uses. It plays the key the server is supposed to have had
    // before.
    const QString otherKey = work_->file(QStringLiteral("other_host_key"));
    QVERIFY(MakeKey(otherKey));
    const QByteArray plainName = "[127.0.0.1]:" + QByteArray::number(sshd_->port());
    const QByteArray right = PublicKeyLine(sshd_->hostPublicKey());
    const QByteArray wrong = PublicKeyLine(otherKey + ".pub");
    const auto strip = [](const QByteArray& line) {  // type and key, without the comment
        const QList<QByteArray> f = line.split(' ');
        return f.value(0) + ' ' + f.value(1);
    };
    // Another host's line first, so the line number counts.
    const QByteArray firstLine = "[127.0.0.2]:22 " + strip(wrong) + '\n';
    // Stays empty when the row has nothing in the user's file, and then no known_hosts is written
    // at all, so the missing file is tested as well.
    QByteArray userFile;
    if (user == "plain") {
        userFile = firstLine + plainName + ' ' + strip(right) + '\n';
    } else if (user == "hashed") {
        userFile =
            firstLine + HashedKnownHostsLine("127.0.0.1", sshd_->port(), sshd_->hostPublicKey());
    } else if (user == "other") {
        userFile = firstLine + plainName + ' ' + strip(wrong) + '\n';
    } else if (user == "other-hashed") {
        userFile = firstLine + HashedKnownHostsLine("127.0.0.1", sshd_->port(), otherKey + ".pub");
    }
    if (!userFile.isEmpty()) {
        QVERIFY(WriteFile(folder + "/known_hosts", userFile));
    }
    if (own == "plain") {
        QVERIFY(WriteFile("ftpknown.dat", plainName + ' ' + strip(right) + '\n'));
    } else if (own == "other") {
        QVERIFY(WriteFile("ftpknown.dat", plainName + ' ' + strip(wrong) + '\n'));
    }

    Client client(folder);
    client.trust = trust;
    const SftpStatus status = client.Open(sshd_->host(), sshd_->port());
    QCOMPARE(status.kind, kind);
    QCOMPARE(client.questions.size(), asked ? 1 : 0);
    // Taken from ssh-keygen and not from the code under test, so a mistake in computing the
    // fingerprint shows up here.
    const QString fingerprint = KeygenFingerprint(sshd_->hostPublicKey());
    QVERIFY(fingerprint.startsWith("SHA256:"));
    if (asked) {
        const HostKeyQuestion& q = client.questions.first();
        QCOMPARE(q.host, sshd_->host());
        QCOMPARE(q.port, sshd_->port());
        QCOMPARE(q.keyType, QStringLiteral("ssh-ed25519"));
        QCOMPARE(q.fingerprint, fingerprint);
    }
    if (kind == SftpStatus::Done) {
        QVERIFY(client.conn.isOpen());
        QCOMPARE(client.conn.security().fingerprint, fingerprint);
    } else {
        QVERIFY(!client.conn.isOpen());
    }
    if (!changedFile.isEmpty()) {
        const QString file =
            changedFile == "user" ? folder + "/known_hosts" : QStringLiteral("ftpknown.dat");
        // The message has to give the user what is needed to judge the change: the new
        // fingerprint, the old one, the file and line of the old key, and the command that removes
        // it.
        QVERIFY2(status.failure.contains("has changed"), qPrintable(status.failure));
        QVERIFY2(status.failure.contains(fingerprint), qPrintable(status.failure));
        QVERIFY2(status.failure.contains(KeygenFingerprint(otherKey + ".pub")),
                 qPrintable(status.failure));
        QVERIFY2(status.failure.contains(QStringLiteral("%1 line %2").arg(file).arg(changedLine)),
                 qPrintable(status.failure));
        QVERIFY2(status.failure.contains("ssh-keygen -R \"[127.0.0.1]:"),
                 qPrintable(status.failure));
    }
    // Nothing of the login went out where the key was not accepted: the server saw no user.
    if (kind != SftpStatus::Done) {
        // The server writes its log on its own time, so the check waits for the line about the end
        // of the connection before it looks at the text.
        QTRY_VERIFY(sshd_->log().contains("Connection closed") ||
                    sshd_->log().contains("Disconnected from"));
        const QByteArray log = sshd_->log();
        // Only the text from the last connection on is searched, since earlier logins of this run
        // did leave userauth-request lines. Those lines appear at the log level that StartSshd()
        // sets.
        const qsizetype lastConnect = log.lastIndexOf("Connection from 127.0.0.1");
        QVERIFY(lastConnect >= 0);
        QVERIFY2(!log.mid(lastConnect).contains("userauth-request"),
                 log.mid(lastConnect).constData());
    }
    // Trusted once, known from then on.
    if (asked && trust) {
        // The first session is dropped before a second client comes with the same folder and the
        // same ftpknown.dat. No question the second time means that the key was read back from
        // that file.
        client.conn.Drop();
        Client again(folder);
        QCOMPARE(again.Open(sshd_->host(), sshd_->port()).kind, SftpStatus::Done);
        QCOMPARE(again.questions.size(), 0);
    }
    // A declined key leaves no trace: the file is not even created.
    if (asked && !trust) {
        QVERIFY(!QFile::exists("ftpknown.dat"));
    }
}

// The remembered key goes into a new file renamed over the old one: a link standing there is
// replaced, its target untouched, and the lines already there stay.
void TestSftp::rememberedKeyWrittenWhole() {
    const QString folder = SshFolderWithKey();
    const QString target = work_->file(QStringLiteral("elsewhere"));
    // A valid line for another host, so it must be carried over unchanged when the new key is
    // added.
    QVERIFY(WriteFile(target,
                      "[127.0.0.9]:22 ssh-ed25519 "
                      "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n"));
    QVERIFY(QFile::link(target, "ftpknown.dat"));
    Client client(folder);
    QCOMPARE(client.Open(sshd_->host(), sshd_->port()).kind, SftpStatus::Done);
    // Writing through the link would leave it a link and change its target. A rename over the name
    // replaces the link itself.
    QVERIFY(!QFileInfo("ftpknown.dat").isSymLink());
    const QByteArray own = ReadAll("ftpknown.dat");
    // The old line was read through the link and stands first in the new file, with the new key
    // after it.
    QVERIFY(own.startsWith("[127.0.0.9]:22 "));
    QVERIFY(own.contains("[127.0.0.1]:" + QByteArray::number(sshd_->port()) + " ssh-ed25519 "));
    // Still one line in the target, so the new key was not appended there.
    QCOMPARE(ReadAll(target).count('\n'), 1);
}

void TestSftp::knownKeyTypeAskedFor_data() {
    QTest::addColumn<QString>("known");  // the one type the user's file holds for the server
    QTest::newRow("ed25519") << "ssh-ed25519";
    QTest::newRow("ecdsa") << "ecdsa-sha2-nistp256";
}

// A server with two host keys, known by one of them: that one is asked for, no question comes.
void TestSftp::knownKeyTypeAskedFor() {
    QFETCH(QString, known);
    const QString ecdsa = work_->file("ecdsa_host_key");
    QVERIFY(MakeKey(ecdsa, {}, "ecdsa"));
    // HostKey may be given more than once, and sshd then uses all of them. The extra line joins
    // the ed25519 key from the default settings instead of replacing it.
    auto server = StartSshd("HostKey " + ecdsa);
    QVERIFY(server);
    // This server has its own folder and so its own empty authorized_keys; the user's key has to
    // be allowed here again.
    QVERIFY(WriteFile(server->authorizedKeys(), PublicKeyLine(userKey_ + ".pub") + '\n'));
    const QString folder = SshFolderWithKey();
    // Only one of the two public keys goes into known_hosts. If the client let the server pick
    // freely, one of the two rows would meet a key that is not in the file.
    const QString pub = known == "ssh-ed25519" ? server->hostPublicKey() : ecdsa + ".pub";
    QVERIFY(
        WriteFile(folder + "/known_hosts", HashedKnownHostsLine("127.0.0.1", server->port(), pub)));
    Client client(folder);
    const SftpStatus status = client.Open(server->host(), server->port());
    QVERIFY2(status.ok(), qPrintable(status.failure));
    // A question would be answered with yes and the login would still succeed, so the count is
    // what proves the point.
    QCOMPARE(client.questions.size(), 0);
    QCOMPARE(client.conn.security().keyType, known);
    QCOMPARE(client.conn.security().fingerprint, KeygenFingerprint(pub));
}

void TestSftp::cancelWhileAsking_data() {
    QTest::addColumn<bool>("drop");
    QTest::newRow("cancel") << false;
    QTest::newRow("drop") << true;
}

// The user leaves the question open and cancels (or the session is dropped): the open ends at
// once, nothing of the login goes out, and an answer that comes after is ignored.
void TestSftp::cancelWhileAsking() {
    QFETCH(bool, drop);
    SftpConnection conn(
        SftpOptions{SshFolderWithKey(), QStringLiteral("ftpknown.dat"), false, 30000, 0});
    std::function<void(bool)> late;
    SftpPrompts prompts;
    prompts.hostKey = [&](const HostKeyQuestion&, std::function<void(bool)> answer) {
        // The answer is kept and not called, which leaves the opening waiting for it. The zero
        // timer then runs from the event loop, after this prompt has returned, just as a click on
        // Cancel would.
        late = std::move(answer);
        QTimer::singleShot(0, &conn, [&] {
            if (drop) {
                conn.Drop();
            } else {
                conn.Cancel();
            }
        });
    };
    const SftpStatus status =
        Run(conn.Open(SftpSite{sshd_->host(), sshd_->port(), "root", {}}, prompts));
    // The two ways of ending are told apart in the status: Cancelled is the user's wish, Aborted
    // is a session that is gone.
    QCOMPARE(status.kind, drop ? SftpStatus::Aborted : SftpStatus::Cancelled);
    QVERIFY(!conn.isOpen());
    QVERIFY(late);
    // The callback has outlived the opening it belongs to. Saying yes now must neither revive the
    // session nor write the key to the file.
    late(true);
    QVERIFY(!conn.isOpen());
    QVERIFY(!QFile::exists("ftpknown.dat"));
}

// ---- logging in ----

void TestSftp::loginByKey_data() {
    QTest::addColumn<QString>("way");  // "key", "agent", "passphrase", "declined", "none"
    QTest::addColumn<bool>("in");
    // For a successful login this is the start of authMethod, for a failed one a part of the
    // message. %1 stands for the ssh folder, which is known only when the row runs.
    QTest::addColumn<QString>("method");  // in the security's authMethod, or in the failure
    QTest::newRow("key-file") << "key" << true << "key ";
    QTest::newRow("agent") << "agent" << true << "agent key";
    // The same key is in the agent and in the folder. Both would be accepted, so the method tells
    // which of them was tried first.
    QTest::newRow("agent-first") << "agent+key" << true << "agent key";
    QTest::newRow("key-with-passphrase") << "passphrase" << true << "key ";
    QTest::newRow("passphrase-declined")
        << "declined" << false << "Tried: %1/id_ed25519 (no passphrase given)";
    QTest::newRow("wrong-passphrase")
        << "wrong" << false << "Tried: %1/id_ed25519 (wrong passphrase";
    // The public key beside it: still the passphrase, not the server, is named.
    QTest::newRow("wrong-passphrase-public-key-beside")
        << "wrong+pub" << false << "Tried: %1/id_ed25519 (wrong passphrase";
    // The file is readable and has no passphrase, but the server does not know the key, so the
    // message must say refused and not blame the file.
    QTest::newRow("key-not-allowed") << "stranger" << false << "Tried: %1/id_ed25519 (refused)";
    QTest::newRow("nothing-to-try")
        << "none" << false
        << "It offers: publickey.\nTried: nothing (no agent, no key, no password)";
}

void TestSftp::loginByKey() {
    QFETCH(QString, way);
    QFETCH(bool, in);
    QFETCH(QString, method);
    const QString folder = work_->file(QStringLiteral("dot-ssh"));
    QDir().mkpath(folder);
    std::unique_ptr<SshAgent> agent;
    // Covers "agent" and "agent+key". In the plain "agent" row the folder holds no key file, so
    // only the agent can supply the key.
    if (way.startsWith("agent")) {
        agent = StartAgent();
        QVERIFY(agent);
        QVERIFY(agent->Add(userKey_));
        qputenv("SSH_AUTH_SOCK", agent->socket().toUtf8());
    } else {
        // An agent of whoever runs the tests must not take part, or a row that expects a failure
        // could succeed with a key from outside.
        qunsetenv("SSH_AUTH_SOCK");
    }
    const QString key = folder + "/id_ed25519";
    if (way == "key" || way == "agent+key") {
        QVERIFY(QFile::copy(userKey_, key));
    } else if (way == "passphrase" || way == "declined" || way.startsWith("wrong")) {
        QVERIFY(QFile::copy(userKey_, key));
        if (way == "wrong+pub") {
            QVERIFY(QFile::copy(userKey_ + ".pub", key + ".pub"));
        }
        // ssh-keygen refuses to work on a private key that others may read, so the copy is limited
        // to its owner first.
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
        QProcess p;
        // -p changes the passphrase in place, from none (-P with an empty text) to the one given
        // with -N. The key itself stays the same, so the server still accepts it.
        p.start("ssh-keygen", {"-q", "-p", "-P", "", "-N", "words of the key", "-f", key});
        QVERIFY(p.waitForFinished() && p.exitCode() == 0);
    } else if (way == "stranger") {
        QVERIFY(MakeKey(key));
    }
    // The host key is known from the start, so these rows deal with the login alone and no host
    // question is in play.
    QVERIFY(WriteFile(folder + "/known_hosts",
                      HashedKnownHostsLine("127.0.0.1", sshd_->port(), sshd_->hostPublicKey())));
    Client client(folder, agent != nullptr);
    // In the row "declined" the passphrase is left without a value, so the request is answered
    // with nothing.
    if (way == "passphrase") {
        client.passphrase = QStringLiteral("words of the key");
    } else if (way.startsWith("wrong")) {
        client.passphrase = QStringLiteral("other words");
    }
    const SftpStatus status = client.Open(sshd_->host(), sshd_->port());
    // Taken back before the first check: a failing check leaves the function, and the variable
    // would otherwise point later tests at an agent that is gone.
    qunsetenv("SSH_AUTH_SOCK");
    QCOMPARE(status.ok(), in);
    if (in) {
        QVERIFY2(client.conn.security().authMethod.startsWith(method),
                 qPrintable(client.conn.security().authMethod));
        // A login alone could still leave an unusable session. Asking for the home folder proves
        // that file transfer works and that it is root's account.
        const SftpPath home = Run(client.conn.RealPath());
        QVERIFY2(home.status.ok(), qPrintable(home.status.failure));
        QCOMPARE(home.text, ServerHome());
    } else {
        const QString expected = method.contains("%1") ? method.arg(folder) : method;
        QVERIFY2(status.failure.contains(expected), qPrintable(status.failure));
        QVERIFY2(status.failure.contains("It offers: publickey"), qPrintable(status.failure));
    }
    // Asked exactly once for a protected key, also when the passphrase was wrong, and not at all
    // where the key is open, in the agent or missing.
    QCOMPARE(client.passphraseAsked.size(),
             way == "passphrase" || way == "declined" || way.startsWith("wrong") ? 1 : 0);
}

void TestSftp::loginByPassword_data() {
    QTest::addColumn<QString>("methods");  // what the server offers
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("in");
    QTest::addColumn<QString>("said");  // the security's method, or in the failure
    QTest::newRow("password") << "password"
                              << "secret" << true << "password";
    QTest::newRow("keyboard-interactive") << "keyboard-interactive"
                                          << "secret" << true << "keyboard-interactive";
    // The server accepts either method with this password, so `said` shows that password comes
    // before keyboard-interactive.
    QTest::newRow("both-password-first") << "password,keyboard-interactive"
                                         << "secret" << true << "password";
    // Both offered methods must have been tried before giving up, and the message lists them in
    // the order of the attempts.
    QTest::newRow("wrong-password")
        << "password,keyboard-interactive"
        << "wrong" << false
        << "It offers: password, keyboard-interactive.\nTried: password (refused); "
           "keyboard-interactive (refused).";
    // An empty password counts as none: the method is offered, yet nothing is sent to the server.
    QTest::newRow("no-password-kept")
        << "password"
        << "" << false << "It offers: password.\nTried: nothing (no agent, no key, no password).";
}

void TestSftp::loginByPassword() {
    QFETCH(QString, methods);
    QFETCH(QString, password);
    QFETCH(bool, in);
    QFETCH(QString, said);
    auto server = StartParamiko(files_.path(), methods);
    QVERIFY(server);
    // The ssh folder is empty, so neither a key nor a known host can come from it.
    const QString folder = work_->file(QStringLiteral("dot-ssh"));
    QDir().mkpath(folder);
    Client client(folder);
    const SftpStatus status = client.Open(server->host(), server->port(), "user", password);
    QCOMPARE(status.ok(), in);
    // The server has a new host key in each row, so the question comes once, before the login, and
    // also in the rows where the login then fails.
    QCOMPARE(client.questions.size(), 1);
    if (in) {
        QCOMPARE(client.conn.security().authMethod, said);
        QVERIFY(Run(client.conn.RealPath()).status.ok());
    } else {
        QVERIFY2(status.failure.contains(said), qPrintable(status.failure));
    }
}

// A server that takes the connection and says nothing: the wait ends after the wait time.
void TestSftp::silentServer() {
    QTcpServer silent;
    // The system completes the connection for a listening socket by itself, so the client does get
    // connected and then waits for a greeting that never comes.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Client client(work_->path());
    // Shortened so that the test does not have to sit out a long wait. The text checked below is
    // the same time in seconds: 300 ms is 0.3.
    client.conn.setWaitTimeoutMs(300);
    QElapsedTimer timer;
    timer.start();
    const SftpStatus status = client.Open("127.0.0.1", silent.serverPort());
    QCOMPARE(status.kind, SftpStatus::Failed);
    QVERIFY2(status.failure.contains("sent nothing for 0.3 seconds"), qPrintable(status.failure));
    QVERIFY(!client.conn.isOpen());

    // Nobody listening: the reason is the system's.
    const quint16 port = silent.serverPort();
    // The number is noted before closing, since a closed server reports port 0. The port has just
    // been in use by this test, so a connection to it now is refused.
    silent.close();
    Client refused(work_->path());
    const SftpStatus closed = refused.Open("127.0.0.1", port);
    QCOMPARE(closed.kind, SftpStatus::Failed);
    QVERIFY2(closed.failure.contains(QStringLiteral("127.0.0.1 port %1").arg(port)) &&
                 closed.failure.contains("refused"),
             qPrintable(closed.failure));
}

// A name is looked up and its addresses tried in turn (localhost: ::1 refuses, 127.0.0.1
// answers); the question and the remembered key name the host as the site gives it.
void TestSftp::nameLookup() {
    Client client(SshFolderWithKey());
    const SftpStatus status = client.Open("localhost", sshd_->port());
    QVERIFY2(status.ok(), qPrintable(status.failure));
    // One question for one name, although more than one address may have been tried. It comes only
    // from the address that answered.
    QCOMPARE(client.questions.size(), 1);
    QCOMPARE(client.questions.first().host, QStringLiteral("localhost"));
    QVERIFY(ReadAll("ftpknown.dat").startsWith("[localhost]:" + QByteArray::number(sshd_->port())));
}

// What the mark and the log show: key type, cipher, fingerprint.
void TestSftp::security() {
    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    const SshSecurity& s = client.conn.security();
    QCOMPARE(s.keyType, QStringLiteral("ssh-ed25519"));
    QCOMPARE(s.fingerprint, KeygenFingerprint(sshd_->hostPublicKey()));
    // Which cipher is agreed depends on both sides, so only its family is checked here.
    QVERIFY2(s.cipher.contains("aes") || s.cipher.contains("chacha"), qPrintable(s.cipher));
    QVERIFY(!s.kex.isEmpty());
    QVERIFY(client.conn.serverBanner().startsWith("SSH-2.0-OpenSSH"));
    // value(0) gives an empty line when nothing matches, so the check below fails and prints the
    // log instead of reading past the end of the list.
    const QString line = client.log.filter("*** SSH, host key").value(0);
    QVERIFY2(
        line.contains(s.fingerprint) && line.contains(s.cipher) && line.contains("ssh-ed25519"),
        qPrintable(client.log.join('\n')));
}

// ---- listings ----

void TestSftp::listing() {
    QTemporaryDir tree;
    const QByteArray root = QFile::encodeName(tree.path());
    // By bytes: a name that is no UTF-8 must reach the disk as it stands.
    const auto put = [&](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open((root + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Counts as written only when the whole content went out in one call, which the few bytes
        // used here allow for.
        const bool ok =
            fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        if (fd >= 0) {
            ::close(fd);
        }
        return ok;
    };
    // Two blanks in a row: a listing that is split at blanks and joined again would lose one of
    // them.
    QVERIFY(put("with blanks  in it.txt", "12345"));
    QVERIFY(
        put("gr\xc3\xbc\xc3\x9f"
            "e.txt",
            "utf-8"));                       // UTF-8
    QVERIFY(put("caf\xe9.txt", "latin-1"));  // Latin-1, invalid UTF-8
    // (QTemporaryDir cannot remove a name that is no UTF-8.)
    const auto removeLatin1 = qScopeGuard([&] { ::unlink((root + "/caf\xe9.txt").constData()); });
    QVERIFY(QDir().mkdir(QFile::decodeName(root + "/sub dir")));
    // The targets are relative and stored as they stand, so the server hands back exactly these
    // texts.
    QVERIFY(::symlink("with blanks  in it.txt", (root + "/link to file").constData()) == 0);
    QVERIFY(::symlink("sub dir", (root + "/link to dir").constData()) == 0);
    // Its target does not exist. Following it fails on the server, yet the link must still appear
    // in the listing.
    QVERIFY(::symlink("nowhere", (root + "/dangling").constData()) == 0);
    // Set explicitly, because the mode given to open() is reduced by the umask of whoever runs the
    // tests.
    QVERIFY(::chmod((root + "/with blanks  in it.txt").constData(), 0640) == 0);
    // A whole number of seconds, since the protocol's times carry no fractions that could be
    // compared.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QVERIFY(SetModified(QFile::decodeName(root + "/with blanks  in it.txt"), stamp));

    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    const SftpListing listing = Run(client.conn.List(root));
    QVERIFY2(listing.status.ok(), qPrintable(listing.status.failure));
    // Three files, one folder and three links. The entries "." and ".." that a server also sends
    // are not among them.
    QCOMPARE(listing.entries.size(), 7);
    // Keyed by the raw bytes: the order in which a server lists is not fixed, and the displayed
    // text is not what identifies a file.
    QMap<QByteArray, SftpEntry> byName;
    for (const SftpEntry& e : listing.entries) {
        byName.insert(e.name, e);
    }
    const SftpEntry blanks = byName.value("with blanks  in it.txt");
    QCOMPARE(blanks.kind, SftpEntryKind::File);
    QCOMPARE(blanks.size, 5);
    // 0640 written out: read and write for the owner, read for the group, nothing for others,
    // without a letter for the type in front.
    QCOMPARE(blanks.permissions, QStringLiteral("rw-r-----"));
    QCOMPARE(blanks.modified, stamp);
    const SftpEntry utf8 = byName.value(
        "gr\xc3\xbc\xc3\x9f"
        "e.txt");
    QCOMPARE(utf8.text, QStringLiteral("grüße.txt"));
    QCOMPARE(utf8.encoding, NameEncoding::Utf8);
    const SftpEntry latin1 = byName.value("caf\xe9.txt");
    // The byte E9 alone is not valid UTF-8, so the name is read as Latin-1, where it is é. The
    // entry notes the encoding while `name` keeps the bytes.
    QCOMPARE(latin1.text, QStringLiteral("café.txt"));
    QCOMPARE(latin1.encoding, NameEncoding::Latin1);
    QCOMPARE(byName.value("sub dir").kind, SftpEntryKind::Directory);
    const SftpEntry toFile = byName.value("link to file");
    QCOMPARE(toFile.kind, SftpEntryKind::Link);
    QCOMPARE(toFile.linkTarget, QByteArray("with blanks  in it.txt"));
    // Whether a link leads to a folder cannot be seen from the link itself, so the listing has to
    // report it for each; here it is the file, below it the folder.
    QVERIFY(!toFile.linkToDirectory);
    const SftpEntry toDir = byName.value("link to dir");
    QCOMPARE(toDir.linkTargetText, QStringLiteral("sub dir"));
    QVERIFY(toDir.linkToDirectory);
    QCOMPARE(byName.value("dangling").linkTarget, QByteArray("nowhere"));

    // A Latin-1 name goes back in its own bytes: the file it names is read.
    const QString local = work_->file("cafe");
    // Sending the displayed text as UTF-8 would ask for C3 A9 instead of E9, a file that does not
    // exist.
    const SftpTransfer got = Run(client.conn.Download(root + "/caf\xe9.txt", local, 0));
    QVERIFY2(got.status.ok(), qPrintable(got.status.failure));
    QCOMPARE(ReadAll(local), QByteArray("latin-1"));

    const SftpListing missing = Run(client.conn.List(root + "/not here"));
    QCOMPARE(missing.status.kind, SftpStatus::Failed);
    QVERIFY2(missing.status.failure.contains("No such file"), qPrintable(missing.status.failure));
    // A refused listing is the result of one operation and does not end the session.
    QVERIFY(client.conn.isOpen());
}

// ---- transfers ----

void TestSftp::bigTransfers() {
    // Much larger than one protocol packet, so many requests are in use, and no multiple of 1 MiB,
    // so the last one is short.
    constexpr qint64 kSize = 200'000'000;
    QTemporaryDir remote;
    const QString source = remote.filePath("big");
    QVERIFY(MakeFile(source, kSize));
    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());

    const QString local = work_->file("big.local");
    qint64 lastDone = 0;
    int blocks = 0;
    const SftpTransfer down = Run(
        client.conn.Download(QFile::encodeName(source), local, 0, [&](qint64 done, qint64 total) {
            // Each call must report more than the one before, which rules out repeated and
            // backward steps. A check that fails here leaves only this callback, but the test is
            // still marked as failed.
            QVERIFY(done > lastDone);
            QCOMPARE(total, kSize);
            lastDone = done;
            ++blocks;
        }));
    QVERIFY2(down.status.ok(), qPrintable(down.status.failure));
    QCOMPARE(down.transferred, kSize);
    QCOMPARE(lastDone, kSize);
    QVERIFY(blocks > 1);
    // Equal sizes do not show a block written to the wrong place. Since the content does not
    // repeat, the digest does.
    QCOMPARE(Sha256(local), Sha256(source));

    const QString target = remote.filePath("big.up");
    // Sends back the file that was just downloaded and compares it with the first source, so both
    // directions together have to keep the bytes.
    const SftpTransfer up = Run(client.conn.Upload(local, QFile::encodeName(target), 0));
    QVERIFY2(up.status.ok(), qPrintable(up.status.failure));
    QCOMPARE(up.transferred, kSize);
    // Not direct means that the bytes went to a hidden name first and were renamed at the end. The
    // check below makes sure that this name is gone: for "big.up" it is ".big.up.kesto-part".
    QVERIFY(!up.direct);
    QCOMPARE(Sha256(target), Sha256(source));
    QVERIFY(!QFile::exists(remote.filePath(".big.up.kesto-part")));
}

void TestSftp::resumeAfterCut_data() {
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
}

// The server is killed mid-file; the next session goes on from what arrived and ends with the
// whole file, checked by size and by its bytes.
void TestSftp::resumeAfterCut() {
    QFETCH(bool, upload);
    // 67,108,864 bytes, so the cut below comes at the first report of 22,369,621 bytes or more,
    // well before the end.
    constexpr qint64 kSize = 64 << 20;
    QTemporaryDir remote;
    const QString remoteFile = remote.filePath("file");
    const QString localFile = work_->file("file");
    QVERIFY(MakeFile(upload ? localFile : remoteFile, kSize));
    const QByteArray remotePath = QFile::encodeName(remoteFile);
    const QString folder = SshFolderWithKey();

    qint64 cutAt = 0;
    {
        // The block ends the first client before the second one opens, as after a restart; only
        // the partial file carries over.
        Client client(folder);
        QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
        const auto cut = [&](qint64 done, qint64) {
            // cutAt is also the mark that the cut has been made, so later reports do not kill
            // sessions again.
            if (cutAt == 0 && done >= kSize / 3) {
                cutAt = done;
                QVERIFY(sshd_->KillSessions() > 0);
            }
        };
        const SftpTransfer first = upload
                                       ? Run(client.conn.Upload(localFile, remotePath, 0, cut))
                                       : Run(client.conn.Download(remotePath, localFile, 0, cut));
        // Aborted and not Failed, because the session itself is gone. An operation the server
        // merely refuses leaves it open.
        QCOMPARE(first.status.kind, SftpStatus::Aborted);
        QVERIFY(!first.status.failure.isEmpty());
        QVERIFY(!client.conn.isOpen());
        // It may be more than cutAt, since blocks already under way can still be counted after the
        // kill, but it must stay below the whole.
        QVERIFY(first.transferred >= cutAt && first.transferred < kSize);
    }
    // Nothing under the real name that is not whole.
    const QString partial = remote.filePath(".file.kesto-part");
    // Only the upload has a hidden file on the server. A download goes on in the local file
    // itself.
    if (upload) {
        QVERIFY(!QFile::exists(remoteFile));
        QVERIFY(QFile::exists(partial));
    }
    Client client(folder);
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    qint64 offset = 0;
    if (upload) {
        // An upload must ask the server how much arrived: the sender's own count may include
        // blocks that never reached the disk there. For a download the local file's size answers
        // the same question.
        const SftpStat held = Run(client.conn.Stat(QFile::encodeName(partial)));
        QVERIFY(held.status.ok());
        offset = held.size;
    } else {
        offset = QFileInfo(localFile).size();
    }
    QVERIFY(offset > 0 && offset < kSize);
    const SftpTransfer rest = upload ? Run(client.conn.Upload(localFile, remotePath, offset))
                                     : Run(client.conn.Download(remotePath, localFile, offset));
    QVERIFY2(rest.status.ok(), qPrintable(rest.status.failure));
    QCOMPARE(rest.offset, offset);
    // Only the missing part is sent the second time, so offset and transferred add up to the whole
    // size.
    QCOMPARE(rest.transferred, kSize - offset);
    QCOMPARE(QFileInfo(upload ? remoteFile : localFile).size(), kSize);
    // Also shows that the two parts meet at the right place; a gap or an overlap at the offset
    // would change the digest.
    QCOMPARE(Sha256(localFile), Sha256(remoteFile));
    QVERIFY(!QFile::exists(partial));
}

// ---- operations ----

void TestSftp::operations() {
    QTemporaryDir remote;
    const QByteArray root = QFile::encodeName(remote.path());
    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    SftpConnection& c = client.conn;

    QVERIFY(Run(c.MakeFolder(root + "/new folder")).ok());
    QVERIFY(QFileInfo(remote.filePath("new folder")).isDir());
    // Making a folder that exists is a failure and not silently accepted. The wording after the
    // colon comes from the server's answer, so only the start is compared.
    const SftpStatus again = Run(c.MakeFolder(root + "/new folder"));
    QCOMPARE(again.kind, SftpStatus::Failed);
    QVERIFY2(again.failure.startsWith("The folder cannot be made: "), qPrintable(again.failure));

    QVERIFY(WriteFile(remote.filePath("a.txt"), "line one\nline two\n"));
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    QVERIFY(SetModified(remote.filePath("a.txt"), stamp));
    const SftpStat stat = Run(c.Stat(root + "/a.txt"));
    QVERIFY(stat.status.ok());
    // Two lines of eight characters, each with its line end: 9 + 9 = 18.
    QCOMPARE(stat.size, 18);
    QCOMPARE(stat.modified, stamp);
    QCOMPARE(stat.kind, SftpEntryKind::File);
    QCOMPARE(Run(c.Stat(root + "/none")).status.kind, SftpStatus::Failed);

    // The text is put into a local file and not returned; the bytes are compared to show that the
    // line ends are left as they are.
    const SftpTransfer text = Run(c.ReadText(root + "/a.txt", "FTPDATA.TMP"));
    QVERIFY(text.status.ok());
    QCOMPARE(ReadAll("FTPDATA.TMP"), QByteArray("line one\nline two\n"));

    // Moves the file into another folder as well as renaming it, and so also fills the folder for
    // the next check.
    QVERIFY(Run(c.Rename(root + "/a.txt", root + "/new folder/b.txt")).ok());
    QCOMPARE(ReadAll(remote.filePath("new folder/b.txt")), QByteArray("line one\nline two\n"));
    // The order matters from here on: the folder is refused while it holds b.txt, then the file is
    // deleted, and only then can the folder go.
    const SftpStatus notEmpty = Run(c.DeleteFolder(root + "/new folder"));
    QCOMPARE(notEmpty.kind, SftpStatus::Failed);
    QVERIFY(QFileInfo(remote.filePath("new folder")).isDir());
    QVERIFY(Run(c.DeleteFile(root + "/new folder/b.txt")).ok());
    QVERIFY(!QFile::exists(remote.filePath("new folder/b.txt")));
    QVERIFY(Run(c.DeleteFolder(root + "/new folder")).ok());
    QVERIFY(!QFile::exists(remote.filePath("new folder")));
    // The same deletion again must fail, because the file is already gone.
    QCOMPARE(Run(c.DeleteFile(root + "/new folder/b.txt")).kind, SftpStatus::Failed);

    // An upload over a file the server holds replaces it whole.
    QVERIFY(WriteFile(remote.filePath("old"), "old bytes"));
    QVERIFY(WriteFile(work_->file("new"), "the new bytes"));
    // The new content is longer than the old, and the comparison is of the full bytes.
    const SftpTransfer replaced = Run(c.Upload(work_->file("new"), root + "/old", 0));
    QVERIFY2(replaced.status.ok(), qPrintable(replaced.status.failure));
    QCOMPARE(ReadAll(remote.filePath("old")), QByteArray("the new bytes"));

    // A download from an offset larger than what the local file holds is refused.
    QVERIFY(WriteFile(work_->file("short"), "ab"));
    // Offset 5 with only 2 bytes present would leave a gap of 3 bytes in the file. It is refused
    // before anything is written, so the two bytes stay.
    const SftpTransfer beyond = Run(c.Download(root + "/old", work_->file("short"), 5));
    QCOMPARE(beyond.status.kind, SftpStatus::Failed);
    QCOMPARE(ReadAll(work_->file("short")), QByteArray("ab"));

    const SftpPath home = Run(c.RealPath());
    QCOMPARE(home.text, ServerHome());
    const SftpPath nowhere = Run(c.RealPath(root + "/no/such/folder"));
    QCOMPARE(nowhere.status.kind, SftpStatus::Failed);
    QVERIFY2(nowhere.status.failure.startsWith("The path is not known: No such file"),
             qPrintable(nowhere.status.failure));
    QVERIFY(Run(c.KeepAlive()).ok());
    QVERIFY(c.isOpen());
    Run(c.Close());
    QVERIFY(!c.isOpen());
    // After a close an operation ends with a status of its own instead of waiting for an answer or
    // opening a session again.
    QCOMPARE(Run(c.Stat(root)).status.kind, SftpStatus::Aborted);
}

void TestSftp::refusals_data() {
    // The name the paramiko server knows the operation by. Download and upload are both "open"
    // there, so the test picks its call by the row's tag and not by this column.
    QTest::addColumn<QString>("step");  // the refused operation on the paramiko server
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("list") << "opendir" << 3 << "The folder cannot be listed: Permission denied.";
    QTest::newRow("download") << "open" << 2 << "The file cannot be read: No such file or folder.";
    QTest::newRow("upload") << "open" << 14
                            << "The server refused the file: No space left on the server's file "
                               "system.";
    // The file can be opened here and fails only once data is sent, so the message speaks of an
    // upload that was cut and not of a refused file.
    QTest::newRow("upload-write") << "write" << 15 << "The upload was cut: The quota is exceeded.";
    QTest::newRow("make-folder") << "mkdir" << 3 << "The folder cannot be made: Permission denied.";
    QTest::newRow("rename") << "rename" << 4
                            << "It cannot be renamed: The server could not do it (failure).";
    QTest::newRow("delete-file") << "remove" << 3
                                 << "The file cannot be deleted: Permission denied.";
    QTest::newRow("delete-folder") << "rmdir" << 4
                                   << "The folder cannot be deleted: The server could not do it "
                                      "(failure).";
    QTest::newRow("stat") << "stat" << 2 << "No size or time: No such file or folder.";
    QTest::newRow("subsystem") << "subsystem" << 0
                               << "The server did not start its file transfer service";
}

// Every step refused with its reason shown; the session stays usable after each refusal.
void TestSftp::refusals() {
    QFETCH(QString, step);
    QFETCH(int, code);
    QFETCH(QString, said);
    QTemporaryDir remote;
    QVERIFY(WriteFile(remote.filePath("f"), "bytes"));
    QVERIFY(QDir(remote.path()).mkdir("d"));
    // Becomes, for example, {"mkdir": 3}: this one operation is answered with that status code,
    // the others work.
    auto server = StartParamiko(remote.path(), "password",
                                QStringLiteral("{\"%1\": %2}").arg(step).arg(code));
    QVERIFY(server);
    Client client(work_->path());
    const SftpStatus opened = client.Open(server->host(), server->port(), "user", "secret");
    // Without the file transfer service there is no session to try anything on, so this row ends
    // with the check of the opening.
    if (step == "subsystem") {
        QCOMPARE(opened.kind, SftpStatus::Failed);
        QVERIFY2(opened.failure.startsWith(said), qPrintable(opened.failure));
        return;
    }
    QVERIFY2(opened.ok(), qPrintable(opened.failure));
    SftpConnection& c = client.conn;
    QVERIFY(WriteFile(work_->file("up"), QByteArray(100000, 'u')));
    const QString tag = QTest::currentDataTag();
    SftpStatus status;
    if (tag == "list") {
        status = Run(c.List("/")).status;
    } else if (tag == "download") {
        status = Run(c.Download("/f", work_->file("down"), 0)).status;
        // The refusal comes before any data, so no empty local file may be left behind.
        QVERIFY(!QFile::exists(work_->file("down")));
    } else if (tag == "upload" || tag == "upload-write") {
        status = Run(c.Upload(work_->file("up"), "/up", 0)).status;
        // Holds for both upload rows: neither a refused nor a broken upload may leave something
        // under the real name.
        QVERIFY(!QFile::exists(remote.filePath("up")));
    } else if (tag == "make-folder") {
        status = Run(c.MakeFolder("/n"));
    } else if (tag == "rename") {
        status = Run(c.Rename("/f", "/g"));
    } else if (tag == "delete-file") {
        status = Run(c.DeleteFile("/f"));
    } else if (tag == "delete-folder") {
        status = Run(c.DeleteFolder("/d"));
    } else if (tag == "stat") {
        status = Run(c.Stat("/f")).status;
    }
    QCOMPARE(status.kind, SftpStatus::Failed);
    QCOMPARE(status.failure, said);
    QVERIFY(c.isOpen());
    // A further request shows that the session really still works, beyond what isOpen() says. In
    // the "stat" row this request is itself the refused one, so its failure is allowed.
    QVERIFY(Run(c.Stat("/f")).status.ok() || step == "stat");
}

// A server that refuses the hidden name gets the file under its own name, and says so.
void TestSftp::uploadWithoutHiddenName() {
    QTemporaryDir remote;
    // Refuses only the hidden name with code 3; opening the file under its own name is still
    // permitted.
    auto server = StartParamiko(remote.path(), "password", R"({"hidden": 3})");
    QVERIFY(server);
    Client client(work_->path());
    QVERIFY(client.Open(server->host(), server->port(), "user", "secret").ok());
    QVERIFY(MakeFile(work_->file("up"), 3'000'000));
    const SftpTransfer up = Run(client.conn.Upload(work_->file("up"), "/up", 0));
    QVERIFY2(up.status.ok(), qPrintable(up.status.failure));
    // `direct` tells the caller that the protection by a rename was not there, and the note gives
    // the server's reason for it.
    QVERIFY(up.direct);
    QVERIFY2(up.note.contains("Permission denied"), qPrintable(up.note));
    // Three million bytes take more than one block, so the digest also checks the order of the
    // blocks on this second way of uploading.
    QCOMPARE(Sha256(remote.filePath("up")), Sha256(work_->file("up")));
}

void TestSftp::cancel_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("drop");  // the session dropped instead, from inside the progress call
    QTest::newRow("download") << false << false;
    QTest::newRow("upload") << true << false;
    QTest::newRow("download-dropped") << false << true;
    QTest::newRow("upload-dropped") << true << true;
}

// Cancel ends the transfer at once; the session stays and the next operation runs. A drop ends
// it at once too, and nothing of the session is touched after it.
void TestSftp::cancel() {
    QFETCH(bool, upload);
    QFETCH(bool, drop);
    constexpr qint64 kSize = 100 << 20;
    QTemporaryDir remote;
    const QString remoteFile = remote.filePath("file");
    const QString localFile = work_->file("file");
    QVERIFY(MakeFile(upload ? localFile : remoteFile, kSize));
    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    qint64 at = 0;
    qint64 calls = 0;
    // The lambda is called on the spot, so that t can be const although the operation is chosen by
    // the row. The counters live outside it and can still be read, and still be counted up, after
    // the transfer has ended.
    const SftpTransfer t = [&] {
        const auto progress = [&](qint64 done, qint64) {
            ++calls;
            // Taken once, at the first report above 26,214,400 bytes, a quarter of the file.
            // Cancel() or Drop() is thus called from inside the transfer's own callback, the
            // hardest moment for it.
            if (at == 0 && done > kSize / 4) {
                at = done;
                if (drop) {
                    client.conn.Drop();
                } else {
                    client.conn.Cancel();
                }
            }
        };
        return upload
                   ? Run(client.conn.Upload(localFile, QFile::encodeName(remoteFile), 0, progress))
                   : Run(client.conn.Download(QFile::encodeName(remoteFile), localFile, 0,
                                              progress));
    }();
    QCOMPARE(t.status.kind, drop ? SftpStatus::Aborted : SftpStatus::Cancelled);
    // The result counts exactly up to the report in which the cancel came, so a caller can use it
    // as the offset for going on.
    QCOMPARE(t.transferred, at);
    // Kept for comparison after the next operation: while that one waits, answers still under way
    // for the old transfer arrive, and they must not call its callback again.
    const qint64 callsAtCancel = calls;
    if (!upload) {
        // Nothing more reaches the local file once the caller has its result.
        QCOMPARE(QFileInfo(localFile).size(), at);
    }
    if (drop) {
        QVERIFY(!client.conn.isOpen());
        // The operation on the dropped session must end by itself as Aborted instead of waiting
        // for a server that is no longer connected.
        QCOMPARE(Run(client.conn.List(QFile::encodeName(remote.path()))).status.kind,
                 SftpStatus::Aborted);
        QCOMPARE(calls, callsAtCancel);
        return;
    }
    QVERIFY(client.conn.isOpen());
    // Uses the same session straight after the cancel. Late answers to the old requests must not
    // be mistaken for the answer to this one.
    const SftpListing listing = Run(client.conn.List(QFile::encodeName(remote.path())));
    QVERIFY2(listing.status.ok(), qPrintable(listing.status.failure));
    QCOMPARE(calls, callsAtCancel);
    if (!upload) {
        // Looked at a second time because the listing gave late blocks a chance to arrive; the
        // local file must not have grown from them.
        QCOMPARE(QFileInfo(localFile).size(), at);
    } else {
        // The rename to the real name comes at the end of an upload, so after a cancel that name
        // must not exist.
        QVERIFY(!QFile::exists(remoteFile));
    }
}

// The server ends a session that is idle: the caller is told, and the next command says why.
void TestSftp::idleSessionEnded() {
    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    QString why;
    client.conn.setEnded([&why](const QString& w) { why = w; });
    QVERIFY(sshd_->KillSessions() > 0);
    // No operation is running, so the end can only be noticed by the event loop, which QTRY_VERIFY
    // keeps going while it waits.
    QTRY_VERIFY(!why.isEmpty());
    QVERIFY(!client.conn.isOpen());
    QCOMPARE(Run(client.conn.Stat("/")).status.kind, SftpStatus::Aborted);

    // The keep-alive runs on an idle session by itself and keeps it; a command waits for it.
    Client kept(SshFolderWithKey());
    QVERIFY(kept.Open(sshd_->host(), sshd_->port()).ok());
    // A very short interval, so that three rounds fit easily into the time QTRY_VERIFY allows.
    kept.conn.setKeepAliveMs(50);
    QTRY_VERIFY(kept.log.count(QStringLiteral("*** Keep-alive")) >= 3);
    QVERIFY(kept.conn.isOpen());
    // May well come while a keep-alive is out. It has to wait for that one and then succeed, and
    // not end as Busy.
    QVERIFY(Run(kept.conn.Stat("/")).status.ok());
}

// One operation at a time: a second one asked for meanwhile ends at once as Busy.
void TestSftp::busy() {
    QTemporaryDir remote;
    // Large enough that the download is still going on when the second operation is asked for.
    QVERIFY(MakeFile(remote.filePath("f"), 20 << 20));
    Client client(SshFolderWithKey());
    QVERIFY(client.Open(sshd_->host(), sshd_->port()).ok());
    // The task starts running when it is made, not when it is waited for. It is kept in a variable
    // so that the second request falls into the middle of it.
    auto running =
        client.conn.Download(QFile::encodeName(remote.filePath("f")), work_->file("f"), 0);
    const SftpStat second = Run(client.conn.Stat("/"));
    QCOMPARE(second.status.kind, SftpStatus::Busy);
    // The refused second request must not have disturbed the first, which still finishes, and
    // after it the session takes commands again.
    const SftpTransfer first = Run(std::move(running));
    QVERIFY(first.status.ok());
    QVERIFY(Run(client.conn.Stat("/")).status.ok());
}

// Makes a QCoreApplication but no user interface. The connections, the timers and the QTRY checks
// need its event loop.
QTEST_GUILESS_MAIN(TestSftp)
#include "tst_sftp.moc"
