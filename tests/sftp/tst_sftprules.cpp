// The pure rules of SSH file transfer sessions, by tables.

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtTest>

#include "sftp/SftpRules.h"

using namespace kesto;

namespace {

// A hashed known-hosts name as OpenSSH writes it, with a fixed salt.
QByteArray Hashed(const QByteArray& name) {
    const QByteArray salt("0123456789abcdefghij");
    return "|1|" + salt.toBase64() + '|' +
           QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64();
}

}  // namespace

class TestSftpRules : public QObject {
    Q_OBJECT
  private slots:
    void permissions_data();
    void permissions();
    void fingerprint();
    void paths_data();
    void paths();
    void passphrase_data();
    void passphrase();
    void knownTypes_data();
    void knownTypes();
    void methodOrder_data();
    void methodOrder();
    void methodsOffered();
};

void TestSftpRules::permissions_data() {
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("file-644") << 0100644u << "rw-r--r--";
    QTest::newRow("dir-755") << 040755u << "rwxr-xr-x";
    QTest::newRow("none") << 0u << "---------";
    QTest::newRow("all") << 0777u << "rwxrwxrwx";
    QTest::newRow("setuid-exec") << 04755u << "rwsr-xr-x";
    QTest::newRow("setuid-no-exec") << 04644u << "rwSr--r--";
    QTest::newRow("setgid") << 02750u << "rwxr-s---";
    QTest::newRow("sticky") << 01777u << "rwxrwxrwt";
    QTest::newRow("sticky-no-exec") << 01776u << "rwxrwxrwT";
}

void TestSftpRules::permissions() {
    QFETCH(uint, mode);
    QTEST(PermissionsText(mode), "text");
}

// OpenSSH's form: base64 of the digest without its padding.
void TestSftpRules::fingerprint() {
    const QByteArray blob = QByteArray::fromBase64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
    const QString text = KeyFingerprint(blob);
    QVERIFY(text.startsWith("SHA256:"));
    QVERIFY(!text.endsWith('='));
    QCOMPARE(text.size(), 7 + 43);
    QCOMPARE(QByteArray::fromBase64(text.mid(7).toLatin1() + '='),
             QCryptographicHash::hash(blob, QCryptographicHash::Sha256));
}

void TestSftpRules::paths_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("partial");  // the hidden upload name beside it
    QTest::newRow("nested") << QByteArray("/home/me/a.txt") << QByteArray("/home/me")
                            << QByteArray("a.txt") << QByteArray("/home/me/.a.txt.kesto-part");
    QTest::newRow("root") << QByteArray("/a") << QByteArray("/") << QByteArray("a")
                          << QByteArray("/.a.kesto-part");
    QTest::newRow("relative") << QByteArray("a b") << QByteArray() << QByteArray("a b")
                              << QByteArray(".a b.kesto-part");
    QTest::newRow("relative-nested")
        << QByteArray("x/y") << QByteArray("x") << QByteArray("y") << QByteArray("x/.y.kesto-part");
    QTest::newRow("latin1-bytes") << QByteArray("/d/caf\xe9") << QByteArray("/d")
                                  << QByteArray("caf\xe9") << QByteArray("/d/.caf\xe9.kesto-part");
    QTest::newRow("trailing-slash") << QByteArray("/d/e/") << QByteArray("/d") << QByteArray("e")
                                    << QByteArray("/d/.e.kesto-part");
}

void TestSftpRules::paths() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, partial);
    const RemotePathParts parts = SplitRemotePath(path);
    QCOMPARE(parts.folder, folder);
    QCOMPARE(parts.name, name);
    QCOMPARE(JoinRemotePath(parts.folder, PartialUploadName(parts.name)), partial);
    QCOMPARE(JoinRemotePath(parts.folder, parts.name), path.endsWith('/') ? path.chopped(1) : path);
}

void TestSftpRules::passphrase_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("needs");
    // openssh-key-v1: magic, then the cipher name as an SSH string.
    const auto openssh = [](const QByteArray& cipher) {
        QByteArray blob("openssh-key-v1\0", 15);
        const quint32 n = quint32(cipher.size());
        blob += char(n >> 24);
        blob += char(n >> 16);
        blob += char(n >> 8);
        blob += char(n);
        blob += cipher + QByteArray(40, 'k');
        return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + blob.toBase64() +
               "\n-----END OPENSSH PRIVATE KEY-----\n";
    };
    QTest::newRow("openssh-plain") << openssh("none") << false;
    QTest::newRow("openssh-aes256-ctr") << openssh("aes256-ctr") << true;
    QTest::newRow("pem-encrypted")
        << QByteArray(
               "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
               "AES-128-CBC,00\n\nAAAA\n-----END RSA PRIVATE KEY-----\n")
        << true;
    QTest::newRow("pem-plain") << QByteArray(
                                      "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END "
                                      "RSA PRIVATE KEY-----\n")
                               << false;
    QTest::newRow("pkcs8-encrypted")
        << QByteArray(
               "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE "
               "KEY-----\n")
        << true;
    QTest::newRow("openssh-cut-short")
        << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl") << false;
    QTest::newRow("openssh-length-beyond")
        << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\n" +
                      (QByteArray("openssh-key-v1\0", 15) + "\xff\xff\xff\xff"
                                                            "none")
                          .toBase64() +
                      "\n-----END OPENSSH PRIVATE KEY-----\n")
        << false;
    QTest::newRow("no-key") << QByteArray("hello") << false;
}

void TestSftpRules::passphrase() {
    QFETCH(QByteArray, text);
    QTEST(PrivateKeyNeedsPassphrase(text), "needs");
}

void TestSftpRules::knownTypes_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("types");
    const QByteArray ed = " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMq\n";
    const QByteArray ec = " ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAI\n";
    const QByteArray rsa = " ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ\n";
    QTest::newRow("plain-port-22")
        << "example.org" + ed << "example.org" << 22 << QStringList{"ssh-ed25519"};
    QTest::newRow("bracket-port") << "[example.org]:2222" + ec << "example.org" << 2222
                                  << QStringList{"ecdsa-sha2-nistp256"};
    QTest::newRow("plain-not-for-other-port")
        << "example.org" + ed << "example.org" << 2222 << QStringList{};
    QTest::newRow("comma-list") << "a.org,example.org,10.0.0.1" + rsa << "10.0.0.1" << 22
                                << QStringList{"ssh-rsa"};
    QTest::newRow("hashed") << Hashed("[127.0.0.1]:2200") + ec << "127.0.0.1" << 2200
                            << QStringList{"ecdsa-sha2-nistp256"};
    QTest::newRow("hashed-other-host")
        << Hashed("[127.0.0.2]:2200") + ec << "127.0.0.1" << 2200 << QStringList{};
    QTest::newRow("several-in-order") << "h" + rsa + "other" + ed + "h" + ec + "h" + rsa << "h"
                                      << 22 << QStringList{"ssh-rsa", "ecdsa-sha2-nistp256"};
    QTest::newRow("comment-and-markers")
        << "# h ssh-ed25519 x\n@cert-authority h" + ed + "@revoked h" + ec << "h" << 22
        << QStringList{};
    QTest::newRow("pattern-not-read") << "*.org" + ed << "example.org" << 22 << QStringList{};
    QTest::newRow("short-line") << QByteArray("h ssh-ed25519\n") << "h" << 22 << QStringList{};
    QTest::newRow("bad-hash") << QByteArray("|1|@@|x ssh-ed25519 AAAA\n") << "h" << 22
                              << QStringList{};
}

void TestSftpRules::knownTypes() {
    QFETCH(QByteArray, file);
    QFETCH(QString, host);
    QFETCH(int, port);
    QTEST(KnownHostKeyTypes(file, host, quint16(port)), "types");
}

void TestSftpRules::methodOrder_data() {
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("order");
    QTest::newRow("nothing-known") << QStringList{} << "";
    QTest::newRow("ed25519-first") << QStringList{"ssh-ed25519"}
                                   << "ssh-ed25519,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256,"
                                      "ssh-rsa";
    QTest::newRow("rsa-by-sha2-first")
        << QStringList{"ssh-rsa"}
        << "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ecdsa-sha2-nistp256,ssh-ed25519";
    QTest::newRow("two-known") << QStringList{"ssh-ed25519", "ecdsa-sha2-nistp256"}
                               << "ssh-ed25519,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256,"
                                  "ssh-rsa";
    QTest::newRow("unsupported-known") << QStringList{"ssh-dss"} << "";
}

void TestSftpRules::methodOrder() {
    QFETCH(QStringList, known);
    const QStringList supported{"ecdsa-sha2-nistp256", "ssh-ed25519", "rsa-sha2-512",
                                "rsa-sha2-256", "ssh-rsa"};
    QTEST(HostKeyMethodOrder(known, supported), "order");
}

void TestSftpRules::methodsOffered() {
    QCOMPARE(AuthMethodsOffered("publickey,password,keyboard-interactive"),
             (QStringList{"publickey", "password", "keyboard-interactive"}));
    QCOMPARE(AuthMethodsOffered(""), QStringList{});
    QCOMPARE(AuthMethodsOffered("publickey,,password "), (QStringList{"publickey", "password"}));
}

QTEST_APPLESS_MAIN(TestSftpRules)
#include "tst_sftprules.moc"
