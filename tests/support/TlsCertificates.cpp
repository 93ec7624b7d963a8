/*
 * Makes key and certificate files for TLS tests by running the openssl command. MakeCertificate()
 * picks the file names and, by kind, goes through SelfSigned() or through Signed(), for some kinds
 * after creating an authority first. Failures travel as text: an empty string means success, and
 * the text ends up in the result's error field.
 */
#include "support/TlsCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace kesto::test {

namespace {

// Covers both ways a test can reach the local server, by address and by name; the other constant
// matches neither, which gives a certificate for the wrong host.
const QString kLocalNames = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
const QString kOtherName = QStringLiteral("subjectAltName=DNS:other.example");

// Runs openssl; empty, or what went wrong.
QString OpenSsl(const QStringList& arguments) {
    QProcess openssl;
    // Errors and normal output share one stream, so the readAll() below can put openssl's own
    // complaint into the returned text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(10000)) {
        return QStringLiteral("openssl cannot be started: ") + openssl.errorString();
    }
    // Three ways to fail: more than 30 s, a crash, or an exit code other than 0.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
    }
    return {};
}

QString SelfSigned(const QString& key, const QString& cert, const QString& name,
                   const QString& altNames) {
    // One call writes both key and certificate. With -nodes the key is left unencrypted, so no
    // passphrase is asked for.
    return OpenSsl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                    QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                    QStringLiteral("-addext"), altNames});
}

// A request for the names signed by the key (itself for a self-signed certificate), with the
// given number of days (-1: its validity ended before it began).
QString Signed(const QString& dir, const QString& stem, const QString& key, const QString& cert,
               const QString& signerCert, const QString& signerKey, const QString& days,
               const QString& name, const QString& altNames) {
    const QString request = QDir(dir).filePath(stem + QStringLiteral(".csr"));
    // The alternative names go through a file because "x509 -req" does not take over a request's
    // extensions by default.
    const QString extensions = QDir(dir).filePath(stem + QStringLiteral(".ext"));
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly) || ext.write(altNames.toUtf8() + '\n') < 0) {
        return QStringLiteral("cannot write ") + extensions;
    }
    // openssl reads this file in the second step, so the text must be on disk by then.
    ext.close();
    // First step: writes a new key and the request. The second step needs both when the
    // certificate signs itself.
    QString why =
        OpenSsl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                 request, QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
    if (!why.isEmpty()) {
        return why;
    }
    QStringList x509{QStringLiteral("x509"),        QStringLiteral("-req"),
                     QStringLiteral("-in"),         request,
                     QStringLiteral("-out"),        cert,
                     QStringLiteral("-days"),       days,
                     QStringLiteral("-extfile"),    extensions,
                     QStringLiteral("-set_serial"), QStringLiteral("1")};
    // An empty signer means the certificate is signed with its own new key; otherwise the
    // authority's certificate and key are used, and both files must exist already.
    if (signerCert.isEmpty()) {
        x509 << QStringLiteral("-signkey") << key;
    } else {
        x509 << QStringLiteral("-CA") << signerCert << QStringLiteral("-CAkey") << signerKey;
    }
    return OpenSsl(x509);
}

}  // namespace

// Gives a null certificate when the file is missing or holds none.
QSslCertificate TestCertificate::certificate() const {
    const QList<QSslCertificate> all = QSslCertificate::fromPath(cert);
    return all.isEmpty() ? QSslCertificate() : all.first();
}

// Empty for the kinds made without an authority, since `ca` is set in the authority cases alone.
QList<QSslCertificate> TestCertificate::authority() const {
    return ca.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(ca);
}

// The paths are filled in even when openssl fails, so check `error` before using them. With stem
// "srv" the files are srv.pem and srv.key, plus srv-ca.pem and srv-ca.key for an authority; a
// second call with the same folder and stem writes over them.
TestCertificate MakeCertificate(const QString& dir, const QString& stem, CertificateKind kind) {
    TestCertificate made;
    const QDir folder(dir);
    made.cert = folder.filePath(stem + QStringLiteral(".pem"));
    made.key = folder.filePath(stem + QStringLiteral(".key"));
    switch (kind) {
        case CertificateKind::SelfSigned:
            made.error = SelfSigned(made.key, made.cert, QStringLiteral("127.0.0.1"), kLocalNames);
            break;
        case CertificateKind::OtherName:
            made.error =
                SelfSigned(made.key, made.cert, QStringLiteral("other.example"), kOtherName);
            break;
        case CertificateKind::Expired:
            // The empty signer arguments make it self-signed, and "-1" days puts its end before
            // its start.
            made.error = Signed(dir, stem, made.key, made.cert, {}, {}, QStringLiteral("-1"),
                                QStringLiteral("127.0.0.1"), kLocalNames);
            break;
        case CertificateKind::AuthoritySigned:
        case CertificateKind::AuthorityOtherName: {
            made.ca = folder.filePath(stem + QStringLiteral("-ca.pem"));
            const QString caKey = folder.filePath(stem + QStringLiteral("-ca.key"));
            // The authority comes first because Signed() needs its files. CA:TRUE and keyCertSign
            // mark it as allowed to issue certificates, which verifiers check along the chain.
            made.error = OpenSsl(
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 caKey, QStringLiteral("-out"), made.ca, QStringLiteral("-days"),
                 QStringLiteral("30"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=KESTO Test Authority"), QStringLiteral("-addext"),
                 QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
            if (made.error.isEmpty()) {
                // Both kinds have a valid chain and differ in the name alone, so a test can tell a
                // host name mismatch from an unknown issuer.
                const bool local = kind == CertificateKind::AuthoritySigned;
                made.error =
                    Signed(dir, stem, made.key, made.cert, made.ca, caKey, QStringLiteral("30"),
                           local ? QStringLiteral("127.0.0.1") : QStringLiteral("other.example"),
                           local ? kLocalNames : kOtherName);
            }
            break;
        }
    }
    return made;
}

}  // namespace kesto::test
