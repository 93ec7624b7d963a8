// Cancel and resume against the scripted server, pyftpdlib and vsftpd: a cancelled 64 MiB
// download stops at once and leaves no file under its name, only a partial file of its first
// bytes, and the next listing works; the next TRANSFER asks and fetches only the rest (REST), and
// the file is byte-identical. The checks before a resume (SIZE, MDTM, REST refused, the user's
// answer) each decide as they should. A cancelled upload says what the server holds; resumed
// (REST with STOR, or APPE where REST is refused) it ends with the right size. On pyftpdlib and
// vsftpd over TLS the same holds with encrypted data connections, which the cancel closes on our
// side.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TlsCertificates.h"
#include "transfer/PartialFile.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QString kBig = QStringLiteral("big.bin");  // 64 MiB
const QString kSmall = QStringLiteral("small.bin");
// Far longer than any test: no check here may pass because a wait ran out.
constexpr int kPatientMs = 120000;

// Whether the first file's bytes begin the second one.
bool IsPrefixOf(const QString& part, const QString& whole) {
    QFile a(part);
    QFile b(whole);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() > b.size()) {
        return false;
    }
    while (!a.atEnd()) {
        const QByteArray x = a.read(1 << 20);
        if (x != b.read(x.size())) {
            return false;
        }
    }
    return true;
}

QByteArray Pattern(qint64 n, int seed) {
    QByteArray data(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) {
        data[i] = char((i * 131 + i / 251 + seed) & 0xff);
    }
    return data;
}

QStringList Verbs(const ServerProcess& server) {
    QStringList out;
    for (const QByteArray& c : server.commands()) {
        out << QString::fromUtf8(c);
    }
    return out;
}

// A fixture whose local folder is a folder of its own, apart from the work files.
struct ResumeFixture : EngineFixture {
    ResumeFixture() : EngineFixture(kPatientMs) {
        QDir(workDir.path()).mkdir(QStringLiteral("local"));
        localPath = workDir.file(QStringLiteral("local"));
    }
    QString local(const QString& name) const { return QDir(localPath).filePath(name); }
    QString partial(const QString& name) const { return PartialFilePath(localPath, name); }
    // The user's Cancel, once data has moved in the transfer that runs.
    void cancelOnceDataMoves(qint64 atLeast = 1) {
        QObject::connect(&canceller, &QTimer::timeout, [this, atLeast] {
            const std::uint16_t state = session.DataState;
            const bool moving = (state == DataReceiving && engine->data.Received() >= atLeast) ||
                                ((state == UploadSending || state == UploadLastBlock) &&
                                 engine->progress.Figures().bytesDone >= atLeast);
            if (moving && session.CancelScopes > 0) {
                canceller.stop();
                sinceCancel.start();
                engine->Cancel();
            }
        });
        canceller.start(0);
    }
    QTimer canceller;
    QElapsedTimer sinceCancel;
};

struct Served {
    std::unique_ptr<ServerProcess> server;
    QString host;  // the host text a site would hold: ftpes:// for a TLS server
    std::unique_ptr<QTemporaryDir> certificates;
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    QString uploads;        // where the server stores uploads
    bool incoming = false;  // vsftpd: uploads go to "incoming"
};

// The servers every cancel and resume runs against, plain and over TLS.
void ServerKinds() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("scripted") << QStringLiteral("scripted");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
    QTest::newRow("pyftpdlib over TLS") << QStringLiteral("pyftpdlib over TLS");
    QTest::newRow("vsftpd over TLS") << QStringLiteral("vsftpd over TLS");
}

}  // namespace

class TestResume : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cancelThenResumeDownload_data();
    void cancelThenResumeDownload();
    void checksBeforeResume_data();
    void checksBeforeResume();
    void partialHoldsEveryByte_data();
    void partialHoldsEveryByte();
    void cancelThenResumeUpload_data();
    void cancelThenResumeUpload();
    void uploadResumedByAppend();
    void cancelBetweenOperationsDoesNothing();
    void partialFileNames_data();
    void partialFileNames();

  private:
    Served serve(const QString& kind, const QString& root, const QString& uploads = {});
    QTemporaryDir big_;
    QString bigPath_;
};

void TestResume::initTestCase() {
    QVERIFY(big_.isValid());
    bigPath_ = big_.filePath(kBig);
    QFile f(bigPath_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QRandomGenerator random(20261225);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 64; ++i) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        QCOMPARE(f.write(block), block.size());
    }
}

Served TestResume::serve(const QString& kind, const QString& root, const QString& uploads) {
    Served s;
    ServerTls tls;
    if (kind.endsWith(QLatin1String(" over TLS"))) {
        s.certificates = std::make_unique<QTemporaryDir>();
        const TestCertificate cert = MakeCertificate(
            s.certificates->path(), QStringLiteral("server"), CertificateKind::SelfSigned);
        if (!cert.ok()) {
            qWarning("%s", qPrintable(cert.error));
            return s;
        }
        tls.cert = cert.cert;
        tls.key = cert.key;
    }
    if (kind == QLatin1String("scripted")) {
        QJsonObject scenario{{"files_dir", root}};
        if (!uploads.isEmpty()) {
            scenario.insert("upload_dir", uploads);
        }
        s.server = StartScripted(scenario);
        s.uploads = s.server ? s.server->uploadDir() : QString();
    } else if (kind.startsWith(QLatin1String("pyftpdlib"))) {
        s.server = StartPyftpdlib(root, s.user, s.password, tls);
        s.uploads = root;
    } else {
        s.server = StartVsftpd(root, tls);
        s.user = QStringLiteral("anonymous");
        s.uploads = QDir(root).filePath(QStringLiteral("incoming"));
        s.incoming = true;
    }
    if (s.server) {
        s.host = tls.cert.isEmpty() ? s.server->host()
                                    : QStringLiteral("ftpes://127.0.0.1:%1").arg(s.server->port());
    }
    return s;
}

void TestResume::cancelThenResumeDownload_data() {
    ServerKinds();
}

void TestResume::cancelThenResumeDownload() {
    QFETCH(QString, kind);
    Served served = serve(kind, big_.path());
    QVERIFY(served.server);
    ResumeFixture fx;
    fx.view.trustCertificate = true;  // the certificate made for the run
    QVERIFY(fx.Login(served.host, served.user, served.password));
    QCOMPARE(fx.session.DataProtected, served.certificates != nullptr);
    fx.engine->remote.ChangeRemoteDirectory(QString());
    const qint64 size = QFileInfo(bigPath_).size();
    QVERIFY(fx.view.RemoteFile(kBig).size == size);

    fx.cancelOnceDataMoves();
    fx.Transfer(DirectionDownload, {kBig});
    const qint64 stoppedMs = fx.sinceCancel.elapsed();
    qInfo("%s: the download ended %lld ms after Cancel", qPrintable(kind), stoppedMs);
    QVERIFY2(!fx.canceller.isActive(), "no data moved");
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.StatusText(), QStringLiteral("Cancelled"));
    QVERIFY(!fx.view.cancelEnabled);
    QVERIFY(!fx.session.OperationRunning);
    // Nothing under the file's name; the first bytes wait hidden beside it.
    QVERIFY(!QFileInfo::exists(fx.local(kBig)));
    QVERIFY(!QFileInfo::exists(fx.session.DataFileName));
    const qint64 have = QFileInfo(fx.partial(kBig)).size();
    QVERIFY2(have > 0 && have < size, qPrintable(QString::number(have)));
    QVERIFY(IsPrefixOf(fx.partial(kBig), bigPath_));
    QCOMPARE(fx.session.DataSocket, NoSocket);
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);

    // The session is in step: the next listing works.
    fx.engine->remote.Refresh();
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
    QVERIFY(fx.view.RemoteFile(kBig).size == size);

    // The next TRANSFER asks, and fetches only the rest.
    fx.answerYes = true;
    fx.Transfer(DirectionDownload, {kBig});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.questions.size(), 1);
    QVERIFY2(fx.questions.first().startsWith(QStringLiteral("A download of big.bin stopped after")),
             qPrintable(fx.questions.first()));
    QCOMPARE(Sha256(fx.local(kBig)), Sha256(bigPath_));
    QVERIFY(!QFileInfo::exists(fx.partial(kBig)));
    QVERIFY(!QFileInfo::exists(PartialNotePath(fx.partial(kBig))));
    // The client received the rest, no more.
    QCOMPARE(fx.view.figures.bytesDone, size - have);
    if (kind == QLatin1String("scripted")) {
        QVERIFY(Verbs(*served.server).contains(QStringLiteral("REST %1").arg(have)));
        const QJsonObject sent = served.server->events(QStringLiteral("data-sent")).last();
        QCOMPARE(qint64(sent.value("offset").toDouble()), have);
        QCOMPARE(qint64(sent.value("bytes").toDouble()), size - have);
    }
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
}

void TestResume::checksBeforeResume_data() {
    QTest::addColumn<QJsonObject>("commands");  // each verb's sequence after the cut RETR
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("resumed");

    const QJsonValue builtIn = QJsonObject{};
    QTest::newRow("unchanged: asked, resumed") << QJsonObject{} << true << true << true;
    QTest::newRow("the user declines: whole file again") << QJsonObject{} << false << true << false;
    QTest::newRow("no REST: whole file again")
        << QJsonObject{{"REST", "502 REST not implemented."}} << true << true << false;
    QTest::newRow("size changed: not asked")
        << QJsonObject{{"SIZE", "213 5000"}} << true << false << false;
    QTest::newRow("SIZE refused: not asked")
        << QJsonObject{{"SIZE", "500 SIZE not understood."}} << true << false << false;
    // The first MDTM is the one asked after the cut, the second the one before the resume.
    QTest::newRow("time changed: not asked")
        << QJsonObject{{"MDTM", QJsonArray{builtIn, "213 20250607080910"}}} << true << false
        << false;
    QTest::newRow("time unknown to the server: size decides")
        << QJsonObject{{"MDTM", "502 MDTM not implemented."}} << true << true << true;
}

void TestResume::checksBeforeResume() {
    QFETCH(QJsonObject, commands);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, resumed);
    const QByteArray content = Pattern(300000, 5);
    const qint64 cut = 120000;
    QJsonObject all = commands;
    all.insert("RETR",
               QJsonArray{QJsonObject{{"cut_after", cut}, {"final", "426 Transfer aborted."}}});
    auto server =
        StartScripted({{"files", QJsonObject{{kSmall, Base64(content)}}}, {"commands", all}});
    QVERIFY(server);
    ResumeFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    fx.engine->remote.ChangeRemoteDirectory(QString());

    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages,
             QStringList{QStringLiteral("Transfer of small.bin failed: 426 Transfer aborted.")});
    QCOMPARE(ReadAll(fx.partial(kSmall)), content.left(cut));

    fx.messages.clear();
    fx.answerYes = answer;
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.questions.size(), asked ? 1 : 0);
    QCOMPARE(ReadAll(fx.local(kSmall)), content);
    QVERIFY(!QFileInfo::exists(fx.partial(kSmall)));
    QVERIFY(!QFileInfo::exists(PartialNotePath(fx.partial(kSmall))));
    const QJsonObject sent = server->events(QStringLiteral("data-sent")).last();
    QCOMPARE(qint64(sent.value("offset").toDouble()), resumed ? cut : 0);
    QCOMPARE(qint64(sent.value("bytes").toDouble()), content.size() - (resumed ? cut : 0));
    // A REST is only sent when the user said Yes.
    QCOMPARE(Verbs(*server).contains(QStringLiteral("REST %1").arg(cut)), asked && answer);
}

// The refusal and the data's end come in either order: whatever came before the refusal is in
// the partial file, so the resume asks for the rest only.
void TestResume::partialHoldsEveryByte_data() {
    QTest::addColumn<QJsonObject>("retr");  // the cut RETR; its data is the file's first bytes
    QTest::addColumn<bool>("patient");      // the data may stay silent as long as the waits
    const QString aborted = QStringLiteral("426 Transfer aborted.");
    QTest::newRow("the data's end, then 426")
        << QJsonObject{{"cut_after", 120000}, {"final", aborted}} << true;
    // The server's pause only makes sure the refusal is read first.
    QTest::newRow("426, then the data and its end") << QJsonObject{{"final_first", true},
                                                                   {"data_delay", 300},
                                                                   {"cut_after", 120000},
                                                                   {"final", aborted}}
                                                    << true;
    // A server that never closes: the transfer is settled once the data has stayed silent for
    // the drain's bound, far sooner than the waits give up.
    QTest::newRow("the data, then 426, the data connection left open")
        << QJsonObject{{"payload", Base64(Pattern(300000, 5).left(120000))},
                       {"hold_open", true},
                       {"final", aborted}}
        << false;
}

void TestResume::partialHoldsEveryByte() {
    QFETCH(QJsonObject, retr);
    QFETCH(bool, patient);
    const QByteArray content = Pattern(300000, 5);
    const qint64 cut = 120000;
    auto server = StartScripted({{"files", QJsonObject{{kSmall, Base64(content)}}},
                                 {"commands", QJsonObject{{"RETR", QJsonArray{retr}}}}});
    QVERIFY(server);
    ResumeFixture fx;
    if (patient) {
        fx.session.DataDrainMs = kPatientMs;
    }
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    fx.engine->remote.ChangeRemoteDirectory(QString());

    QElapsedTimer clock;
    clock.start();
    fx.Transfer(DirectionDownload, {kSmall});
    QVERIFY2(clock.elapsed() < kPatientMs / 4, "the transfer waited for the data's end too long");
    QCOMPARE(fx.messages,
             QStringList{QStringLiteral("Transfer of small.bin failed: 426 Transfer aborted.")});
    QCOMPARE(ReadAll(fx.partial(kSmall)), content.left(cut));
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);

    fx.messages.clear();
    fx.answerYes = true;
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(ReadAll(fx.local(kSmall)), content);
    const QJsonObject sent = server->events(QStringLiteral("data-sent")).last();
    QCOMPARE(qint64(sent.value("offset").toDouble()), cut);
}

void TestResume::cancelThenResumeUpload_data() {
    ServerKinds();
}

void TestResume::cancelThenResumeUpload() {
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The scripted server lists what it stores: one folder for both.
    Served served = serve(kind, root.path(), root.path());
    QVERIFY(served.server);
    ResumeFixture fx;
    QVERIFY(QFile::copy(bigPath_, fx.local(kBig)));
    fx.view.trustCertificate = true;  // the certificate made for the run
    QVERIFY(fx.Login(served.host, served.user, served.password));
    QCOMPARE(fx.session.DataProtected, served.certificates != nullptr);
    if (served.incoming) {
        QCOMPARE(fx.engine->control.Exchange(QStringLiteral("CWD incoming"), {250}),
                 WaitResult::Done);
    }
    const QString stored = QDir(served.uploads).filePath(kBig);
    const qint64 size = QFileInfo(bigPath_).size();

    // Well into the file, so the server has stored some of it.
    fx.cancelOnceDataMoves(8 << 20);
    fx.Transfer(DirectionUpload, {kBig});
    QVERIFY2(!fx.canceller.isActive(), "no data moved");
    QCOMPARE(fx.StatusText(), QStringLiteral("Cancelled"));
    QCOMPARE(fx.messages.size(), 1);
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^Upload of big\\.bin cancelled: the server holds "
                                          "([0-9,.\\s]+) of its ([0-9,.\\s]+) bytes\\.$"))
            .match(fx.messages.first());
    QVERIFY2(said.hasMatch(), qPrintable(fx.messages.first()));
    const QLocale locale;
    const qint64 held = locale.toLongLong(said.captured(1));
    QCOMPARE(locale.toLongLong(said.captured(2)), size);
    QCOMPARE(QFileInfo(stored).size(), held);
    QVERIFY2(held > 0 && held < size, qPrintable(QString::number(held)));
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);

    // The list shows the shorter file: the next TRANSFER offers to go on from it.
    fx.messages.clear();
    fx.engine->remote.ChangeRemoteDirectory(QString());
    QCOMPARE(fx.view.RemoteFile(kBig).size, held);
    fx.answerYes = true;
    qint64 read = 0;
    fx.engine->upload.BlockRead = [&](qint64, qint64, qint64 n) { read += n; };
    fx.Transfer(DirectionUpload, {kBig});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.questions.size(), 1);
    QVERIFY2(fx.questions.first().contains(QStringLiteral("Resume the upload?")),
             qPrintable(fx.questions.first()));
    QCOMPARE(Sha256(stored), Sha256(bigPath_));
    // Only the rest went out (the last figures are those of the listing that follows).
    QCOMPARE(read, size - held);
    if (kind == QLatin1String("scripted")) {
        QVERIFY(Verbs(*served.server).contains(QStringLiteral("REST %1").arg(held)));
        const QJsonObject last = served.server->events(QStringLiteral("stored")).last();
        QCOMPARE(qint64(last.value("offset").toDouble()), held);
        QCOMPARE(qint64(last.value("bytes").toDouble()), size - held);
    }
}

// A server that refuses REST before STOR appends what the upload sends (APPE); SIZE then says
// whether it holds the whole file.
void TestResume::uploadResumedByAppend() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray content = Pattern(500000, 9);
    const qint64 held = 200000;
    {
        QFile f(root.filePath(kSmall));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content.left(held)), held);
    }
    auto server = StartScripted({{"files_dir", root.path()},
                                 {"upload_dir", root.path()},
                                 {"commands", QJsonObject{{"REST", "502 REST not implemented."}}}});
    QVERIFY(server);
    ResumeFixture fx;
    {
        QFile f(fx.local(kSmall));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    fx.engine->remote.ChangeRemoteDirectory(QString());
    QCOMPARE(fx.view.RemoteFile(kSmall).size, held);
    fx.answerYes = true;
    fx.Transfer(DirectionUpload, {kSmall});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(ReadAll(root.filePath(kSmall)), content);
    const QStringList verbs = Verbs(*server);
    QVERIFY(verbs.contains(QStringLiteral("APPE small.bin")));
    QVERIFY(!verbs.contains(QStringLiteral("STOR small.bin")));
    // SIZE follows the append; then the folder is listed again.
    QCOMPARE(verbs.at(verbs.indexOf(QStringLiteral("APPE small.bin")) + 1),
             QStringLiteral("SIZE small.bin"));
    QCOMPARE(verbs.last(), QStringLiteral("LIST"));
    const QJsonObject last = server->events(QStringLiteral("stored")).last();
    QVERIFY(last.value("append").toBool());
    QCOMPARE(qint64(last.value("bytes").toDouble()), content.size() - held);
}

// Cancel with nothing running: no command, no change.
void TestResume::cancelBetweenOperationsDoesNothing() {
    auto server = StartScripted();
    QVERIFY(server);
    ResumeFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    const qsizetype before = server->commands().size();
    const QString status = fx.StatusText();
    fx.engine->Cancel();
    QCOMPARE(fx.StatusText(), status);
    QVERIFY(!fx.session.CancelRequested);
    fx.engine->remote.ChangeRemoteDirectory(QString());
    QCOMPARE(fx.StatusText(), QStringLiteral("Idle"));
    // EPSV first; the scripted server refuses it, so PASV follows.
    QCOMPARE(Verbs(*server).mid(before), (QStringList{"PWD", "EPSV", "PASV", "LIST"}));
}

// Where a download keeps what it received: hidden beside the file, never under the file's own
// name nor a work file's, and nowhere when the name would be too long to store.
void TestResume::partialFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("partial");  // empty: none can be kept
    QTest::newRow("plain") << QStringLiteral("a.iso") << QStringLiteral(".a.iso.kesto-part");
    QTest::newRow("work-file name")
        << QStringLiteral("FTPDATA.TMP") << QStringLiteral(".FTPDATA.TMP.kesto-part");
    QTest::newRow("hidden") << QStringLiteral(".x") << QStringLiteral("..x.kesto-part");
    QTest::newRow("non-ascii") << QStringLiteral("Grüße.txt")
                               << QStringLiteral(".Grüße.txt.kesto-part");
    QTest::newRow("longest kept") << QString(238, QLatin1Char('n'))
                                  << QLatin1Char('.') + QString(238, QLatin1Char('n')) +
                                         QStringLiteral(".kesto-part");
    QTest::newRow("too long") << QString(239, QLatin1Char('n')) << QString();
    QTest::newRow("too long in UTF-8") << QString(120, QChar(0xfc)) << QString();
}

void TestResume::partialFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, partial);
    const QString path = PartialFilePath(QStringLiteral("/srv/local"), name);
    QCOMPARE(QFileInfo(path).fileName(), partial);
    if (partial.isEmpty()) {
        QCOMPARE(path, QString());
        return;
    }
    QCOMPARE(path, QStringLiteral("/srv/local/") + partial);
    QVERIFY(partial != name);
    QVERIFY(IsPartialFileName(partial));
    QVERIFY(IsPartialFileName(QFileInfo(PartialNotePath(path)).fileName()));
    QVERIFY(!IsPartialFileName(name));
    // Its note's name fits a file system's 255 bytes as well.
    QVERIFY(QFileInfo(PartialNotePath(path)).fileName().toUtf8().size() <= 255);
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
