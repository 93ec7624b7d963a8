// Cancel and resume against the scripted server, pyftpdlib, vsftpd and pure-ftpd: a cancelled 64
// MiB download stops at once and leaves no file under its name, only a partial file of its first
// bytes, and the next listing works; the next TRANSFER asks and fetches only the rest (REST), and
// the file is byte-identical. The checks before a resume (SIZE, MDTM, REST refused, the user's
// answer, the partial file's site, folder and size) each decide as they should, and a resume is
// whole only with exactly the rest of the size SIZE gave. A partial file is one file beside its
// target, with its facts inside (the time too when the connection dropped), never written through
// a link. A cancelled upload says what the server holds; resumed (REST with STOR, or APPE where
// REST is refused) it ends with the right size. Over TLS the same holds with encrypted data
// connections, which the cancel closes on our side. Each server's answer to ABOR ends the
// cancel's wait (pure-ftpd's "150" statistics line and "226" too): none is waited out.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>

#include <unistd.h>

#include "core/PartialFile.h"
#include "ftp/DataConnection.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"
#include "support/TlsCertificates.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QString kBig = QStringLiteral("big.bin");  // 64 MiB
const QString kSmall = QStringLiteral("small.bin");
// Far longer than any test: no check here may pass because a wait ran out.
constexpr int kPatientMs = 120000;

// Whether the first `bytes` of the first file begin the second one.
bool IsPrefixOf(const QString& part, qint64 bytes, const QString& whole) {
    QFile a(part);
    QFile b(whole);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() < bytes ||
        bytes > b.size()) {
        return false;
    }
    for (qint64 done = 0; done < bytes;) {
        const QByteArray x = a.read(std::min<qint64>(1 << 20, bytes - done));
        if (x.isEmpty() || x != b.read(x.size())) {
            return false;
        }
        done += x.size();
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

// Every name in a folder, hidden ones and links that lead nowhere included.
QStringList Names(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The small file's bytes.
QByteArray SmallContent() {
    return Pattern(300000, 5);
}

// The question before a resume of the small file that stopped after `have` bytes.
QString ResumeQuestion(qint64 have, bool mayHaveChanged) {
    const QLocale locale;
    QString question =
        QStringLiteral("A download of small.bin stopped after %1 of its %2 bytes. Resume it?")
            .arg(locale.toString(have), locale.toString(SmallContent().size()));
    if (mayHaveChanged) {
        question += QStringLiteral(
            "\nIts time on the server could not be compared with the time it had then, so the "
            "file may have changed since.");
    }
    return question;
}

// A FEAT answer that lists what the resume uses.
QJsonObject FeatWithTime() {
    return QJsonObject{
        {"reply", QJsonArray{"211-Features:", " SIZE", " MDTM", " REST STREAM", "211 End"}}};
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
            const std::uint16_t state = conn.DataState;
            const bool moving =
                (state == DataReceiving && engine->connection.data.Received() >= atLeast) ||
                ((state == UploadSending || state == UploadLastBlock) &&
                 engine->progress.Figures().bytesDone >= atLeast);
            if (moving && conn.CancelScopes > 0) {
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
    bool incoming = false;  // vsftpd, pure-ftpd: uploads go to "incoming"
    QString skipped;        // why the server cannot run here (pure-ftpd without root)
};

// The servers every cancel and resume runs against, plain and over TLS.
void ServerKinds() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("scripted") << QStringLiteral("scripted");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
    QTest::newRow("pyftpdlib over TLS") << QStringLiteral("pyftpdlib over TLS");
    QTest::newRow("vsftpd over TLS") << QStringLiteral("vsftpd over TLS");
    QTest::newRow("pure-ftpd") << QStringLiteral("pure-ftpd");
    QTest::newRow("pure-ftpd over TLS") << QStringLiteral("pure-ftpd over TLS");
}

// What the log says of a cancel whose answer to ABOR never ended.
constexpr char kAbortUnended[] = "did not end its answer to ABOR";

}  // namespace

class TestResume : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cancelThenResumeDownload_data();
    void cancelThenResumeDownload();
    void checksBeforeResume_data();
    void checksBeforeResume();
    void partialOfDroppedConnection_data();
    void partialOfDroppedConnection();
    void folderPartialsNameTheirFolder();
    void linksNeverWrittenThrough_data();
    void linksNeverWrittenThrough();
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
    if (kind.startsWith(QLatin1String("pure-ftpd"))) {
        if (const QString why = PureFtpdUnavailable(); !why.isEmpty()) {
            s.skipped = why;
            return s;
        }
    }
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
    } else if (kind.startsWith(QLatin1String("pure-ftpd"))) {
        s.server = StartPureFtpd(root, s.user, s.password, tls);
        s.uploads = QDir(root).filePath(QStringLiteral("incoming"));
        s.incoming = true;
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
    if (!served.skipped.isEmpty()) {
        QSKIP(qPrintable(served.skipped));
    }
    QVERIFY(served.server);
    ResumeFixture fx;
    fx.view.trustCertificate = true;  // the certificate made for the run
    QVERIFY(fx.Login(served.host, served.user, served.password));
    QCOMPARE(fx.conn.DataProtected, served.certificates != nullptr);
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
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
    QVERIFY(!fx.conn.OperationRunning);
    // Nothing under the file's name; the first bytes wait hidden beside it.
    QVERIFY(!QFileInfo::exists(fx.local(kBig)));
    QVERIFY(!QFileInfo::exists(fx.session.DataFileName));
    // One hidden file, the first bytes with their facts, the time among them.
    QCOMPARE(Names(fx.localPath), QStringList{QFileInfo(fx.partial(kBig)).fileName()});
    const std::optional<KeptPartial> kept = ReadPartial(fx.partial(kBig));
    QVERIFY(kept);
    QCOMPARE(kept->note.size, size);
    QVERIFY(!kept->note.modified.isEmpty());
    const qint64 have = kept->bytes;
    QVERIFY2(have > 0 && have < size, qPrintable(QString::number(have)));
    QVERIFY(IsPrefixOf(fx.partial(kBig), have, bigPath_));
    QCOMPARE(fx.conn.DataSocket, NoSocket);
    QCOMPARE(fx.engine->net.OpenSocketCount(), 1);
    QVERIFY(!ReadAll(fx.session.LogFileName).contains(kAbortUnended));

    // The session is in step: the next listing works.
    Run(fx.engine->connection.remote.Refresh());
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
    QCOMPARE(Names(fx.localPath), QStringList{kBig});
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
    QTest::addColumn<QJsonObject>("commands");  // each verb's sequence; RETR's after the cut
    QTest::addColumn<qint64>("cut");            // what the first download leaves
    QTest::addColumn<QString>("otherFact");  // "directory", "site": the partial file's is another
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");  // what the second download asks, if anything
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<QByteArray>("stored");  // the local file after it; empty: it failed
    QTest::addColumn<QString>("failure");    // and the message that says why

    const QByteArray content = SmallContent();
    const QByteArray changed = Pattern(5000, 7);
    const QLocale locale;
    const qint64 cut = 120000;
    const QJsonValue builtIn = QJsonObject{};
    QTest::newRow("unchanged: asked, resumed")
        << QJsonObject{} << cut << QString() << true << ResumeQuestion(cut, false) << true
        << content << QString();
    QTest::newRow("the user declines: whole file again")
        << QJsonObject{} << cut << QString() << false << ResumeQuestion(cut, false) << false
        << content << QString();
    QTest::newRow("no REST: whole file again")
        << QJsonObject{{"REST", "502 REST not implemented."}} << cut << QString() << true
        << ResumeQuestion(cut, false) << false << content << QString();
    QTest::newRow("size changed: not asked, the new file whole")
        << QJsonObject{{"SIZE", "213 5000"},
                       {"RETR", QJsonArray{QJsonObject{{"payload", Base64(changed)}}}}}
        << cut << QString() << true << QString() << false << changed << QString();
    QTest::newRow("SIZE refused: not asked")
        << QJsonObject{{"SIZE", "500 SIZE not understood."}} << cut << QString() << true
        << QString() << false << content << QString();
    // The first MDTM is the one asked after the cut, the second the one before the resume.
    QTest::newRow("time changed: not asked")
        << QJsonObject{{"MDTM", QJsonArray{builtIn, "213 20250607080910"}}} << cut << QString()
        << true << QString() << false << content << QString();
    QTest::newRow("time unknown to the server: asked, the file may have changed")
        << QJsonObject{{"MDTM", "502 MDTM not implemented."}} << cut << QString() << true
        << ResumeQuestion(cut, true) << true << content << QString();
    // The server takes the REST and sends the whole file from its start: spliced onto the
    // partial file it would make 420,000 bytes of a 300,000-byte file.
    QTest::newRow("REST taken, then the file from its start: fails, nothing kept")
        << QJsonObject{{"REST", "350 Restarting at {arg}."}} << cut << QString() << true
        << ResumeQuestion(cut, false) << false << QByteArray()
        << QStringLiteral(
               "Transfer of small.bin failed: the server was to send the last %1 of its %2 bytes, "
               "from byte %3 on, but sent %2: it did not go on where the download stopped. What "
               "had arrived before was dropped; the next transfer fetches the whole file.")
               .arg(locale.toString(content.size() - cut), locale.toString(content.size()),
                    locale.toString(cut));
    QTest::newRow("SIZE and the data disagree: fails")
        << QJsonObject{{"SIZE", "213 5000"}} << cut << QString() << true << QString() << false
        << QByteArray()
        << QStringLiteral(
               "Transfer of small.bin failed: the server gave its size as %1 bytes "
               "but sent %2.")
               .arg(locale.toString(5000), locale.toString(content.size()));
    // Cut after its last byte, before the 226: nothing is left to resume, the file comes whole.
    QTest::newRow("partial holds every byte: not asked, whole file again")
        << QJsonObject{} << qint64(content.size()) << QString() << true << QString() << false
        << content << QString();
    QTest::newRow("partial of another remote folder: not asked, whole file")
        << QJsonObject{} << cut << QStringLiteral("directory") << true << QString() << false
        << content << QString();
    QTest::newRow("partial of another site: not asked, whole file")
        << QJsonObject{} << cut << QStringLiteral("site") << true << QString() << false << content
        << QString();
}

void TestResume::checksBeforeResume() {
    QFETCH(QJsonObject, commands);
    QFETCH(qint64, cut);
    QFETCH(QString, otherFact);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(bool, resumed);
    QFETCH(QByteArray, stored);
    QFETCH(QString, failure);
    const QByteArray content = SmallContent();
    QJsonArray retr{QJsonObject{{"cut_after", cut}, {"final", "426 Transfer aborted."}}};
    for (const QJsonValue& v : commands.value("RETR").toArray()) {
        retr.append(v);
    }
    QJsonObject all = commands;
    all.insert("RETR", retr);
    auto server =
        StartScripted({{"files", QJsonObject{{kSmall, Base64(content)}}}, {"commands", all}});
    QVERIFY(server);
    ResumeFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));

    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages,
             QStringList{QStringLiteral("Transfer of small.bin failed: 426 Transfer aborted.")});
    QCOMPARE(PartialBytes(fx.partial(kSmall)), content.left(cut));
    if (!otherFact.isEmpty()) {
        std::optional<PartialNote> note = PartialFactsOf(fx.partial(kSmall));
        QVERIFY(note);
        if (otherFact == QLatin1String("directory")) {
            QCOMPARE(note->directory, QStringLiteral("/"));
            note->directory = QStringLiteral("/elsewhere");
        } else {
            note->site = QStringLiteral("someone@") + fx.conn.SiteHost;
        }
        QVERIFY(WritePartial(fx.partial(kSmall), content.left(cut), *note));
    }

    fx.messages.clear();
    fx.answerYes = answer;
    if (!answer) {
        // Declining to resume starts the download over.
        fx.view.existingAnswers = {{ExistingAction::Overwrite, QString(), false}};
    }
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, failure.isEmpty() ? QStringList() : QStringList{failure});
    QCOMPARE(fx.questions, question.isEmpty() ? QStringList() : QStringList{question});
    // The file whole and nothing beside it; or, when it failed, nothing at all.
    QCOMPARE(Names(fx.localPath), stored.isEmpty() ? QStringList() : QStringList{kSmall});
    QCOMPARE(ReadAll(fx.local(kSmall)), stored);
    const QJsonObject sent = server->events(QStringLiteral("data-sent")).last();
    QCOMPARE(qint64(sent.value("offset").toDouble()), resumed ? cut : 0);
    const qint64 whole = stored.isEmpty() ? content.size() : stored.size();
    QCOMPARE(qint64(sent.value("bytes").toDouble()), whole - (resumed ? cut : 0));
    // A REST is only sent when the user said Yes.
    QCOMPARE(Verbs(*server).contains(QStringLiteral("REST %1").arg(cut)),
             !question.isEmpty() && answer);
    if (!stored.isEmpty()) {
        return;
    }
    // Nothing of the failed file was kept: the next try fetches it whole, without a question.
    fx.messages.clear();
    fx.questions.clear();
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.questions, QStringList());
    QCOMPARE(ReadAll(fx.local(kSmall)), content);
    QCOMPARE(qint64(server->events(QStringLiteral("data-sent")).last().value("offset").toDouble()),
             qint64(0));
}

void TestResume::partialOfDroppedConnection_data() {
    QTest::addColumn<bool>("featTime");  // FEAT lists MDTM
    QTest::addColumn<bool>("changed");   // the file's time is another when the user comes back
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("resumed");
    const qint64 cut = 120000;
    QTest::newRow("FEAT lists MDTM, the time changed: not asked, whole file")
        << true << true << QString() << false;
    QTest::newRow("FEAT lists MDTM, unchanged: asked, resumed")
        << true << false << ResumeQuestion(cut, false) << true;
    QTest::newRow("no MDTM in FEAT: asked, the file may have changed")
        << false << false << ResumeQuestion(cut, true) << true;
}

// The connection drops in the middle of the file, so nothing can be asked afterwards: the time
// the partial file keeps is the one asked before RETR, where FEAT lists MDTM; without it the
// question says that the file may have changed.
void TestResume::partialOfDroppedConnection() {
    QFETCH(bool, featTime);
    QFETCH(bool, changed);
    QFETCH(QString, question);
    QFETCH(bool, resumed);
    const QByteArray content = SmallContent();
    const qint64 cut = 120000;
    QJsonObject commands{{"RETR", QJsonArray{QJsonObject{{"cut_after", cut},
                                                         {"final", QJsonValue::Null},
                                                         {"close", true},
                                                         {"default", true}}}}};
    if (featTime) {
        commands.insert("FEAT", FeatWithTime());
    }
    if (changed) {
        // Before the first RETR, then before the resume.
        commands.insert("MDTM", QJsonArray{QJsonObject{}, "213 20250607080910"});
    }
    auto server =
        StartScripted({{"files", QJsonObject{{kSmall, Base64(content)}}}, {"commands", commands}});
    QVERIFY(server);
    ResumeFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, QStringList{QStringLiteral(
                              "Transfer of small.bin failed: the server closed the connection.")});
    QVERIFY(!fx.conn.SessionOpen);
    QCOMPARE(PartialBytes(fx.partial(kSmall)), content.left(cut));
    const std::optional<PartialNote> note = PartialFactsOf(fx.partial(kSmall));
    QVERIFY(note);
    QCOMPARE(note->modified.isEmpty(), !featTime);

    fx.messages.clear();
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    fx.answerYes = true;
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.questions, question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(ReadAll(fx.local(kSmall)), content);
    QCOMPARE(Names(fx.localPath), QStringList{kSmall});
    const QJsonObject sent = server->events(QStringLiteral("data-sent")).last();
    QCOMPARE(qint64(sent.value("offset").toDouble()), resumed ? cut : 0);
}

// Download Folder: a file cut in /top/sub says so in its partial file, so a file of the same
// name and size from another folder, fetched into the same local folder, never resumes into it.
void TestResume::folderPartialsNameTheirFolder() {
    const QByteArray inSub = SmallContent();
    const QByteArray atTop = Pattern(inSub.size(), 6);
    const qint64 cut = 120000;
    auto server = StartScripted(
        {{"files", QJsonObject{{"/top/sub/f.bin", Base64(inSub)}, {"/f.bin", Base64(atTop)}}},
         {"commands",
          QJsonObject{{"RETR", QJsonArray{QJsonObject{{"cut_after", cut},
                                                      {"final", "426 Transfer aborted."}}}}}}});
    QVERIFY(server);
    ResumeFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.view.listing.directories.size(), 1);
    Run(fx.engine->folders.DownloadFolder(fx.view.listing.directories.first(), fx.localPath));
    QCOMPARE(fx.messages.size(), 1);
    QVERIFY2(fx.messages.first().startsWith(
                 QStringLiteral("Download Folder top: 0 of 1 files transferred, 1 failed.")),
             qPrintable(fx.messages.first()));
    const QString sub = QDir(fx.localPath).filePath(QStringLiteral("top/sub"));
    const QString partial = PartialFilePath(sub, QStringLiteral("f.bin"));
    QCOMPARE(PartialBytes(partial), inSub.left(cut));
    const std::optional<PartialNote> note = PartialFactsOf(partial);
    QVERIFY(note);
    QCOMPARE(note->directory, QStringLiteral("/top/sub"));

    fx.messages.clear();
    fx.answerYes = true;
    fx.localPath = sub;
    fx.Transfer(DirectionDownload, {QStringLiteral("f.bin")});
    QCOMPARE(fx.messages, QStringList());
    QCOMPARE(fx.questions, QStringList());
    QCOMPARE(ReadAll(fx.local(QStringLiteral("f.bin"))), atTop);
    QCOMPARE(Names(sub), QStringList{QStringLiteral("f.bin")});
}

void TestResume::linksNeverWrittenThrough_data() {
    QTest::addColumn<bool>("noteLink");  // a link stands under the name earlier notes had
    QTest::addColumn<QString>("swap");   // the partial file becomes a "symbolic" or "hard" link
    QTest::addColumn<bool>("cutAgain");  // ... during a resume that is cut, or completes
    QTest::newRow("a link where earlier versions kept the note") << true << QString() << false;
    QTest::newRow("partial made a link during a resume that is cut")
        << false << QStringLiteral("symbolic") << true;
    QTest::newRow("partial made a link during a resume that completes")
        << false << QStringLiteral("symbolic") << false;
    QTest::newRow("partial made a hard link during a resume that completes")
        << false << QStringLiteral("hard") << false;
}

// A file of the user's, elsewhere, behind a link beside the download: whatever KESTO writes for a
// resume never goes into it.
void TestResume::linksNeverWrittenThrough() {
    QFETCH(bool, noteLink);
    QFETCH(QString, swap);
    QFETCH(bool, cutAgain);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("mine.txt"));
    const QByteArray mine = "the user's own file\n";
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(mine), mine.size());
    }
    const QByteArray content = SmallContent();
    const qint64 cut = 120000;
    // The resume moves slowly, so the link is in place long before its end.
    QJsonObject resume{{"chunk_size", 1000}, {"interval", 5}};
    if (cutAgain) {
        resume.insert("cut_after", 60000);
        resume.insert("final", "426 Transfer aborted.");
    }
    auto server = StartScripted(
        {{"files", QJsonObject{{kSmall, Base64(content)}}},
         {"commands",
          QJsonObject{{"RETR", QJsonArray{QJsonObject{{"cut_after", cut},
                                                      {"final", "426 Transfer aborted."}},
                                          resume}}}}});
    QVERIFY(server);
    ResumeFixture fx;
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    const QString partial = fx.partial(kSmall);
    if (noteLink) {
        QVERIFY(QFile::link(outside, partial + QStringLiteral(".note")));
    }
    const QString aborted = QStringLiteral("Transfer of small.bin failed: 426 Transfer aborted.");
    fx.Transfer(DirectionDownload, {kSmall});
    QCOMPARE(fx.messages, QStringList{aborted});
    QCOMPARE(ReadAll(outside), mine);
    // One file beside the download, plain, with the first bytes and their facts.
    QCOMPARE(Names(fx.localPath), QStringList{QFileInfo(partial).fileName()});
    QVERIFY(!QFileInfo(partial).isSymLink());
    QCOMPARE(PartialBytes(partial), content.left(cut));
    if (swap.isEmpty()) {
        return;
    }

    QTimer swapper;
    QObject::connect(&swapper, &QTimer::timeout, [&] {
        if (fx.conn.DataState != DataReceiving || fx.engine->connection.data.Received() == 0) {
            return;
        }
        swapper.stop();
        QFile::remove(partial);
        if (swap == QLatin1String("hard")) {
            QCOMPARE(::link(QFile::encodeName(outside).constData(),
                            QFile::encodeName(partial).constData()),
                     0);
        } else {
            QVERIFY(QFile::link(outside, partial));
        }
    });
    swapper.start(0);
    fx.messages.clear();
    fx.answerYes = true;
    fx.Transfer(DirectionDownload, {kSmall});
    QVERIFY2(!swapper.isActive(), "no data moved");
    QCOMPARE(fx.questions, QStringList{ResumeQuestion(cut, false)});
    QCOMPARE(ReadAll(outside), mine);
    QCOMPARE(fx.messages,
             QStringList{cutAgain ? aborted
                                  : QStringLiteral("small.bin cannot be stored in %1: its partial "
                                                   "download is no longer a file of KESTO's own.")
                                        .arg(QDir::toNativeSeparators(fx.localPath))});
    // Neither the file nor the link under the partial file's name is left.
    QCOMPARE(Names(fx.localPath), QStringList());
    QCOMPARE(QFileInfo(outside).size(), qint64(mine.size()));
}

// The refusal and the data's end come in either order: whatever came before the refusal is in
// the partial file, so the resume asks for the rest only.
void TestResume::partialHoldsEveryByte_data() {
    QTest::addColumn<QJsonObject>("retr");  // the cut RETR; its data is the file's first bytes
    QTest::addColumn<bool>("patient");      // the data may stay silent as long as the waits
    QTest::addColumn<qint64>("size");       // the file's
    QTest::addColumn<qint64>("cut");        // where its data stops
    const QString aborted = QStringLiteral("426 Transfer aborted.");
    QTest::newRow("the data's end, then 426")
        << QJsonObject{{"cut_after", 120000}, {"final", aborted}} << true << qint64(300000)
        << qint64(120000);
    // The server's pause only makes sure the refusal is read first.
    QTest::newRow("426, then the data and its end") << QJsonObject{{"final_first", true},
                                                                   {"data_delay", 300},
                                                                   {"cut_after", 120000},
                                                                   {"final", aborted}}
                                                    << true << qint64(300000) << qint64(120000);
    // A server that never closes: the transfer is settled once the data has stayed silent for
    // the drain's bound, far sooner than the waits give up.
    QTest::newRow("the data, then 426, the data connection left open")
        << QJsonObject{{"payload", Base64(Pattern(300000, 5).left(120000))},
                       {"hold_open", true},
                       {"final", aborted}}
        << false << qint64(300000) << qint64(120000);
    // Reads are a megabyte at a time: a cut inside the third one keeps every byte before it.
    const qint64 inThirdRead = 2 * DataConnection::ChunkBytes + 12345;
    QTest::newRow("a cut inside a later read, then 426")
        << QJsonObject{{"cut_after", double(inThirdRead)}, {"final", aborted}} << true
        << 3 * DataConnection::ChunkBytes + 5 << inThirdRead;
}

void TestResume::partialHoldsEveryByte() {
    QFETCH(QJsonObject, retr);
    QFETCH(bool, patient);
    QFETCH(qint64, size);
    QFETCH(qint64, cut);
    const QByteArray content = Pattern(size, 5);
    auto server = StartScripted({{"files", QJsonObject{{kSmall, Base64(content)}}},
                                 {"commands", QJsonObject{{"RETR", QJsonArray{retr}}}}});
    QVERIFY(server);
    ResumeFixture fx;
    if (patient) {
        fx.conn.DataDrainMs = kPatientMs;
    }
    QVERIFY(fx.Login(server->host(), QStringLiteral("user"), QStringLiteral("pass")));
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));

    QElapsedTimer clock;
    clock.start();
    fx.Transfer(DirectionDownload, {kSmall});
    QVERIFY2(clock.elapsed() < kPatientMs / 4, "the transfer waited for the data's end too long");
    QCOMPARE(fx.messages,
             QStringList{QStringLiteral("Transfer of small.bin failed: 426 Transfer aborted.")});
    QCOMPARE(PartialBytes(fx.partial(kSmall)), content.left(cut));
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
    if (!served.skipped.isEmpty()) {
        QSKIP(qPrintable(served.skipped));
    }
    QVERIFY(served.server);
    ResumeFixture fx;
    QVERIFY(QFile::copy(bigPath_, fx.local(kBig)));
    fx.view.trustCertificate = true;  // the certificate made for the run
    QVERIFY(fx.Login(served.host, served.user, served.password));
    QCOMPARE(fx.conn.DataProtected, served.certificates != nullptr);
    if (served.incoming) {
        QCOMPARE(Run(fx.engine->connection.control.Exchange(QStringLiteral("CWD incoming"), {250})),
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
    QVERIFY(!ReadAll(fx.session.LogFileName).contains(kAbortUnended));

    // The list shows the shorter file: the next TRANSFER offers to go on from it.
    fx.messages.clear();
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
    QCOMPARE(fx.view.RemoteFile(kBig).size, held);
    fx.answerYes = true;
    qint64 read = 0;
    fx.engine->connection.upload.BlockRead = [&](qint64, qint64, qint64 n) { read += n; };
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
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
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
    QVERIFY(!fx.conn.CancelRequested);
    Run(fx.engine->connection.remote.ChangeRemoteDirectory(QString()));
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
    QTest::newRow("longest kept") << QString(243, QLatin1Char('n'))
                                  << QLatin1Char('.') + QString(243, QLatin1Char('n')) +
                                         QStringLiteral(".kesto-part");
    QTest::newRow("too long") << QString(244, QLatin1Char('n')) << QString();
    QTest::newRow("too long in UTF-8") << QString(122, QChar(0xfc)) << QString();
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
    // The note an earlier version kept beside it is never a download's either.
    QVERIFY(IsPartialFileName(partial + QStringLiteral(".note")));
    QVERIFY(!IsPartialFileName(name));
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
