/*
 * Checks a server's host key against the lines of a known-hosts file and adds new keys to such a
 * file. A scan gives each line to libssh2 in a collection of its own and sorts the outcome into a
 * match or a differing key, with line numbers. Remembering a key lets libssh2 format one entry,
 * puts it after the file's present bytes and hands the whole to ReplaceWorkFile. Both paths turn
 * the host key type into known-hosts bits through the same table, and both hold the libssh2
 * collection in an owner that frees it.
 */
#include "sftp/SftpHostKeys.h"

#include <QFile>

#include "core/WorkFile.h"
#include "rules/HostText.h"
#include "sftp/SftpRules.h"
#include "sftp/SftpTypes.h"

namespace kesto {

namespace {

// libssh2 numbers key types one way for the session and another way for known-hosts entries. The
// result here is meant to be OR-ed into the type mask of a check or an add, beside the bits for
// the host name's form and the key's encoding.
int KnownHostKeyBits(int libssh2Type) {
    switch (libssh2Type) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            return LIBSSH2_KNOWNHOST_KEY_ED25519;
        default:
            return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// OpenSSH's name for a host on a port: the host alone on 22, "[host]:port" elsewhere.
QByteArray KnownHostName(const QString& host, quint16 port) {
    return port == kSshPort ? host.toUtf8()
                            : ('[' + host.toUtf8() + "]:" + QByteArray::number(port));
}

// Owns one libssh2 collection for the length of a scope. The init call may fail and leave `list`
// null, so users test it before the first call.
struct Hosts {
    explicit Hosts(LIBSSH2_SESSION* session) : list(libssh2_knownhost_init(session)) {}
    ~Hosts() {
        if (list) {
            libssh2_knownhost_free(list);
        }
    }
    // A copy would free the same collection a second time.
    Hosts(const Hosts&) = delete;
    Hosts& operator=(const Hosts&) = delete;
    LIBSSH2_KNOWNHOSTS* list;
};

}  // namespace

QString HostKeyTypeName(int libssh2Type) {
    switch (libssh2Type) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            return QStringLiteral("ssh-rsa");
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            return QStringLiteral("ssh-dss");
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            return QStringLiteral("ecdsa-sha2-nistp256");
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            return QStringLiteral("ecdsa-sha2-nistp384");
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            return QStringLiteral("ecdsa-sha2-nistp521");
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            return QStringLiteral("ssh-ed25519");
        default:
            return QStringLiteral("unknown key type");
    }
}

KnownHostScan ScanKnownHosts(LIBSSH2_SESSION* session, const QString& file, const QString& host,
                             quint16 port, const QByteArray& key, int libssh2Type) {
    // A missing file returns this untouched: no match, no others and no error. A file that exists
    // but does not open sets `unreadable` instead.
    KnownHostScan scan;
    QFile f(file);
    if (!f.exists()) {
        return scan;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        scan.unreadable = f.errorString();
        return scan;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    const QByteArray hostBytes = host.toUtf8();
    const int bits = KnownHostKeyBits(libssh2Type);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also drops the '\r' of files with Windows line ends.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        // A fresh collection for each line ties the outcome to that line; one collection for the
        // whole file would give a verdict without saying where it came from.
        Hosts one(session);
        if (!one.list || libssh2_knownhost_readline(one.list, line.constData(), size_t(line.size()),
                                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
            continue;  // a line OpenSSH may know and this library does not: not ours to judge
        }
        struct libssh2_knownhost* found = nullptr;
        // With port -1 libssh2 looks for the bare host; with 2222 it builds "[host]:2222" itself.
        // TYPE_PLAIN describes the name passed in, and hashed entries are still compared, by
        // hashing that name.
        const int rc = libssh2_knownhost_checkp(
            one.list, hostBytes.constData(), port == kSshPort ? -1 : int(port), key.constData(),
            size_t(key.size()), LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | bits,
            &found);
        if (rc == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
            if (scan.matchLine == 0) {
                scan.matchLine = int(i + 1);
            }
        } else if (rc == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
            // The line's own key, to show beside the server's.
            struct libssh2_knownhost* entry = nullptr;
            QString old;
            if (libssh2_knownhost_get(one.list, &entry, nullptr) == 0 && entry && entry->key) {
                // libssh2 keeps the entry's key in base64, while the fingerprint is taken over the
                // raw key bytes.
                old = KeyFingerprint(QByteArray::fromBase64(QByteArray(entry->key)));
            }
            scan.others.append({int(i + 1), old});
        }
    }
    return scan;
}

QString RememberHostKey(LIBSSH2_SESSION* session, const QString& file, const QString& host,
                        quint16 port, const QByteArray& key, int libssh2Type) {
    QByteArray bytes;
    {
        // The inner block closes the file before ReplaceWorkFile writes to the same path.
        QFile f(file);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) {
                return f.errorString();
            }
            bytes = f.readAll();
            // Without this, a last line lacking its newline would run together with the new entry
            // and spoil both.
            if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
                bytes += '\n';
            }
        }
    }
    Hosts one(session);
    if (!one.list) {
        return QStringLiteral("out of memory");
    }
    const QByteArray name = KnownHostName(host, port);
    struct libssh2_knownhost* entry = nullptr;
    if (libssh2_knownhost_addc(one.list, name.constData(), nullptr, key.constData(),
                               size_t(key.size()), nullptr, 0,
                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW |
                                   KnownHostKeyBits(libssh2Type),
                               &entry) != 0) {
        return QStringLiteral("the key cannot be written as a known-hosts line");
    }
    // A line that does not fit in this buffer makes the call fail, and nothing has been written to
    // the file by then.
    QByteArray line(4096, '\0');
    size_t length = 0;
    if (libssh2_knownhost_writeline(one.list, entry, line.data(), size_t(line.size()), &length,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
        return QStringLiteral("the key cannot be written as a known-hosts line");
    }
    // `length` is the text's real length; the rest of the buffer is still zero bytes that must not
    // reach the file.
    line.truncate(qsizetype(length));
    if (!line.endsWith('\n')) {
        line += '\n';
    }
    return ReplaceWorkFile(file, bytes + line);
}

}  // namespace kesto
