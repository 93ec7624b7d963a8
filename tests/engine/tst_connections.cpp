// Connections as objects: the session's connection and a second one beside it, each to a real
// server of its own (pyftpdlib and vsftpd, plain and TLS), each running its own operation while
// the other runs. A listing on one while a download moves on the other, both to their end, every
// byte in place; a question on one answered only after the other has done its work; and a cancel
// on one that leaves the other moving.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ftp/FtpConnection.h"
#include "rules/ListingOrder.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TlsCertificates.h"

using namespace kesto;
using kesto::test::CertificateKind;
using kesto::test::EngineFixture;
using kesto::test::kEventWaitMs;
using kesto::test::RecordingView;
using kesto::test::Run;
using kesto::test::ServerProcess;
using kesto::test::ServerTls;
using kesto::test::Sha256;
using kesto::test::TestCertificate;

namespace {

const QString kBig = QStringLiteral("big.bin");
const QString kSmall = QStringLiteral("small.bin");
const QString kFolder = QStringLiteral("many");
// Large enough that the listing beside it ends while the download still moves.
constexpr int kBigMiB = 256;
constexpr int kListed = 300;

// One real server on a folder of its own: a big file, a small one, and a folder of many files.
struct Served {
    Served(const QString& kind, const TestCertificate* cert) {
        const QDir dir(root.path());
        QRandomGenerator random(20270103);
        QByteArray block(1 << 20, Qt::Uninitialized);
        QFile big(dir.filePath(kBig));
        if (!big.open(QIODevice::WriteOnly)) {
            return;
        }
        for (int i = 0; i < kBigMiB; ++i) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            big.write(block);
        }
        big.close();
        QFile small(dir.filePath(kSmall));
        if (!small.open(QIODevice::WriteOnly) || small.write(QByteArray(5000, 's')) != 5000) {
            return;
        }
        small.close();
        if (!dir.mkdir(kFolder)) {
            return;
        }
        for (int i = 0; i < kListed; ++i) {
            QFile f(
                dir.filePath(kFolder + QStringLiteral("/file %1.txt").arg(i, 3, 10, QChar(u'0'))));
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(i)) <= 0) {
                return;
            }
        }
        ServerTls tls;
        if (cert != nullptr) {
            tls.cert = cert->cert;
            tls.key = cert->key;
        }
        if (kind == QLatin1String("vsftpd")) {
            user = QStringLiteral("anonymous");
            password = QStringLiteral("guest@example.org");
            server = kesto::test::StartVsftpd(root.path(), tls);
        } else {
            user = QStringLiteral("maria");
            password = QStringLiteral("Secret-0f-Maria");
            server = kesto::test::StartPyftpdlib(root.path(), user, password, tls);
        }
        if (server) {
            host = (cert != nullptr ? QStringLiteral("ftpes://") : QStringLiteral("ftp://")) +
                   server->host();
        }
    }
    QString path(const QString& name) const { return QDir(root.path()).filePath(name); }

    QTemporaryDir root;
    std::unique_ptr<ServerProcess> server;
    QString user;
    QString password;
    QString host;
};

// The program's engine with its session connection, and a second connection beside it that
// reports to a view of its own and keeps work files of its own.
struct TwoConnections {
    TwoConnections()
        : second(f.engine->OpenConnection(
              secondView, {QStringLiteral("FTPCOMM2.TMP"), QStringLiteral("FTPDATA2.TMP"),
                           QStringLiteral("[2] ")})) {
        second->state.WaitTimeoutMs = f.conn.WaitTimeoutMs;
        QVERIFY(QDir(f.localPath).mkdir(QStringLiteral("second")));
        secondPath = QDir(f.localPath).filePath(QStringLiteral("second"));
    }
    ~TwoConnections() { second.reset(); }

    // Logs the connection in to the server and lists its home folder; true when both went.
    bool open(FtpConnection& c, const Served& s) {
        c.state.SiteHost = s.host;
        c.state.SiteUser = s.user;
        c.state.SitePassword = s.password;
        if (!Run(c.login.ConnectAndLogin())) {
            return false;
        }
        Run(c.remote.ChangeRemoteDirectory(QString()));
        return c.state.SessionOpen;
    }
    // The entry of this name as the connection's last listing showed it.
    static ListingEntry file(const FtpConnection& c, const QString& name) {
        for (const ListingEntry& e : c.remote.Listing().files) {
            if (e.name == name) {
                return e;
            }
        }
        return {};
    }
    // Until the connection's download has data moving.
    static bool receiving(const FtpConnection& c) {
        return QTest::qWaitFor(
            [&c] { return c.state.DataState == DataReceiving && c.data.Received() > 0; },
            kEventWaitMs);
    }

    EngineFixture f{10000};
    RecordingView secondView;
    std::unique_ptr<FtpConnection> second;
    QString secondPath;
};

QStringList Names(const QVector<ListingEntry>& entries) {
    QStringList out;
    for (const ListingEntry& e : entries) {
        out << e.name;
    }
    return out;
}

QStringList ListedFolder() {
    QStringList out;
    for (int i = 0; i < kListed; ++i) {
        out << QStringLiteral("file %1.txt").arg(i, 3, 10, QChar(u'0'));
    }
    return out;
}

}  // namespace

class TestConnections : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void listingWhileADownloadMoves_data();
    void listingWhileADownloadMoves();
    void questionAnsweredLate_data();
    void questionAnsweredLate();
    void cancelLeavesTheOther();

  private:
    QTemporaryDir certs_;
    TestCertificate cert_;
};

void TestConnections::initTestCase() {
    QVERIFY(certs_.isValid());
    cert_ = kesto::test::MakeCertificate(certs_.path(), QStringLiteral("server"),
                                         CertificateKind::AuthoritySigned);
    QVERIFY2(cert_.ok(), qPrintable(cert_.error));
}

void TestConnections::listingWhileADownloadMoves_data() {
    QTest::addColumn<QString>("downloadFrom");
    QTest::addColumn<QString>("listFrom");
    QTest::addColumn<bool>("tls");
    QTest::newRow("download pyftpdlib, list vsftpd") << "pyftpdlib"
                                                     << "vsftpd" << false;
    QTest::newRow("download vsftpd, list pyftpdlib") << "vsftpd"
                                                     << "pyftpdlib" << false;
    QTest::newRow("download pyftpdlib, list vsftpd, TLS") << "pyftpdlib"
                                                          << "vsftpd" << true;
    QTest::newRow("download vsftpd, list pyftpdlib, TLS") << "vsftpd"
                                                          << "pyftpdlib" << true;
}

// While the session's connection downloads a big file, the second lists a folder of many files:
// the listing ends while the download still moves, and then the download ends too, every byte
// in place.
void TestConnections::listingWhileADownloadMoves() {
    QFETCH(QString, downloadFrom);
    QFETCH(QString, listFrom);
    QFETCH(bool, tls);
    const Served a(downloadFrom, tls ? &cert_ : nullptr);
    const Served b(listFrom, tls ? &cert_ : nullptr);
    QVERIFY(a.server && b.server);
    TwoConnections t;
    t.f.engine->net.SetExtraCaCertificates(cert_.authority());
    FtpConnection& first = t.f.engine->connection;
    QVERIFY(t.open(first, a));
    QVERIFY(t.open(*t.second, b));
    QCOMPARE(first.state.ControlEncrypted, tls);
    QCOMPARE(t.second->state.ControlEncrypted, tls);

    const ListingEntry big = TwoConnections::file(first, kBig);
    QCOMPARE(big.size, qint64(kBigMiB) << 20);
    QCOMPARE(t.secondView.messages, QStringList());
    QCoro::Task<bool> download = first.download.DownloadFile(big, t.f.localPath);
    QVERIFY(TwoConnections::receiving(first));

    Run(t.second->remote.ChangeRemoteDirectory(kFolder));
    // The listing has ended with the download under way.
    const qint64 receivedWhenListed = first.data.Received();
    const bool movingWhenListed = first.state.DataState == DataReceiving;
    QCOMPARE(Names(t.secondView.listing.files), ListedFolder());
    QVERIFY2(t.secondView.CurrentDirectoryBox.endsWith(kFolder),
             qPrintable(t.secondView.CurrentDirectoryBox));
    QCOMPARE(t.secondView.messages, QStringList());

    QVERIFY(Run(std::move(download)));
    QVERIFY2(movingWhenListed && receivedWhenListed < big.size,
             qPrintable(
                 QStringLiteral("%1 of %2 bytes had come").arg(receivedWhenListed).arg(big.size)));
    QCOMPARE(t.f.messages, QStringList());
    QCOMPARE(Sha256(QDir(t.f.localPath).filePath(kBig)), Sha256(a.path(kBig)));
    // Each connection kept its own files and its own view.
    QCOMPARE(t.f.view.listing.files.size(), 2);
    QVERIFY(t.f.view.CurrentDirectoryBox != t.secondView.CurrentDirectoryBox);
    QVERIFY(QFile::exists(QStringLiteral("FTPCOMM2.TMP")));
}

void TestConnections::questionAnsweredLate_data() {
    QTest::addColumn<QString>("asking");
    QTest::addColumn<QString>("working");
    QTest::newRow("pyftpdlib asks, vsftpd works") << "pyftpdlib"
                                                  << "vsftpd";
    QTest::newRow("vsftpd asks, pyftpdlib works") << "vsftpd"
                                                  << "pyftpdlib";
}

// The session's connection asks whether to replace a local file and gets no answer for a while;
// meanwhile the second connection lists and downloads, to its end. Answered then, the first goes
// on where it stood.
void TestConnections::questionAnsweredLate() {
    QFETCH(QString, asking);
    QFETCH(QString, working);
    const Served a(asking, nullptr);
    const Served b(working, nullptr);
    QVERIFY(a.server && b.server);
    TwoConnections t;
    FtpConnection& first = t.f.engine->connection;
    QVERIFY(t.open(first, a));
    QVERIFY(t.open(*t.second, b));
    const QString target = QDir(t.f.localPath).filePath(kSmall);
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    t.f.view.holdQuestions = true;
    QCoro::Task<bool> asked =
        first.download.DownloadFile(TwoConnections::file(first, kSmall), t.f.localPath);
    QCOMPARE(t.f.questions.size(), 1);
    QVERIFY2(t.f.questions.first().startsWith(kSmall + QStringLiteral(" already exists")),
             qPrintable(t.f.questions.first()));

    Run(t.second->remote.ChangeRemoteDirectory(kFolder));
    QCOMPARE(Names(t.secondView.listing.files), ListedFolder());
    Run(t.second->remote.ChangeRemoteDirectory(QStringLiteral("..")));
    QVERIFY(
        Run(t.second->download.DownloadFile(TwoConnections::file(*t.second, kBig), t.secondPath)));
    QCOMPARE(Sha256(QDir(t.secondPath).filePath(kBig)), Sha256(b.path(kBig)));
    QCOMPARE(t.secondView.messages, QStringList());
    // The first still waits for its answer, and has sent nothing for the file yet.
    QVERIFY(!asked.isReady());
    QVERIFY(!a.server->commands().contains("RETR " + kSmall.toUtf8()));
    QCOMPARE(QFile(target).size(), qint64(11));

    QCOMPARE(t.f.view.heldExisting.size(), 1);
    t.f.view.heldExisting.takeFirst()({ExistingAction::Overwrite, QString(), false});
    QVERIFY(Run(std::move(asked)));
    QCOMPARE(t.f.messages, QStringList());
    QCOMPARE(Sha256(target), Sha256(a.path(kSmall)));
}

// Both connections download a big file; Cancel on the session's stops its download alone, and the
// second's arrives whole.
void TestConnections::cancelLeavesTheOther() {
    const Served a(QStringLiteral("pyftpdlib"), nullptr);
    const Served b(QStringLiteral("vsftpd"), nullptr);
    QVERIFY(a.server && b.server);
    TwoConnections t;
    FtpConnection& first = t.f.engine->connection;
    QVERIFY(t.open(first, a));
    QVERIFY(t.open(*t.second, b));

    QCoro::Task<> cancelled = t.f.engine->batch.Transfer(
        DirectionDownload, {TwoConnections::file(first, kBig)}, {}, t.f.localPath);
    QVERIFY(TwoConnections::receiving(first));
    QCoro::Task<bool> whole =
        t.second->download.DownloadFile(TwoConnections::file(*t.second, kBig), t.secondPath);
    QVERIFY(TwoConnections::receiving(*t.second));
    t.f.engine->Cancel();
    QVERIFY(!t.second->state.CancelRequested);

    Run(std::move(cancelled));
    QCOMPARE(t.f.StatusText(), QStringLiteral("Cancelled"));
    QVERIFY(!QFile::exists(QDir(t.f.localPath).filePath(kBig)));
    QVERIFY(!t.second->state.CancelRequested);
    QVERIFY(Run(std::move(whole)));
    QCOMPARE(t.secondView.messages, QStringList());
    QVERIFY(!t.secondView.statusTrail.contains(QStringLiteral("Cancelled")));
    QCOMPARE(Sha256(QDir(t.secondPath).filePath(kBig)), Sha256(b.path(kBig)));
    // The first's session goes on.
    QVERIFY(first.state.SessionOpen);
    QCOMPARE(Run(first.control.Exchange(QString("NOOP"), {200})), WaitResult::Done);
}

QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
