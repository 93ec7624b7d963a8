#pragma once

// The values an SSH file transfer session hands its caller: what a site is, the questions it
// asks, what it shows of its protection, the outcome of every operation, listed entries.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "core/EngineView.h"
#include "rules/RemoteName.h"

namespace kesto {

inline constexpr quint16 kSshPort = 22;

struct SftpSite {
    QString host;  // a name or an address, as the host text gives it (without brackets)
    quint16 port = kSshPort;
    QString user;
    QString password;  // the site's own; empty when it has none
};

// Where the session looks for the user's keys and remembered hosts, and how long it waits.
struct SftpOptions {
    QString sshFolder;  // the user's keys and known_hosts; ~/.ssh when empty
    // The program's own remembered hosts, in OpenSSH's line format, beside the hotlist.
    QString ownKnownHosts = QStringLiteral("ftpknown.dat");
    bool useAgent = true;       // ask the agent that SSH_AUTH_SOCK names first
    int waitTimeoutMs = 30000;  // silence that ends a wait
    int keepAliveMs = 60000;    // an idle session is kept with a request this often; 0: never
};

// A host key that neither known-hosts file holds is put to the user as a HostKeyQuestion
// (core/EngineView.h).

// What the caller is asked; each question is answered through the function it is handed, at any
// later time (an answer after the session ended is ignored). A question nobody can ask is
// answered "no".
struct SftpPrompts {
    std::function<void(const HostKeyQuestion&, std::function<void(bool trust)>)> hostKey;
    // The passphrase of a private key file; std::nullopt skips the key.
    std::function<void(const QString& keyFile, std::function<void(std::optional<QString>)>)>
        passphrase;
    // The passphrase `passphrase` gave did not open the key file: another one to try (asked
    // once a key), or std::nullopt to skip the key. Unset: the key is skipped.
    std::function<void(const QString& keyFile, std::function<void(std::optional<QString>)>)>
        wrongPassphrase;
};

// What the security mark and the log show about a session.
struct SshSecurity {
    QString keyType;      // the host key's type, "ssh-ed25519"
    QString fingerprint;  // "SHA256:..."
    QString cipher;       // client to server, "aes256-ctr"
    QString mac;          // "hmac-sha2-256" (empty for ciphers that carry their own)
    QString kex;          // "curve25519-sha256"
    QString authMethod;   // how the user was let in: "agent key", "key ~/.ssh/id_ed25519", ...
    // One line for the log and the tooltip.
    [[nodiscard]] QString Summary() const;
};

struct SftpStatus {
    enum Kind {
        Done,
        Failed,     // `failure` says why; the session may still be open (isOpen())
        Cancelled,  // Cancel() ended it
        Aborted,    // the session ended under it (Drop, the server, the program)
        Busy,       // another operation runs
    };
    Kind kind = Done;
    QString failure;
    [[nodiscard]] bool ok() const { return kind == Done; }
};

enum class SftpEntryKind { File, Directory, Link, Other };

struct SftpEntry {
    QByteArray name;  // the server's bytes
    QString text;     // shown: UTF-8 where valid, Latin-1 where not
    NameEncoding encoding = NameEncoding::Utf8;
    SftpEntryKind kind = SftpEntryKind::Other;
    qint64 size = 0;
    QDateTime modified;   // UTC; invalid when the server gave none
    QString permissions;  // "rwxr-xr-x"; empty when the server gave none
    quint32 mode = 0;
    QByteArray linkTarget;  // for links, when the server tells it
    QString linkTargetText;
    bool linkToDirectory = false;  // the link leads to a folder
};

struct SftpListing {
    SftpStatus status;
    QList<SftpEntry> entries;  // without "." and ".."
    bool cut = false;          // more entries than a listing keeps
};

struct SftpTransfer {
    SftpStatus status;
    qint64 offset = 0;       // where this run began
    qint64 transferred = 0;  // bytes moved in this run
    qint64 fileSize = -1;    // the whole file's size as the server had it; -1 when unknown
    // An upload that went straight to its name because the server refused the hidden one.
    bool direct = false;
    QString note;  // what the log should say beside the outcome
};

struct SftpStat {
    SftpStatus status;
    SftpEntryKind kind = SftpEntryKind::Other;
    qint64 size = -1;
    QDateTime modified;
    quint32 mode = 0;
};

struct SftpPath {
    SftpStatus status;
    QByteArray path;  // the server's bytes
    QString text;
};

// Called at every block with the bytes of the whole file done so far (the offset included) and
// the file's size (-1 when unknown).
using SftpProgress = std::function<void(qint64 done, qint64 total)>;

}  // namespace kesto
