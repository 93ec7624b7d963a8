/*
 * Starts real SSH servers, an agent and a system user for the tests, and takes them down again.
 * Short-lived tools such as ssh-keygen go through Run(), which waits for them; the long-lived ones
 * stay in the QProcess of the returned object. A start function writes keys and settings into the
 * object's own temporary folder, starts the process and waits until it can be used: by connecting
 * to its port, reading the port it prints, or seeing its socket file. Destroying the object ends
 * the process first, and the folder is removed after it. On a failure the half-made object is
 * dropped, so the same destructor tidies up.
 */
#include "sftp/SshServers.h"

#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "support/TestSupport.h"

namespace kesto::test {

namespace {

// The limit in milliseconds for one wait, used for starting, for short tools and for ending a
// process.
constexpr int kStartMs = 10000;

// True only when the program ended in time with exit code 0. `out` is filled only then, so on
// failure the caller's bytes stay as they were.
bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(kStartMs) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out) {
        *out = p.readAllStandardOutput();
    }
    return true;
}

// Port 0 lets the system pick one. The number is read while the probe still listens; the probe
// closes on return, which frees the port for the server about to start.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool WaitListening(quint16 port, QProcess& process) {
    const QDeadlineTimer deadline(kStartMs);
    // Right after start() the state may still be Starting. Without this wait the loop below could
    // see that and give up before its first attempt.
    process.waitForStarted(kStartMs);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(500)) {
            return true;
        }
        // A refused connection on loopback comes back at once, so a short pause keeps the loop
        // from spinning while the server sets up its port.
        QThread::msleep(20);
    }
    return false;
}

// Walks the process tree through /proc, a parent before its own children, and adds the ids to
// `out`. A process that has ended has no such file any more and simply adds nothing.
void Descendants(qint64 pid, QList<qint64>& out) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly)) {
        return;
    }
    for (const QByteArray& child : children.readAll().simplified().split(' ')) {
        // When there are no children the split still gives one empty piece; it is no number, so it
        // is passed over.
        bool ok = false;
        const qint64 c = child.toLongLong(&ok);
        if (ok) {
            out.append(c);
            Descendants(c, out);
        }
    }
}

}  // namespace

bool MakeKey(const QString& path, const QString& passphrase, const QString& type) {
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer, so an old pair is
    // removed first.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    return Run(QStringLiteral("ssh-keygen"),
               {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), passphrase,
                QStringLiteral("-C"), QStringLiteral("kesto-test"), QStringLiteral("-f"), path});
}

QByteArray PublicKeyLine(const QString& path) {
    return ReadAll(path).trimmed();
}

QByteArray PublicKeyBlob(const QString& path) {
    // The line is "type blob comment", so the blob is field 1, in base64. value() gives empty
    // bytes for a missing field where an index would assert.
    return QByteArray::fromBase64(PublicKeyLine(path).split(' ').value(1));
}

// Builds the form OpenSSH writes with HashKnownHosts: an HMAC-SHA1 of the host name with a random
// salt as the key. The salt is new at each call, so two lines for the same host differ and can
// only be matched by computing the hash again.
QByteArray HashedKnownHostsLine(const QString& host, quint16 port, const QString& publicKeyFile) {
    QByteArray salt(20, '\0');
    for (char& c : salt) {
        c = char(QRandomGenerator::global()->bounded(256));
    }
    const QByteArray name =
        port == 22 ? host.toUtf8() : ('[' + host.toUtf8() + "]:" + QByteArray::number(port));
    const QByteArray hash = QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1);
    const QList<QByteArray> key = PublicKeyLine(publicKeyFile).split(' ');
    return "|1|" + salt.toBase64() + '|' + hash.toBase64() + ' ' + key.value(0) + ' ' +
           key.value(1) + '\n';
}

QString KeygenFingerprint(const QString& publicKeyFile) {
    QByteArray out;
    if (!Run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
              QStringLiteral("-f"), publicKeyFile},
             &out)) {
        return {};
    }
    // ssh-keygen -l prints "bits SHA256:... comment (type)", so the fingerprint is field 1.
    return QString::fromLatin1(out.split(' ').value(1));
}

SshServer::~SshServer() {
    if (process_.state() != QProcess::NotRunning) {
        // The sessions go before the listener. They are found by walking down from its process id,
        // and once it is dead that way to them is lost.
        KillSessions();
        process_.kill();
        process_.waitForFinished(kStartMs);
    }
}

QByteArray SshServer::log() {
    // Reading empties the process's buffer, so the text is gathered in log_. A caller therefore
    // gets everything since the start, not just what is new.
    log_ += process_.readAllStandardError();
    return log_;
}

int SshServer::KillSessions() {
    QList<qint64> pids;
    // The whole list is made before the first kill: ending a parent first would cut its children
    // off from the walk. The listener itself is not in the list and goes on taking connections.
    Descendants(process_.processId(), pids);
    for (qint64 pid : pids) {
        ::kill(pid_t(pid), SIGKILL);
    }
    return int(pids.size());
}

std::unique_ptr<SshServer> StartSshd(const QString& extraConfig) {
    auto server = std::unique_ptr<SshServer>(new SshServer);
    // sshd uses this folder for privilege separation and refuses to start without it.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    if (!MakeKey(server->hostKey())) {
        return nullptr;
    }
    // Made empty so that the file exists from the start. sshd reads it at each login, so a test
    // can write its keys after the server is up.
    QFile(server->authorizedKeys()).open(QIODevice::WriteOnly);
    server->port_ = FreePort();
    const QString config = server->dir_.filePath(QStringLiteral("sshd_config"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        return nullptr;
    }
    // The port fills %1 first, then one call fills %2 to %5 together, so a percent sign in a path
    // or in extraConfig is not taken for a marker. DEBUG1 makes the log detailed enough for tests
    // that look for login attempts.
    f.write(QStringLiteral("%5\nPort %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                           "AuthorizedKeysFile %4\nSubsystem sftp internal-sftp\nUsePAM no\n"
                           "PermitRootLogin prohibit-password\nStrictModes no\n"
                           "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           "LogLevel DEBUG1\n")
                .arg(server->port_)
                .arg(server->hostKey(), server->dir_.filePath(QStringLiteral("sshd.pid")),
                     server->authorizedKeys(), extraConfig)
                .toUtf8());
    // Closed before the start, so that the buffered text is on disk when sshd reads it.
    f.close();
    // -D keeps sshd in the foreground, so process_ is the listener itself and its id is the root
    // for KillSessions(). -e sends the log to stderr, where log() picks it up.
    server->process_.start(
        QStringLiteral("/usr/sbin/sshd"),
        {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    if (!WaitListening(server->port_, server->process_)) {
        qWarning("sshd did not start: %s", server->log().constData());
        return nullptr;
    }
    return server;
}

// Unlike sshd, this server picks its port itself and tells it on stdout, so no free port is looked
// for. Options left at their defaults are not passed on at all.
std::unique_ptr<SshServer> StartParamiko(const QString& root, const QString& methods,
                                         const QString& refuseJson, int writeDelayMs) {
    auto server = std::unique_ptr<SshServer>(new SshServer);
    if (!MakeKey(server->hostKey())) {
        return nullptr;
    }
    QStringList args = {ServersDir() + QStringLiteral("/paramiko_sftpd.py"),
                        QStringLiteral("--root"), root, QStringLiteral("--host-key"),
                        server->hostKey()};
    if (!methods.isEmpty()) {
        args << QStringLiteral("--methods") << methods;
    }
    if (!refuseJson.isEmpty()) {
        args << QStringLiteral("--refuse") << refuseJson;
    }
    if (writeDelayMs > 0) {
        args << QStringLiteral("--write-delay") << QString::number(writeDelayMs);
    }
    server->process_.start(QStringLiteral("/usr/bin/python3"), args);
    const QDeadlineTimer deadline(kStartMs);
    QByteArray line;
    while (!deadline.hasExpired() && !line.contains('\n')) {
        // At least 1 ms: a negative time would make QProcess wait without limit. The loop gathers
        // output until a line end because the port line may arrive in pieces.
        if (!server->process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            break;
        }
        line += server->process_.readAllStandardOutput();
    }
    if (!line.startsWith("PORT ")) {
        qWarning("the paramiko server did not start: %s",
                 server->process_.readAllStandardError().constData());
        return nullptr;
    }
    // "PORT 40123" with its line end becomes 40123: mid(5) drops the word and the blank, trimmed()
    // the line end.
    server->port_ = quint16(line.mid(5).trimmed().toUInt());
    return server;
}

SshAgent::~SshAgent() {
    process_.kill();
    process_.waitForFinished(kStartMs);
}

bool SshAgent::Add(const QString& keyFile) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the ssh-add child only; the test's own environment is left alone, so a test must set
    // SSH_AUTH_SOCK itself to use this agent.
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), socket());
    return Run(QStringLiteral("ssh-add"), {QStringLiteral("-q"), keyFile}, nullptr, env);
}

std::unique_ptr<SshAgent> StartAgent() {
    auto agent = std::unique_ptr<SshAgent>(new SshAgent);
    // -D keeps the agent in the foreground, so killing process_ ends it; -a fixes the socket's
    // path inside dir_. The socket file appearing is the sign that the agent has come up.
    agent->process_.start(QStringLiteral("ssh-agent"),
                          {QStringLiteral("-D"), QStringLiteral("-a"), agent->socket()});
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && !QFile::exists(agent->socket())) {
        QThread::msleep(20);
    }
    if (!QFile::exists(agent->socket())) {
        return nullptr;
    }
    return agent;
}

namespace {

// useradd and userdel lock the user files; another process may hold them for a moment.
bool RunLocked(const QString& program, const QStringList& args) {
    for (int attempt = 0;; ++attempt) {
        QProcess p;
        p.start(program, args);
        if (p.waitForFinished(kStartMs) && p.exitCode() == 0) {
            return true;
        }
        const QByteArray why = p.readAllStandardError();
        // Only a held lock is worth another try. Attempts run from 0 to 50, so there are at most
        // 51 runs with 50 pauses of 100 ms between them, about five seconds of waiting; another
        // error ends at once.
        if (!why.contains("cannot lock") || attempt == 50) {
            qWarning("%s failed: %s", qPrintable(program), why.constData());
            return false;
        }
        QThread::msleep(100);
    }
}

}  // namespace

SystemUser::~SystemUser() {
    // An empty name means that useradd did not succeed, so there is no user to remove. The home
    // lies in dir_, whose own destructor runs after this body and deletes it.
    if (!name_.isEmpty()) {
        (void)RunLocked(QStringLiteral("userdel"), {QStringLiteral("-f"), name_});
    }
}

std::unique_ptr<SystemUser> AddSystemUser(const QString& password) {
    auto user = std::unique_ptr<SystemUser>(new SystemUser);
    if (!user->dir_.isValid()) {
        return nullptr;
    }
    // QTemporaryDir makes its folder for its owner alone; the user must reach its home below it.
    ::chmod(QFile::encodeName(user->dir_.path()).constData(), 0755);
    const QString name = QStringLiteral("kesto-test-%1").arg(QCoreApplication::applicationPid());
    user->home_ = user->dir_.filePath(QStringLiteral("home"));
    if (!RunLocked(QStringLiteral("useradd"),
                   {QStringLiteral("-M"), QStringLiteral("-d"), user->home_, QStringLiteral("-s"),
                    QStringLiteral("/bin/sh"), name})) {
        return nullptr;
    }
    // Set only after useradd succeeded. From here on a failing return removes the user through the
    // destructor, while before it a user of that name made by someone else is left alone.
    user->name_ = name;
    QProcess set;
    set.start(QStringLiteral("chpasswd"));
    // chpasswd reads "name:password" lines from its input until the end, so the channel has to be
    // closed before waiting for it.
    set.write((name + u':' + password + u'\n').toUtf8());
    set.closeWriteChannel();
    // The steps run from left to right and stop at the first failure. The home is made by this
    // process and so belongs to root; chown hands it to the user, who could not write there
    // otherwise.
    if (!set.waitForFinished(kStartMs) || set.exitCode() != 0 || !QDir().mkpath(user->home_) ||
        !Run(QStringLiteral("chown"), {name + QStringLiteral(":") + name, user->home_})) {
        qWarning("the user's password or home could not be set: %s",
                 set.readAllStandardError().constData());
        return nullptr;
    }
    return user;
}

}  // namespace kesto::test
