// Encrypted sessions against real servers on loopback, with certificates made at test time:
// vsftpd (TLS forced for login and data, data connections must resume the control connection's
// TLS session) and pyftpdlib's TLS handler (on TLS 1.3, and on TLS 1.2 too). On both: the login
// over TLS, listing, downloads and uploads byte for byte, eight transfers on one login, large
// uploads whose size the server confirms; and that vsftpd really insists on the resumption. Then
// what the host text's scheme asks for, the certificate verdicts (the question window the first
// time and not the second, a changed certificate, a data connection with another certificate),
// the log and the mark, SIZE after uploads, and the password never on the wire in the clear.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "net/Certificates.h"
#include "rules/TrustFormat.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TlsCertificates.h"

using namespace kesto;
using namespace kesto::test;

Q_DECLARE_METATYPE(kesto::test::CertificateKind)
Q_DECLARE_METATYPE(kesto::Answer)

namespace {

QByteArray Pattern(qint64 n, int seed) {
    QByteArray data(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) {
        data[i] = char((i * 131 + i / 251 + seed) & 0xff);
    }
    return data;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The command lines the scripted server received (decrypted), as text.
QStringList Commands(const ServerProcess& server) {
    QStringList out;
    for (const QByteArray& c : server.commands()) {
        out << QString::fromUtf8(c);
    }
    return out;
}

// The verbs of those commands.
QStringList Verbs(const ServerProcess& server) {
    QStringList out;
    for (const QString& c : Commands(server)) {
        out << c.section(QLatin1Char(' '), 0, 0);
    }
    return out;
}

enum class Server { Vsftpd, Pyftpdlib, PyftpdlibTls12 };

ServerTls TlsOf(const TestCertificate& cert, const TestCertificate* data = nullptr) {
    ServerTls tls;
    tls.cert = cert.cert;
    tls.key = cert.key;
    if (data) {
        tls.dataCert = data->cert;
        tls.dataKey = data->key;
    }
    return tls;
}

// One real TLS server with files to fetch and a folder for uploads.
struct RealServer {
    RealServer(Server kind, const TestCertificate& cert) {
        const QDir dir(rootDir.path());
        for (const auto& [name, size] : files()) {
            if (!WriteFile(dir.filePath(name), Pattern(size, size % 97))) {
                return;
            }
        }
        if (kind == Server::Vsftpd) {
            user = QStringLiteral("anonymous");
            password = QStringLiteral("guest@example.org");
            ServerTls tls = TlsOf(cert);
            tls.log = log();
            server = StartVsftpd(rootDir.path(), tls);
            uploadDir = QStringLiteral("incoming");
        } else {
            user = QStringLiteral("maria");
            password = QStringLiteral("Secret-0f-Maria");
            ServerTls tls = TlsOf(cert);
            tls.tls12 = kind == Server::PyftpdlibTls12;
            server = StartPyftpdlib(rootDir.path(), user, password, tls);
        }
    }
    static QList<std::pair<QString, qint64>> files() {
        return {{QStringLiteral("small.bin"), 1000},
                {QStringLiteral("empty.bin"), 0},
                {QStringLiteral("large.bin"), 1500000}};
    }
    QString log() const { return work.filePath(QStringLiteral("vsftpd.log")); }
    QString host() const { return QStringLiteral("ftpes://127.0.0.1:%1").arg(server->port()); }
    QByteArray stored(const QString& name) const {
        return ReadAll(QDir(server->uploadDir()).filePath(name));
    }

    QTemporaryDir rootDir;
    QTemporaryDir work;
    QDir root{rootDir.path()};
    std::unique_ptr<ServerProcess> server;
    QString user;
    QString password;
    QString uploadDir;  // below the root, where uploads may go ("" for the root)
};

// The TLS handshake's facts as the log has them.
bool LogTellsTls(const QByteArray& log) {
    return log.contains("*** Encrypted connection with 127.0.0.1:") && log.contains(", cipher ") &&
           log.contains("server certificate SHA-256 ") &&
           (log.contains(": TLS 1.3,") || log.contains(": TLS 1.2,"));
}

}  // namespace

// No message was shown (and if one was, the failure says which).
#define QVERIFY_NO_MESSAGES(f) \
    QVERIFY2((f).messages.isEmpty(), qPrintable((f).messages.join(" | ")))

class TestTls : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();

    void realServers_data();
    void realServers();
    void vsftpdInsistsOnResumption();
    void implicitTls();
    void plainRealServers_data();
    void plainRealServers();
    void sizeAfterUpload_data();
    void sizeAfterUpload();

    void hostForms_data();
    void hostForms();
    void verdicts_data();
    void verdicts();
    void questionOnlyTheFirstTime();
    void plainFallback_data();
    void plainFallback();
    void changedCertificate_data();
    void changedCertificate();
    void cancelSendsNothing();
    void dataConnectionWithAnotherCertificate_data();
    void dataConnectionWithAnotherCertificate();
    void passwordNeverOnTheWire();
    void loginLogged_data();
    void loginLogged();

  private:
    QTemporaryDir certs_;
    TestCertificate server_;
    TestCertificate other_;
};

void TestTls::initTestCase() {
    server_ = MakeCertificate(certs_.path(), QStringLiteral("server"), CertificateKind::SelfSigned);
    QVERIFY2(server_.ok(), qPrintable(server_.error));
    other_ = MakeCertificate(certs_.path(), QStringLiteral("other"), CertificateKind::SelfSigned);
    QVERIFY2(other_.ok(), qPrintable(other_.error));
}

void TestTls::realServers_data() {
    QTest::addColumn<Server>("kind");
    QTest::newRow("vsftpd") << Server::Vsftpd;
    QTest::newRow("pyftpdlib") << Server::Pyftpdlib;
    QTest::newRow("pyftpdlib-tls1.2") << Server::PyftpdlibTls12;
}

// Login, listing, downloads and uploads byte for byte, all on one login: eight transfers after
// the listing, each data connection resuming the control connection's TLS session (vsftpd
// refuses any other), uploads of 300,000 and 3,000,000 bytes that the server holds whole.
void TestTls::realServers() {
    QFETCH(Server, kind);
    RealServer real(kind, server_);
    QVERIFY(real.server);
    EngineFixture f;
    f.view.trustCertificate = true;
    QVERIFY(f.Login(real.host(), real.user, real.password));
    QVERIFY_NO_MESSAGES(f);
    QCOMPARE(f.view.certificateQuestions.size(), 1);
    QVERIFY(f.conn.ControlEncrypted);
    QVERIFY(f.conn.DataProtected);
    QCOMPARE(f.view.security.state, ConnectionSecurity::Encrypted);
    QCOMPARE(f.view.security.fingerprint,
             FormatFingerprint(CertificateDigest(server_.certificate())));
    QVERIFY(LogTellsTls(ReadAll(f.workDir.file(f.session.LogFileName))));
    const QString protocol =
        kind == Server::PyftpdlibTls12 ? QStringLiteral("TLS 1.2") : QStringLiteral("TLS 1.3");
    QCOMPARE(f.view.security.protocol, protocol);

    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QVERIFY_NO_MESSAGES(f);
    for (const auto& [name, size] : RealServer::files()) {
        QCOMPARE(f.view.RemoteFile(name).size, size);
    }
    if (!real.uploadDir.isEmpty()) {
        Run(f.engine->connection.remote.ChangeRemoteDirectory(real.uploadDir));
        QVERIFY_NO_MESSAGES(f);
        Run(f.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("..")));
    }

    // Eight transfers: four downloads and four uploads, in turn.
    const QList<std::pair<QString, qint64>> uploads{{QStringLiteral("up-300000.bin"), 300000},
                                                    {QStringLiteral("up-3000000.bin"), 3000000},
                                                    {QStringLiteral("up-small.bin"), 4321},
                                                    {QStringLiteral("up-empty.bin"), 0}};
    const QStringList downloads{QStringLiteral("small.bin"), QStringLiteral("large.bin"),
                                QStringLiteral("empty.bin"), QStringLiteral("small.bin")};
    for (int i = 0; i < 4; ++i) {
        const QString down = downloads[i];
        QFile::remove(f.workDir.file(down));
        f.Transfer(DirectionDownload, {down});
        QVERIFY_NO_MESSAGES(f);
        QCOMPARE(ReadAll(f.workDir.file(down)), ReadAll(real.root.filePath(down)));

        const auto& [up, size] = uploads[i];
        const QByteArray bytes = Pattern(size, i + 3);
        QVERIFY(WriteFile(f.workDir.file(up), bytes));
        if (!real.uploadDir.isEmpty()) {
            Run(f.engine->connection.remote.ChangeRemoteDirectory(real.uploadDir));
        }
        f.Transfer(DirectionUpload, {up});
        QVERIFY_NO_MESSAGES(f);
        QCOMPARE(real.stored(up).size(), size);
        QVERIFY(real.stored(up) == bytes);
        if (!real.uploadDir.isEmpty()) {
            Run(f.engine->connection.remote.ChangeRemoteDirectory(QStringLiteral("..")));
        }
    }
    QVERIFY(f.conn.ControlEncrypted);
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    if (kind == Server::Vsftpd) {
        // vsftpd's own word that every data connection resumed the session.
        const QByteArray log = ReadAll(real.log());
        QVERIFY2(log.count("reused") >= 8, log.right(2000).constData());
    }
}

// Python's FTP_TLS does not resume the control connection's TLS session on its data
// connections: vsftpd refuses it, so the resumption the tests above rely on is in force.
void TestTls::vsftpdInsistsOnResumption() {
    RealServer real(Server::Vsftpd, server_);
    QVERIFY(real.server);
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral(
        "import ftplib, ssl, sys\n"
        "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
        "ctx.check_hostname = False\n"
        "ctx.verify_mode = ssl.CERT_NONE\n"
        "f = ftplib.FTP_TLS(context=ctx, timeout=10)\n"
        "f.connect('127.0.0.1', int(sys.argv[1]))\n"
        "f.login('anonymous', 'x')\n"
        "f.prot_p()\n"
        "try:\n"
        "    f.nlst()\n"
        "    print('LISTED')\n"
        "except ftplib.error_perm as e:\n"
        "    print('REFUSED', e)\n");
    client.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-I"), QStringLiteral("-c"), script, QString::number(real.server->port())});
    QVERIFY(client.waitForFinished(30000));
    const QByteArray out = client.readAll();
    QVERIFY2(out.contains("REFUSED 522"), out.constData());
    QVERIFY2(out.contains("session reuse required"), out.constData());
}

// ftps://: TLS from the first byte, the greeting inside it.
void TestTls::implicitTls() {
    QTemporaryDir root;
    QVERIFY(WriteFile(QDir(root.path()).filePath(QStringLiteral("a.txt")), "implicit\n"));
    ServerTls tls = TlsOf(server_);
    tls.implicit = true;
    auto server = StartVsftpd(root.path(), tls);
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    QVERIFY(f.Login(QStringLiteral("ftps://127.0.0.1:%1").arg(server->port()),
                    QStringLiteral("anonymous"), QStringLiteral("x")));
    QVERIFY(f.conn.ControlEncrypted);
    QVERIFY(f.conn.DataProtected);
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QVERIFY_NO_MESSAGES(f);
    QCOMPARE(f.view.RemoteFile(QStringLiteral("a.txt")).size, qint64(9));
}

void TestTls::plainRealServers_data() {
    QTest::addColumn<Server>("kind");
    QTest::addColumn<bool>("required");  // ftpes:// rather than a bare host
    QTest::newRow("vsftpd-bare") << Server::Vsftpd << false;
    QTest::newRow("vsftpd-required") << Server::Vsftpd << true;
    QTest::newRow("pyftpdlib-bare") << Server::Pyftpdlib << false;
    QTest::newRow("pyftpdlib-required") << Server::Pyftpdlib << true;
}

// Servers without TLS, each refusing AUTH TLS in its own words: a bare host logs in plain and
// says so; ftpes:// ends the session with the server's refusal.
void TestTls::plainRealServers() {
    QFETCH(Server, kind);
    QFETCH(bool, required);
    QTemporaryDir root;
    QVERIFY(WriteFile(QDir(root.path()).filePath(QStringLiteral("a.txt")), "plain\n"));
    const bool vsftpd = kind == Server::Vsftpd;
    auto server = vsftpd
                      ? StartVsftpd(root.path())
                      : StartPyftpdlib(root.path(), QStringLiteral("user"), QStringLiteral("pass"));
    QVERIFY(server);
    EngineFixture f;
    const QString user = vsftpd ? QStringLiteral("anonymous") : QStringLiteral("user");
    const bool loggedIn =
        f.Login((required ? QStringLiteral("ftpes://") : QString()) + server->host(), user,
                QStringLiteral("pass"));
    QCOMPARE(loggedIn, !required);
    QVERIFY(f.view.certificateQuestions.isEmpty());
    if (required) {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(QStringLiteral("offers no encrypted connection")),
                 qPrintable(f.messages.first()));
        QCOMPARE(f.view.security.state, ConnectionSecurity::None);
        return;
    }
    QVERIFY_NO_MESSAGES(f);
    QCOMPARE(f.view.security.state, ConnectionSecurity::Plain);
    QVERIFY(f.view.security.note.contains(QStringLiteral("refused AUTH TLS")));
    QVERIFY(ReadAll(f.workDir.file(f.session.LogFileName)).contains("*** Not encrypted: "));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.view.RemoteFile(QStringLiteral("a.txt")).size, qint64(6));
}

void TestTls::sizeAfterUpload_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QJsonValue>("size");  // the SIZE action (null: the built-in one)
    QTest::addColumn<bool>("stored");      // both uploads count as done
    QTest::addColumn<int>("sizeCommands");

    QTest::newRow("plain-matches") << false << QJsonValue() << true << 2;
    QTest::newRow("tls-matches") << true << QJsonValue() << true << 2;
    QTest::newRow("plain-differs") << false << QJsonValue("213 7") << false << 2;
    QTest::newRow("tls-differs") << true << QJsonValue("213 7") << false << 2;
    // A server that does not know SIZE is asked once; its 226 is the word.
    QTest::newRow("plain-unknown")
        << false << QJsonValue("502 Command not implemented.") << true << 1;
    QTest::newRow("tls-unknown") << true << QJsonValue("500 SIZE not understood.") << true << 1;
    // A file the server will not size: unchecked, and asked again next time.
    QTest::newRow("plain-not-sized")
        << false << QJsonValue("550 Could not get file size.") << true << 2;
}

// After every upload, plain or encrypted, SIZE tells whether the server holds every byte.
void TestTls::sizeAfterUpload() {
    QFETCH(bool, tls);
    QFETCH(QJsonValue, size);
    QFETCH(bool, stored);
    QFETCH(int, sizeCommands);
    QJsonObject scenario;
    if (tls) {
        scenario.insert(QStringLiteral("tls"),
                        QJsonObject{{"cert", server_.cert}, {"key", server_.key}});
    }
    if (!size.isNull()) {
        scenario.insert(QStringLiteral("commands"), QJsonObject{{"SIZE", size}});
    }
    auto server = StartScripted(scenario);
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    QVERIFY(f.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.conn.ControlEncrypted, tls);
    const QStringList names{QStringLiteral("one.bin"), QStringLiteral("two.bin")};
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(WriteFile(f.workDir.file(names[i]), Pattern(2000 + i, i)));
    }
    f.Transfer(DirectionUpload, names);
    QTRY_COMPARE_WITH_TIMEOUT(Verbs(*server).count(QStringLiteral("SIZE")), sizeCommands,
                              kEventWaitMs);
    if (stored) {
        QVERIFY_NO_MESSAGES(f);
    } else {
        QCOMPARE(
            f.messages,
            (QStringList{"Transfer of one.bin failed: the server holds 7 bytes of its 2000.",
                         "Transfer of two.bin failed: the server holds 7 bytes of its 2001."}));
    }
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(ReadAll(QDir(server->uploadDir()).filePath(names[i])), Pattern(2000 + i, i));
    }
}

void TestTls::hostForms_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("serverTls");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QStringList>("verbs");  // what the server received, in order
    QTest::addColumn<ConnectionSecurity::State>("mark");
    QTest::addColumn<QString>("message");  // a part of the one message, or none

    // FEAT and OPTS UTF8 ON follow the login, inside TLS when it is in force.
    const QStringList tlsLogin{"AUTH", "PBSZ", "PROT", "USER", "PASS", "FEAT", "OPTS", "SYST"};
    QTest::newRow("explicit-on-tls-server")
        << "ftpes://" << true << true << tlsLogin << ConnectionSecurity::Encrypted << QString();
    QTest::newRow("bare-on-tls-server")
        << "" << true << true << tlsLogin << ConnectionSecurity::Encrypted << QString();
    QTest::newRow("explicit-on-plain-server")
        << "ftpes://" << false << false << QStringList{"AUTH"} << ConnectionSecurity::None
        << "The server offers no encrypted connection";
    QTest::newRow("bare-on-plain-server")
        << "" << false << true << QStringList{"AUTH", "USER", "PASS", "FEAT", "OPTS", "SYST"}
        << ConnectionSecurity::Plain << QString();
    QTest::newRow("plain-on-tls-server")
        << "ftp://" << true << true << QStringList{"USER", "PASS", "FEAT", "OPTS", "SYST"}
        << ConnectionSecurity::Plain << QString();
    QTest::newRow("plain-on-plain-server")
        << "ftp://" << false << true << QStringList{"USER", "PASS", "FEAT", "OPTS", "SYST"}
        << ConnectionSecurity::Plain << QString();
}

// What the host text's scheme asks for, against a server with and without TLS.
void TestTls::hostForms() {
    QFETCH(QString, scheme);
    QFETCH(bool, serverTls);
    QFETCH(bool, loggedIn);
    QFETCH(QStringList, verbs);
    QFETCH(ConnectionSecurity::State, mark);
    QFETCH(QString, message);

    QJsonObject scenario;
    if (serverTls) {
        scenario.insert(QStringLiteral("tls"),
                        QJsonObject{{"cert", server_.cert}, {"key", server_.key}});
    }
    auto server = StartScripted(scenario);
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    QCOMPARE(f.Login(scheme + server->host(), QStringLiteral("user"), QStringLiteral("pass")),
             loggedIn);
    if (loggedIn) {
        QVERIFY(Run(f.engine->connection.control.Exchange(QStringLiteral("NOOP"), {200})) ==
                WaitResult::Done);
        verbs << QStringLiteral("NOOP");
        QTRY_COMPARE_WITH_TIMEOUT(Verbs(*server), verbs, kEventWaitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(Verbs(*server), verbs, kEventWaitMs);
        QVERIFY(!server->received().contains("USER"));
    }
    QCOMPARE(f.view.security.state, mark);
    if (message.isEmpty()) {
        QVERIFY_NO_MESSAGES(f);
    } else {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().startsWith(QStringLiteral("Can't Open Connection!\n")),
                 qPrintable(f.messages.first()));
        QVERIFY2(f.messages.first().contains(message), qPrintable(f.messages.first()));
        QCOMPARE(f.conn.ControlSocket, NoSocket);
    }
    const QByteArray log = ReadAll(f.workDir.file(f.session.LogFileName));
    if (mark == ConnectionSecurity::Plain) {
        // Said in the log and on the mark, in words.
        QVERIFY(log.contains("*** Not encrypted: "));
        QVERIFY(f.view.security.note.contains(QStringLiteral("readable")));
        if (scheme.isEmpty()) {
            QVERIFY(f.view.security.note.contains(QStringLiteral("refused AUTH TLS")));
        }
    } else if (mark == ConnectionSecurity::Encrypted) {
        QVERIFY(LogTellsTls(log));
        QVERIFY(!log.contains("*** Not encrypted"));
    }
}

void TestTls::verdicts_data() {
    QTest::addColumn<CertificateKind>("kind");
    QTest::addColumn<QString>("host");  // the host part of the host text
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("reason");  // a part of one of the question's reasons

    QTest::newRow("self-signed") << CertificateKind::SelfSigned << "127.0.0.1" << true
                                 << "self-signed";
    QTest::newRow("another-name") << CertificateKind::OtherName << "127.0.0.1" << true
                                  << "host name did not match";
    QTest::newRow("expired") << CertificateKind::Expired << "127.0.0.1" << true << "expired";
    QTest::newRow("trusted-authority")
        << CertificateKind::AuthoritySigned << "127.0.0.1" << false << QString();
    QTest::newRow("trusted-authority-by-name")
        << CertificateKind::AuthoritySigned << "localhost" << false << QString();
    QTest::newRow("trusted-authority-another-name")
        << CertificateKind::AuthorityOtherName << "127.0.0.1" << true << "host name did not match";
}

// The verdict on a certificate: taken silently when an authority the system trusts vouches for
// it and it names the host as the host text has it; otherwise the question window, with what
// the certificate says and why it is not trusted.
void TestTls::verdicts() {
    QFETCH(CertificateKind, kind);
    QFETCH(QString, host);
    QFETCH(bool, asked);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const TestCertificate cert = MakeCertificate(dir.path(), QStringLiteral("c"), kind);
    QVERIFY2(cert.ok(), qPrintable(cert.error));
    auto server = StartScripted({{"tls", QJsonObject{{"cert", cert.cert}, {"key", cert.key}}}});
    QVERIFY(server);
    EngineFixture f;
    f.engine->net.SetExtraCaCertificates(cert.authority());
    f.view.trustCertificate = true;
    const QString hostText = QStringLiteral("ftpes://%1:%2").arg(host).arg(server->port());
    QVERIFY(f.Login(hostText, QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.view.certificateQuestions.size(), asked ? 1 : 0);
    if (!asked) {
        QVERIFY(f.engine->sites.trust.entries().isEmpty());
        return;
    }
    const CertificateQuestion& q = f.view.certificateQuestions.first();
    const QSslCertificate shown = cert.certificate();
    QCOMPARE(q.host, host);
    QCOMPARE(q.port, server->port());
    QVERIFY2(q.subject.contains(QStringLiteral("CN=") +
                                shown.subjectInfo(QSslCertificate::CommonName).value(0)),
             qPrintable(q.subject));
    QVERIFY(!q.issuer.isEmpty());
    QCOMPARE(q.validFrom, shown.effectiveDate());
    QCOMPARE(q.validTo, shown.expiryDate());
    QCOMPARE(q.fingerprint, FormatFingerprint(CertificateDigest(shown)));
    QVERIFY(q.trustedBefore.isEmpty());
    QVERIFY2(q.reasons.join(QLatin1Char('|')).contains(reason, Qt::CaseInsensitive),
             qPrintable(q.reasons.join(QLatin1Char('|'))));
    // Trusted: remembered for this host and port, in the file beside the hotlist.
    QCOMPARE(f.engine->sites.trust.fingerprint(host, server->port()).value_or(QByteArray()),
             CertificateDigest(shown));
    const TrustParseResult file =
        ParseTrustFile(ReadAll(f.workDir.file(QStringLiteral("ftptrust.dat"))));
    QCOMPARE(file.entries.size(), 1);
    QCOMPARE(file.entries.first().host, host);
    QCOMPARE(file.entries.first().port, server->port());
}

// The question comes the first time; the choice is kept in the file, and the next session, also
// after the file is read afresh, asks nothing.
void TestTls::questionOnlyTheFirstTime() {
    auto server =
        StartScripted({{"tls", QJsonObject{{"cert", server_.cert}, {"key", server_.key}}}});
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    const QString host = QStringLiteral("ftpes://") + server->host();
    QVERIFY(f.Login(host, QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.view.certificateQuestions.size(), 1);
    Run(f.engine->connection.login.Disconnect());

    f.view.trustCertificate = false;  // a second question would now end the session
    QCOMPARE(f.engine->sites.trust.load(), QString());
    QVERIFY(f.Login(host, QStringLiteral("user"), QStringLiteral("pass")));
    QCOMPARE(f.view.certificateQuestions.size(), 1);
    QVERIFY(f.conn.ControlEncrypted);
    QVERIFY_NO_MESSAGES(f);
}

void TestTls::plainFallback_data() {
    QTest::addColumn<bool>(
        "trustedBefore");                // an earlier session spoke TLS, its certificate trusted
    QTest::addColumn<Answer>("answer");  // to the question before a plain login
    QTest::newRow("trusted-server-refuses-tls-now") << true << Answer::Yes;
    QTest::newRow("new-server-user-goes-on") << false << Answer::Yes;
    QTest::newRow("new-server-user-declines") << false << Answer::No;
}

// A bare host whose server answers AUTH TLS with a refusal. When KESTO trusted a certificate of
// that host and port before, the login ends and says why: nothing goes out in plain. A server
// never seen is asked about before the user name and password go out, and a Yes is remembered
// for it (ftptrust.dat), a No is not.
void TestTls::plainFallback() {
    QFETCH(bool, trustedBefore);
    QFETCH(Answer, answer);
    const QJsonValue refusal = QStringLiteral("500 AUTH not understood.");
    auto server = StartScripted(
        {{"tls", QJsonObject{{"cert", server_.cert}, {"key", server_.key}}},
         {"commands", QJsonObject{{"AUTH", trustedBefore ? QJsonValue(QJsonArray{QJsonObject(),
                                                                                 refusal, refusal})
                                                         : refusal}}}});
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    const QString user = QStringLiteral("user");
    const QString password = QStringLiteral("pass");
    if (trustedBefore) {
        QVERIFY(f.Login(server->host(), user, password));
        QVERIFY(f.conn.ControlEncrypted);
        QCOMPARE(f.view.certificateQuestions.size(), 1);
        Run(f.engine->connection.login.Disconnect());
    }
    f.view.choiceAnswer = answer;
    const bool goesOn = !trustedBefore && answer == Answer::Yes;
    QCOMPARE(f.Login(server->host(), user, password), goesOn);
    // Nothing of the login crossed in plain unless the user chose so.
    QCOMPARE(server->received().contains("PASS pass"), goesOn);
    QCOMPARE(Verbs(*server).count(QStringLiteral("USER")), trustedBefore || goesOn ? 1 : 0);
    const QStringList trustFile =
        QString::fromUtf8(ReadAll(f.workDir.file(QStringLiteral("ftptrust.dat"))))
            .split(QLatin1Char('\n'));
    const QString plainLine = QStringLiteral("127.0.0.1:%1 plain").arg(server->port());
    if (trustedBefore) {
        QCOMPARE(f.view.choices, QStringList());
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().startsWith(
                     QStringLiteral("Can't Open Connection!\n127.0.0.1:%1 no longer offers an "
                                    "encrypted connection")
                         .arg(server->port())),
                 qPrintable(f.messages.first()));
        QVERIFY2(f.messages.first().endsWith(QStringLiteral("\n500 AUTH not understood.")),
                 qPrintable(f.messages.first()));
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QCOMPARE(f.view.security.state, ConnectionSecurity::None);
        QVERIFY(!trustFile.contains(plainLine));
        return;
    }
    QVERIFY_NO_MESSAGES(f);
    QCOMPARE(f.view.choices.size(), 1);
    QCOMPARE(f.view.choices.first(),
             QStringLiteral("This server offers no encryption: your password and files would "
                            "cross the network readable. Connect anyway?\n127.0.0.1:%1 answered "
                            "AUTH TLS with: 500 AUTH not understood.")
                 .arg(server->port()));
    QCOMPARE(f.view.offered.first(), (QList<Answer>{Answer::Yes, Answer::No}));
    QCOMPARE(trustFile.contains(plainLine), goesOn);
    QCOMPARE(f.view.security.state, goesOn ? ConnectionSecurity::Plain : ConnectionSecurity::None);
    if (!goesOn) {
        // The user's own choice: no message, no session.
        QCOMPARE(f.conn.ControlSocket, NoSocket);
    }

    // The next login of the same site: a Yes holds (also in the file, read afresh), a No asks
    // again.
    Run(f.engine->connection.login.Disconnect());
    QCOMPARE(f.engine->sites.trust.load(), QString());
    f.view.choiceAnswer = Answer::Yes;
    QVERIFY(f.Login(server->host(), user, password));
    QCOMPARE(f.view.choices.size(), goesOn ? 1 : 2);
    QCOMPARE(f.view.security.state, ConnectionSecurity::Plain);
}

void TestTls::changedCertificate_data() {
    QTest::addColumn<bool>("trustNew");
    QTest::newRow("refused") << false;
    QTest::newRow("trusted-anew") << true;
}

// A server whose certificate is not the one trusted for it before: the question window warns
// and shows both fingerprints; refused, the session ends before USER; trusted, the new one
// replaces the old.
void TestTls::changedCertificate() {
    QFETCH(bool, trustNew);
    auto first =
        StartScripted({{"tls", QJsonObject{{"cert", server_.cert}, {"key", server_.key}}}});
    QVERIFY(first);
    EngineFixture f;
    // The same host and port, remembered with the other certificate's fingerprint.
    QCOMPARE(f.engine->sites.trust.trust(QStringLiteral("127.0.0.1"), first->port(),
                                         CertificateDigest(other_.certificate())),
             QString());
    f.view.trustCertificate = trustNew;
    const bool loggedIn = f.Login(QStringLiteral("ftpes://") + first->host(),
                                  QStringLiteral("user"), QStringLiteral("pass"));
    QCOMPARE(loggedIn, trustNew);
    QCOMPARE(f.view.certificateQuestions.size(), 1);
    const CertificateQuestion& q = f.view.certificateQuestions.first();
    QCOMPARE(q.trustedBefore, FormatFingerprint(CertificateDigest(other_.certificate())));
    QCOMPARE(q.fingerprint, FormatFingerprint(CertificateDigest(server_.certificate())));
    QVERIFY(q.reasons.join(QLatin1Char(' '))
                .contains(QStringLiteral("not the certificate you trusted")));
    const QByteArray remembered =
        f.engine->sites.trust.fingerprint(QStringLiteral("127.0.0.1"), first->port()).value();
    if (trustNew) {
        QCOMPARE(remembered, CertificateDigest(server_.certificate()));
        QVERIFY(f.conn.ControlEncrypted);
    } else {
        QCOMPARE(remembered, CertificateDigest(other_.certificate()));
        QTRY_COMPARE_WITH_TIMEOUT(Verbs(*first), QStringList{"AUTH"}, kEventWaitMs);
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QCOMPARE(f.view.security.state, ConnectionSecurity::None);
    }
}

// Cancel in the question window, for ftps:// and ftpes://: the session ends and not a byte of
// the login (nor anything else) goes to the server after the handshake.
void TestTls::cancelSendsNothing() {
    for (const bool implicit : {false, true}) {
        QJsonObject tls{{"cert", server_.cert}, {"key", server_.key}};
        if (implicit) {
            tls.insert(QStringLiteral("implicit"), true);
        }
        auto server = StartScripted({{"tls", tls}});
        QVERIFY(server);
        EngineFixture f;
        f.view.trustCertificate = false;
        QVERIFY(!f.Login(
            (implicit ? QStringLiteral("ftps://") : QStringLiteral("ftpes://")) + server->host(),
            QStringLiteral("user"), QStringLiteral("pass")));
        QCOMPARE(f.view.certificateQuestions.size(), 1);
        QVERIFY_NO_MESSAGES(f);
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QVERIFY(server->waitForEvent(QStringLiteral("close")));
        QCOMPARE(Verbs(*server), implicit ? QStringList() : QStringList{"AUTH"});
        QVERIFY(f.engine->sites.trust.entries().isEmpty());
    }
}

void TestTls::dataConnectionWithAnotherCertificate_data() {
    QTest::addColumn<bool>("pyftpdlib");
    QTest::newRow("scripted") << false;
    QTest::newRow("pyftpdlib") << true;
}

// A data connection that shows another certificate than the control connection's is refused:
// nothing of it reaches the lists or the local folder, and the user is told why.
void TestTls::dataConnectionWithAnotherCertificate() {
    QFETCH(bool, pyftpdlib);
    QTemporaryDir root;
    QVERIFY(WriteFile(QDir(root.path()).filePath(QStringLiteral("a.txt")), "not for you\n"));
    std::unique_ptr<ServerProcess> server;
    if (pyftpdlib) {
        server = StartPyftpdlib(root.path(), QStringLiteral("user"), QStringLiteral("pass"),
                                TlsOf(server_, &other_));
    } else {
        server = StartScripted({{"tls", QJsonObject{{"cert", server_.cert},
                                                    {"key", server_.key},
                                                    {"data_cert", other_.cert},
                                                    {"data_key", other_.key}}},
                                {"files_dir", root.path()}});
    }
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    QVERIFY(f.Login(QStringLiteral("ftpes://") + server->host(), QStringLiteral("user"),
                    QStringLiteral("pass")));
    Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(f.view.listing.files.size(), 0);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains(QStringLiteral("another certificate")),
             qPrintable(f.messages.first()));
    // The question came once, for the control connection: the data connection's certificate is
    // never put to the user.
    QCOMPARE(f.view.certificateQuestions.size(), 1);

    f.messages.clear();
    f.view.listing.files = {{EntryFile, QStringLiteral("a.txt"), 12}};
    f.Transfer(DirectionDownload, {QStringLiteral("a.txt")});
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains(QStringLiteral("another certificate")),
             qPrintable(f.messages.first()));
    QVERIFY(!QFile::exists(f.workDir.file(QStringLiteral("a.txt"))));
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
}

// With TLS in force the password never crosses the wire readable: the scripted server's record
// of the raw bytes holds the AUTH command and the encrypted stream, while the commands it read
// inside TLS hold PASS with the password.
void TestTls::passwordNeverOnTheWire() {
    const QString password = QStringLiteral("Wire-Secret-7731");
    auto server = StartScripted({{"tls", QJsonObject{{"cert", server_.cert}, {"key", server_.key}}},
                                 {"password", password}});
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    QVERIFY(f.Login(QStringLiteral("ftpes://") + server->host(), QStringLiteral("user"), password));
    QVERIFY(Run(f.engine->connection.control.Exchange(QStringLiteral("NOOP"), {200})) ==
            WaitResult::Done);
    QVERIFY(Commands(*server).contains(QStringLiteral("PASS ") + password));
    const QByteArray wire = server->received();
    QVERIFY(wire.startsWith("AUTH TLS\r\n"));
    QVERIFY(!wire.contains(password.toUtf8()));
    QVERIFY(!wire.contains("PASS"));
    QVERIFY(!wire.contains("USER"));
    QVERIFY(!ReadAll(f.workDir.file(f.session.LogFileName)).contains(password.toUtf8()));
}

void TestTls::loginLogged_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << false << QStringLiteral("Log-Secret-4411");
    QTest::newRow("tls") << true << QStringLiteral("Log-Secret-4412");
    QTest::newRow("special-characters")
        << false << QString::fromUtf8("s\u00e4 %s \\ \"q\" *x* \u20ac-9");
}

// The connection log holds the commands sent as well as the replies, each on its line where it
// happened, and the password never: PASS shows asterisks, plain or inside TLS, whatever the
// password holds.
void TestTls::loginLogged() {
    QFETCH(bool, tls);
    QFETCH(QString, password);
    QJsonObject scenario{{"password", password}};
    if (tls) {
        scenario.insert("tls", QJsonObject{{"cert", server_.cert}, {"key", server_.key}});
    }
    auto server = StartScripted(scenario);
    QVERIFY(server);
    EngineFixture f;
    f.view.trustCertificate = true;
    const QString scheme = tls ? QStringLiteral("ftpes://") : QStringLiteral("ftp://");
    QVERIFY(f.Login(scheme + server->host(), QStringLiteral("user"), password));
    QVERIFY(Commands(*server).contains(QStringLiteral("PASS ") + password));
    const QByteArray log = ReadAll(f.workDir.file(f.session.LogFileName));
    QVERIFY2(!log.contains(password.toUtf8()), log.constData());
    const QByteArrayList lines = log.split('\n');
    auto at = [&lines](const QByteArray& start) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(start)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    QVERIFY2(lines.contains("USER user\r"), log.constData());
    QVERIFY2(lines.contains("PASS ****\r"), log.constData());
    // Each command stands after the reply before it and before its own answer.
    QVERIFY2(at("220 ") < at("USER user") && at("USER user") < at("331 ") &&
                 at("331 ") < at("PASS ****") && at("PASS ****") < at("230 "),
             log.constData());
    QCOMPARE(at("AUTH TLS") >= 0, tls);
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
