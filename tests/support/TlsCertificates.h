#pragma once

// Certificates for the TLS tests, made at test time with the openssl command line (never a key
// kept in the repository): each call writes a new key and certificate into a folder.
//
//     const TestCertificate cert = MakeCertificate(dir.path(), "server",
//     CertificateKind::SelfSigned); QVERIFY2(cert.ok(), qPrintable(cert.error)); auto server =
//     StartPyftpdlib(root, "user", "pass", {cert.cert, cert.key});

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace kesto::test {

enum class CertificateKind {
    SelfSigned,          // for 127.0.0.1 and localhost, valid for 30 days
    OtherName,           // self-signed for other.example only
    Expired,             // self-signed for 127.0.0.1 and localhost, its validity over
    AuthoritySigned,     // for 127.0.0.1 and localhost, issued by a test authority of its own (ca)
    AuthorityOtherName,  // issued by a test authority of its own (ca) for other.example only
};

struct TestCertificate {
    QString cert;  // PEM files
    QString key;
    QString ca;  // AuthoritySigned: the authority's certificate
    QString error;
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
    // The certificate as the network library reads it.
    [[nodiscard]] QSslCertificate certificate() const;
    [[nodiscard]] QList<QSslCertificate> authority() const;
};

// Files named <stem>.pem and <stem>.key (and <stem>-ca.pem, <stem>-ca.key) in dir.
[[nodiscard]] TestCertificate MakeCertificate(const QString& dir, const QString& stem,
                                              CertificateKind kind);

}  // namespace kesto::test
