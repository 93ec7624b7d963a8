#pragma once

// SSH servers for the tests, each a child process on 127.0.0.1 at a free port, with keys made by
// ssh-keygen at test time:
//
// - OpenSSH's sshd (as root only): public-key logins of root with the keys in authorizedKeys(),
//   its file transfer service internal-sftp; KillSessions() cuts every open session (the server
//   killed mid-file) while it goes on listening;
// - the paramiko server (tests/servers/paramiko_sftpd.py): password and keyboard-interactive
//   logins on a folder, and refusals of each operation with a chosen status code;
// - ssh-agent holding a key;
// - a user of the system with a password, for OpenSSH's password logins (as root only).
//
// Each Start... returns nullptr when the server does not come up (the reason on stderr).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kesto::test {

// A key pair made by ssh-keygen (ed25519 unless given): `path` and `path + ".pub"`.
[[nodiscard]] bool MakeKey(const QString& path, const QString& passphrase = {},
                           const QString& type = QStringLiteral("ed25519"));
// The public key's line ("ssh-ed25519 AAAA... comment") and its blob.
[[nodiscard]] QByteArray PublicKeyLine(const QString& path);
[[nodiscard]] QByteArray PublicKeyBlob(const QString& path);
// A hashed known-hosts line ("|1|salt|hash type key") for host:port.
[[nodiscard]] QByteArray HashedKnownHostsLine(const QString& host, quint16 port,
                                              const QString& publicKeyFile);
// OpenSSH's fingerprint of a public key file, from ssh-keygen -l (the check of our own).
[[nodiscard]] QString KeygenFingerprint(const QString& publicKeyFile);

class SshServer {
  public:
    ~SshServer();
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    QString hostKey() const { return dir_.filePath(QStringLiteral("host_key")); }
    QString hostPublicKey() const { return hostKey() + QStringLiteral(".pub"); }
    // Keys whose public halves are appended here may log in as root.
    QString authorizedKeys() const { return dir_.filePath(QStringLiteral("authorized_keys")); }
    // What the server wrote to stderr so far.
    QByteArray log();
    // SIGKILL to every process below the listener: each open session ends at once.
    int KillSessions();

  private:
    friend std::unique_ptr<SshServer> StartSshd(const QString& extraConfig);
    friend std::unique_ptr<SshServer> StartParamiko(const QString& root, const QString& methods,
                                                    const QString& refuseJson, int writeDelayMs);
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QByteArray log_;
};

// Lines of `extraConfig` come before the defaults, so they override them (sshd keeps the first
// value it reads of a keyword).
[[nodiscard]] std::unique_ptr<SshServer> StartSshd(const QString& extraConfig = {});
// User "user", password "secret". Each write request takes `writeDelayMs` (a slow disk).
[[nodiscard]] std::unique_ptr<SshServer> StartParamiko(const QString& root,
                                                       const QString& methods = {},
                                                       const QString& refuseJson = {},
                                                       int writeDelayMs = 0);

class SshAgent {
  public:
    ~SshAgent();
    QString socket() const { return dir_.filePath(QStringLiteral("agent.sock")); }
    [[nodiscard]] bool Add(const QString& keyFile);

  private:
    friend std::unique_ptr<SshAgent> StartAgent();
    QTemporaryDir dir_;
    QProcess process_;
};

[[nodiscard]] std::unique_ptr<SshAgent> StartAgent();

// A user of the system made by useradd with its own home folder (that other users may enter)
// and a password set by chpasswd; removed with its home when destroyed. A name of its own for
// each test process, so that runs side by side do not meet.
class SystemUser {
  public:
    ~SystemUser();
    QString name() const { return name_; }
    QString home() const { return home_; }

  private:
    friend std::unique_ptr<SystemUser> AddSystemUser(const QString& password);
    QTemporaryDir dir_;
    QString name_;
    QString home_;
};

// nullptr when the user cannot be made (the reason on stderr).
[[nodiscard]] std::unique_ptr<SystemUser> AddSystemUser(const QString& password);

}  // namespace kesto::test
