#include "sftp/SftpRules.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace kesto {

QString FingerprintText(QByteArrayView sha256) {
    QByteArray b64 = sha256.toByteArray().toBase64(QByteArray::OmitTrailingEquals);
    return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

QString KeyFingerprint(QByteArrayView keyBlob) {
    return FingerprintText(QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256));
}

QString SftpStatusText(unsigned long code) {
    switch (code) {
        case 1:
            return QStringLiteral("End of file");
        case 2:
            return QStringLiteral("No such file or folder");
        case 3:
            return QStringLiteral("Permission denied");
        case 4:
            return QStringLiteral("The server could not do it (failure)");
        case 5:
            return QStringLiteral("The server did not understand the request");
        case 6:
        case 7:
            return QStringLiteral("The connection was lost");
        case 8:
            return QStringLiteral("The server does not support this operation");
        case 9:
            return QStringLiteral("Invalid handle");
        case 10:
            return QStringLiteral("No such path");
        case 11:
            return QStringLiteral("A file or folder of that name exists already");
        case 12:
            return QStringLiteral("The medium is write-protected");
        case 13:
            return QStringLiteral("No medium");
        case 14:
            return QStringLiteral("No space left on the server's file system");
        case 15:
            return QStringLiteral("The quota is exceeded");
        case 16:
            return QStringLiteral("Unknown principal");
        case 17:
            return QStringLiteral("The file is locked");
        case 18:
            return QStringLiteral("The folder is not empty");
        case 19:
            return QStringLiteral("Not a folder");
        case 20:
            return QStringLiteral("Invalid file name");
        case 21:
            return QStringLiteral("Too many levels of links");
        default:
            return QStringLiteral("Status %1").arg(code);
    }
}

QByteArray JoinRemotePath(QByteArrayView folder, QByteArrayView name) {
    if (folder.isEmpty()) {
        return name.toByteArray();
    }
    QByteArray path = folder.toByteArray();
    if (!path.endsWith('/')) {
        path += '/';
    }
    return path + name.toByteArray();
}

RemotePathParts SplitRemotePath(QByteArrayView path) {
    QByteArrayView p = path;
    while (p.size() > 1 && p.endsWith('/')) {
        p.chop(1);
    }
    const qsizetype slash = p.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArray(), p.toByteArray()};
    }
    return {slash == 0 ? QByteArray("/") : p.first(slash).toByteArray(),
            p.sliced(slash + 1).toByteArray()};
}

QByteArray PartialUploadName(QByteArrayView name) {
    return '.' + name.toByteArray() + ".kesto-part";
}

QStringList AuthMethodsOffered(const QByteArray& list) {
    QStringList methods;
    for (const QByteArray& m : list.split(',')) {
        const QByteArray t = m.trimmed();
        if (!t.isEmpty()) {
            methods.append(QString::fromLatin1(t));
        }
    }
    return methods;
}

namespace {

// The big-endian length-prefixed string at `at` in `blob`; false when it does not fit.
bool ReadSshString(const QByteArray& blob, qsizetype& at, QByteArray& out) {
    if (at + 4 > blob.size()) {
        return false;
    }
    const auto* p = reinterpret_cast<const uchar*>(blob.constData() + at);
    const quint32 length =
        (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    at += 4;
    if (length > quint32(blob.size() - at)) {
        return false;
    }
    out = blob.mid(at, qsizetype(length));
    at += qsizetype(length);
    return true;
}

}  // namespace

bool PrivateKeyNeedsPassphrase(const QByteArray& text) {
    static const QByteArray kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    static const QByteArray kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
    const qsizetype begin = text.indexOf(kOpenSshBegin);
    if (begin >= 0) {
        const qsizetype from = begin + kOpenSshBegin.size();
        const qsizetype end = text.indexOf(kOpenSshEnd, from);
        if (end < 0) {
            return false;
        }
        const QByteArray blob = QByteArray::fromBase64(text.mid(from, end - from).simplified());
        static const QByteArray kMagic("openssh-key-v1\0", 15);
        if (!blob.startsWith(kMagic)) {
            return false;
        }
        qsizetype at = kMagic.size();
        QByteArray cipher;
        if (!ReadSshString(blob, at, cipher)) {
            return false;
        }
        return cipher != "none";
    }
    return text.contains("Proc-Type: 4,ENCRYPTED") ||
           text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----");
}

namespace {

bool HostFieldNames(QByteArrayView field, const QByteArray& name) {
    if (field.startsWith("|1|")) {
        const QList<QByteArray> parts = field.toByteArray().split('|');
        if (parts.size() != 4) {
            return false;
        }
        const QByteArray salt = QByteArray::fromBase64(parts[2]);
        const QByteArray hash = QByteArray::fromBase64(parts[3]);
        return !salt.isEmpty() &&
               QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1) == hash;
    }
    for (const QByteArray& one : field.toByteArray().split(',')) {
        if (one == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

QStringList KnownHostKeyTypes(const QByteArray& fileText, const QString& host, quint16 port) {
    const QByteArray name =
        port == 22 ? host.toUtf8() : '[' + host.toUtf8() + "]:" + QByteArray::number(port);
    QStringList types;
    for (const QByteArray& raw : fileText.split('\n')) {
        const QByteArray line = raw.simplified();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('@')) {
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || !HostFieldNames(fields[0], name)) {
            continue;
        }
        const QString type = QString::fromLatin1(fields[1]);
        if (!types.contains(type)) {
            types.append(type);
        }
    }
    return types;
}

QString HostKeyMethodOrder(const QStringList& knownTypes, const QStringList& supported) {
    QStringList first;
    for (const QString& type : knownTypes) {
        const QStringList methods =
            type == u"ssh-rsa"
                ? QStringList{QStringLiteral("rsa-sha2-512"), QStringLiteral("rsa-sha2-256"), type}
                : QStringList{type};
        for (const QString& m : methods) {
            if (supported.contains(m) && !first.contains(m)) {
                first.append(m);
            }
        }
    }
    if (first.isEmpty()) {
        return {};
    }
    QStringList order = first;
    for (const QString& m : supported) {
        if (!order.contains(m)) {
            order.append(m);
        }
    }
    return order.join(u',');
}

}  // namespace kesto
