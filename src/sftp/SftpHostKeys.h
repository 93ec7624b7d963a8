#pragma once

// Host keys against known-hosts files in OpenSSH's format (plain and hashed host entries): the
// user's own (~/.ssh/known_hosts, only read) and the program's (written whole, never through a
// link). Each file is read line by line so that a refusal can name the line that holds the old
// key.

#include <libssh2.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace kesto {

// "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" for a libssh2 host key type.
[[nodiscard]] QString HostKeyTypeName(int libssh2Type);

struct KnownHostScan {
    int matchLine = 0;  // the line (from 1) that holds this very key; 0 when none
    struct Other {
        int line = 0;
        QString fingerprint;  // the key that line holds for the host
    };
    QList<Other> others;  // lines that hold another key of the same type for the host
    QString unreadable;   // why the file could not be read (a missing file is no error)
};

// What `file` says of `key` for host:port.
[[nodiscard]] KnownHostScan ScanKnownHosts(LIBSSH2_SESSION* session, const QString& file,
                                           const QString& host, quint16 port, const QByteArray& key,
                                           int libssh2Type);

// Appends host:port with the key to the program's file, rewriting it whole; empty, or why not.
[[nodiscard]] QString RememberHostKey(LIBSSH2_SESSION* session, const QString& file,
                                      const QString& host, quint16 port, const QByteArray& key,
                                      int libssh2Type);

}  // namespace kesto
