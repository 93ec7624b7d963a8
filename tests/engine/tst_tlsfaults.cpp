// The TLS rows of the fault matrix: a scripted TLS server that fails the encryption in every way
// we know, on the control connection (the handshake refused with an alert, reset, left
// unanswered; a 234 followed by plain text, in the same packet or instead of the handshake;
// PBSZ or PROT refused) and on the data connection (a handshake never started, data sent in
// plain, a data connection closed before any handshake on an empty file, listing or text, with a
// clean 226 after it). Every row is checked the same way: one message that says what went wrong,
// nothing of the login after a failed handshake, no data socket left over, nothing written
// locally, nothing shown, and a session that either ended cleanly or still answers.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "rules/LocalName.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TlsCertificates.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// Short waits keep the silent rows quick.
constexpr int kWaitMs = 1500;

// The empty ones act on a 0-byte file (or folder listing): nothing at all arrives, so only the
// data connection's TLS can tell a good transfer from a bad one.
enum class Op { Login, Listing, Download, Upload, DownloadEmpty, ReadEmpty, FolderWalkEmpty };

const QString kFile = QStringLiteral("f.bin");
const QByteArray kFileBytes(5000, 'f');
const QString kEmpty = QStringLiteral("empty.txt");
const QString kFolder = QStringLiteral("sub");

QStringList Verbs(const ServerProcess& server) {
    QStringList out;
    for (const QByteArray& c : server.commands()) {
        out << QString::fromUtf8(c).section(QLatin1Char(' '), 0, 0);
    }
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Op)

class TestTlsFaults : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void faults_data();
    void faults();

  private:
    QTemporaryDir certs_;
    TestCertificate cert_;
};

void TestTlsFaults::initTestCase() {
    cert_ = MakeCertificate(certs_.path(), QStringLiteral("server"), CertificateKind::SelfSigned);
    QVERIFY2(cert_.ok(), qPrintable(cert_.error));
}

void TestTlsFaults::faults_data() {
    QTest::addColumn<Op>("op");
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<QString>("message");  // a part of the one message
    QTest::addColumn<bool>("sessionLives");

    const QString cantSetUp = QStringLiteral("could not be set up");
    QTest::newRow("handshake-refused")
        << Op::Login << QJsonObject{{"AUTH", QJsonObject{{"handshake", "alert"}}}} << cantSetUp
        << false;
    QTest::newRow("handshake-reset")
        << Op::Login << QJsonObject{{"AUTH", QJsonObject{{"handshake", "reset"}}}} << cantSetUp
        << false;
    QTest::newRow("handshake-unanswered")
        << Op::Login << QJsonObject{{"AUTH", QJsonObject{{"handshake", "silent"}}}}
        << QStringLiteral("the server stopped answering") << false;
    QTest::newRow("234-then-plain-text")
        << Op::Login
        << QJsonObject{{"AUTH", QJsonObject{{"reply", "234 Proceed."}, {"handshake", "plain"}}}}
        << cantSetUp << false;
    QTest::newRow("234-with-plain-text-behind")
        << Op::Login
        << QJsonObject{{"AUTH",
                        QJsonObject{{"chunks", QJsonArray{"234 Proceed.\r\n230 Logged in.\r\n"}},
                                    {"handshake", "plain"}}}}
        << QStringLiteral("plain text after agreeing") << false;
    QTest::newRow("pbsz-refused") << Op::Login << QJsonObject{{"PBSZ", "500 PBSZ not understood."}}
                                  << QStringLiteral("PBSZ 0") << false;
    QTest::newRow("prot-refused") << Op::Login << QJsonObject{{"PROT", "534 PROT P not supported."}}
                                  << QStringLiteral("PROT P") << false;

    // A data connection that never starts its handshake, and one that sends in plain.
    const QJsonObject silent{{"data_tls", "silent"}, {"final", QJsonValue::Null}};
    const QJsonObject plain{{"data_tls", "plain"}};
    const QString never = QStringLiteral("the data connection was never encrypted");
    // Data in plain breaks the handshake, or (when the server's close comes first) leaves the
    // connection never encrypted: either way its TLS failed.
    const QString notEncrypted = QStringLiteral("failed: the data connection");
    QTest::newRow("listing-never-encrypted")
        << Op::Listing << QJsonObject{{"LIST", silent}} << never << true;
    QTest::newRow("listing-in-plain")
        << Op::Listing << QJsonObject{{"LIST", plain}} << notEncrypted << true;
    QTest::newRow("download-never-encrypted")
        << Op::Download << QJsonObject{{"RETR", silent}} << never << true;
    QTest::newRow("download-in-plain")
        << Op::Download << QJsonObject{{"RETR", plain}} << notEncrypted << true;
    QTest::newRow("upload-never-encrypted")
        << Op::Upload << QJsonObject{{"STOR", silent}} << never << true;
    // Nothing to send: the server closes the data connection before any handshake and says 226.
    const QJsonObject closedAtOnce{{"data_tls", "plain"}, {"payload", ""}};
    QTest::newRow("empty-download-closed-before-handshake")
        << Op::DownloadEmpty << QJsonObject{{"RETR", closedAtOnce}} << notEncrypted << true;
    QTest::newRow("empty-read-closed-before-handshake")
        << Op::ReadEmpty << QJsonObject{{"RETR", closedAtOnce}} << notEncrypted << true;
    QTest::newRow("empty-folder-listing-closed-before-handshake")
        << Op::FolderWalkEmpty << QJsonObject{{"LIST", closedAtOnce}} << notEncrypted << true;
}

void TestTlsFaults::faults() {
    QFETCH(Op, op);
    QFETCH(QJsonObject, commands);
    QFETCH(QString, message);
    QFETCH(bool, sessionLives);

    auto server = StartScripted({{"tls", QJsonObject{{"cert", cert_.cert}, {"key", cert_.key}}},
                                 {"files", QJsonObject{{kFile, QString::fromLatin1(kFileBytes)},
                                                       {kEmpty, QString()},
                                                       {kFolder + QStringLiteral("/x"), "x"}}},
                                 {"commands", commands}});
    QVERIFY(server);
    EngineFixture f(kWaitMs);
    f.view.trustCertificate = true;
    const bool loggedIn = f.Login(QStringLiteral("ftpes://") + server->host(),
                                  QStringLiteral("user"), QStringLiteral("pass"));
    QCOMPARE(loggedIn, op != Op::Login);
    if (op == Op::Login) {
        // Not a word of the login after a failed encryption.
        QVERIFY(!Verbs(*server).contains(QStringLiteral("USER")));
        QVERIFY(!server->received().contains("USER"));
    }
    // The user's files and folders beside KESTO's own (the local folder is the working one).
    const QDir local(f.localPath);
    auto users = [&] {
        QStringList out = local.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& own : WorkFileNames()) {
            out.removeAll(own);
        }
        return out;
    };
    const QStringList before = users();
    switch (op) {
        case Op::Login:
            break;
        case Op::Listing:
            Run(f.engine->connection.remote.ChangeRemoteDirectory(QString()));
            QCOMPARE(f.view.listing.files.size(), 0);
            break;
        case Op::Download:
            f.view.listing.files = {{EntryFile, kFile, kFileBytes.size()}};
            f.Transfer(DirectionDownload, {kFile});
            break;
        case Op::DownloadEmpty:
            f.view.listing.files = {{EntryFile, kEmpty, 0}};
            f.Transfer(DirectionDownload, {kEmpty});
            break;
        case Op::ReadEmpty:
            f.view.listing.files = {{EntryFile, kEmpty, 0}};
            f.ReadFile(kEmpty);
            break;
        case Op::FolderWalkEmpty:
            Run(f.engine->folders.DownloadFolder({EntryDirectory, kFolder, 0}, f.localPath));
            break;
        case Op::Upload: {
            QFile up(f.workDir.file(QStringLiteral("up.bin")));
            QVERIFY(up.open(QIODevice::WriteOnly));
            up.write(kFileBytes);
            up.close();
            f.Transfer(DirectionUpload, {QStringLiteral("up.bin")});
            break;
        }
    }
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains(message), qPrintable(f.messages.first()));
    if (op != Op::Upload) {
        QCOMPARE(users(), before);
    }
    QCOMPARE(f.viewed, QStringList());
    QVERIFY(!f.conn.OperationRunning);
    if (sessionLives) {
        QVERIFY(f.conn.ControlEncrypted);
        QCOMPARE(f.engine->net.OpenSocketCount(), 1);
        QVERIFY(Run(f.engine->connection.control.Exchange(QStringLiteral("NOOP"), {200})) ==
                WaitResult::Done);
    } else {
        QVERIFY2(f.messages.first().startsWith(QStringLiteral("Can't Open Connection!\n")),
                 qPrintable(f.messages.first()));
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QCOMPARE(f.engine->net.OpenSocketCount(), 0);
        QCOMPARE(f.StatusText(), QStringLiteral("Idle"));
        QCOMPARE(f.view.security.state, ConnectionSecurity::None);
    }
}

QTEST_GUILESS_MAIN(TestTlsFaults)
#include "tst_tlsfaults.moc"
