#pragma once

// Pure rules of SSH file transfer sessions: texts shown to the user (permissions, fingerprints,
// status codes, the methods a server offers), remote paths as bytes, the hidden name an upload
// grows under, and whether a private key file needs its passphrase.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "rules/EntryPermissions.h"  // PermissionsText

namespace kesto {

// A SHA-256 digest in the form OpenSSH prints: "SHA256:" and the digest in base64 without its
// padding.
[[nodiscard]] QString FingerprintText(QByteArrayView sha256);

// The fingerprint of a public key blob (the bytes a known-hosts line holds in base64).
[[nodiscard]] QString KeyFingerprint(QByteArrayView keyBlob);

// What an SFTP status code means, as a reason below a message ("No such file or folder").
[[nodiscard]] QString SftpStatusText(unsigned long code);

// A folder and a name in it: the name's bytes after the folder's and one "/" ("/" + name for the
// root, the name alone for an empty folder).
[[nodiscard]] QByteArray JoinRemotePath(QByteArrayView folder, QByteArrayView name);

// The last part of a remote path and the folder before it ("a/b/c" gives "a/b" and "c"; "c"
// gives "" and "c"; "/c" gives "/" and "c").
struct RemotePathParts {
    QByteArray folder;
    QByteArray name;
};
[[nodiscard]] RemotePathParts SplitRemotePath(QByteArrayView path);

// The hidden name beside `name` that an upload is written to until it is whole:
// ".<name>.kesto-part", the same form the partial downloads take locally.
[[nodiscard]] QByteArray PartialUploadName(QByteArrayView name);

// The methods a server offers, from its comma-separated list ("publickey,password").
[[nodiscard]] QStringList AuthMethodsOffered(const QByteArray& list);

// True when the private key file's text is encrypted and needs a passphrase: an OpenSSH key
// whose cipher is not "none", or a PEM key with "Proc-Type: 4,ENCRYPTED" or an encrypted PKCS#8
// block. A text that is no key gives false (the library reports it when it is tried).
[[nodiscard]] bool PrivateKeyNeedsPassphrase(const QByteArray& text);

// The key types ("ssh-ed25519", "ecdsa-sha2-nistp256") a known-hosts file in OpenSSH's format
// holds for host:port, in the file's order, each once: plain names (comma lists, "[host]:port"
// for ports other than 22) and hashed ones ("|1|salt|hash"). Patterns, negations and marked lines
// (@cert-authority, @revoked) give nothing. The session asks for these types first, so that a
// server known by one of its keys shows that one.
[[nodiscard]] QStringList KnownHostKeyTypes(const QByteArray& fileText, const QString& host,
                                            quint16 port);

// libssh2's host key methods in the order to ask for them: the ones for the known types first
// (an RSA key is asked for by its SHA-2 signatures first), then the rest of `supported` as it
// stands. Empty when nothing is known (the library's own order stays).
[[nodiscard]] QString HostKeyMethodOrder(const QStringList& knownTypes,
                                         const QStringList& supported);

}  // namespace kesto
