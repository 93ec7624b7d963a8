/*
 * Runs each test server as a child Python process and hands back a ServerProcess that owns the
 * process, its temporary folder and its port. A Start... function fills in the address and upload
 * folder, then calls start(), which blocks until the child prints its port on stdout. From then on
 * the child's stdin is the control line: signal() writes names to it and stop() closes it. The
 * scripted server's recording comes back through a file that events() reads and parses afresh on
 * each call; received(), commands() and the two wait functions are built on it.
 */
#include "support/FtpServers.h"

#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QtGlobal>

#include "support/TestSupport.h"

namespace kesto::test {

namespace {

// Debian's interpreter: another python3 first on PATH may lack python3-pyftpdlib.
const QString kPython = QStringLiteral("/usr/bin/python3");

// ServersDir() wins when it is set. Otherwise the path is built from __FILE__, giving for example
// tests/support/../servers/pyftpd.py; where __FILE__ is relative, that only resolves from the
// right working folder.
QString ScriptPath(const QString& script) {
    QString dir = ServersDir();
    if (dir.isEmpty()) {
        // Run outside CTest: the scripts sit next to this file's folder.
        dir = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../servers"));
    }
    return QDir(dir).filePath(script);
}

}  // namespace

// JSON strings hold text, so arbitrary bytes travel as digits: the bytes 00 ff become {"hex":
// "00ff"}.
QJsonObject Hex(const QByteArray& bytes) {
    return {{"hex", QString::fromLatin1(bytes.toHex())}};
}

// Carries the same kind of payload as Hex() in less space: 3000 bytes take 4000 characters here
// and 6000 there.
QJsonObject Base64(const QByteArray& bytes) {
    return {{"base64", QString::fromLatin1(bytes.toBase64())}};
}

// Only the unit and the count go into the scenario, so a payload of millions of bytes leaves the
// JSON file tiny.
QJsonObject Repeat(const QString& unit, qint64 count) {
    return {{"repeat", unit}, {"count", count}};
}

// The file is neither opened nor checked here; a wrong path shows only when the server uses it.
QJsonObject LocalFile(const QString& path) {
    return {{"file", path}};
}

// The array keeps its order, so Chunks({"22", Delay(200), "0"}) becomes {"chunks": ["22",
// {"delay": 200}, "0"]}.
QJsonObject Chunks(const QJsonArray& parts) {
    return {{"chunks", parts}};
}

QJsonObject Delay(int ms) {
    return {{"delay", ms}};
}

ServerProcess::ServerProcess(Kind kind) : kind_(kind) {}

// The destructor's body runs before the members go, so the child has been stopped by the time
// work_ deletes the folder it uses.
ServerProcess::~ServerProcess() {
    stop();
}

// An IPv6 address has colons of its own, so it needs brackets to set the port apart: "::1" with
// port 2121 gives "[::1]:2121".
QString ServerProcess::host() const {
    const QString shown = address_.contains(QLatin1Char(':'))
                              ? QLatin1Char('[') + address_ + QLatin1Char(']')
                              : address_;
    return QStringLiteral("%1:%2").arg(shown).arg(port_);
}

// A process that is still starting counts as running. QProcess notices an exit while events are
// processed or one of its waits runs, so the answer can lag until then.
bool ServerProcess::isRunning() const {
    return process_.state() != QProcess::NotRunning;
}

void ServerProcess::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // The servers end when stdin closes; vsftpd's launcher stops vsftpd's sessions on the way.
    process_.closeWriteChannel();
    // A clean end gets five seconds, then the kill gets another five, so a stuck server holds the
    // caller for about ten seconds at most. The second wait reaps the killed process.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Returns true only once the child has printed a line such as "PORT 40021". On false, port_ keeps
// its earlier value and the Start... functions drop the object.
bool ServerProcess::start(const QString& script, const QStringList& arguments) {
    const QString path = ScriptPath(script);
    // Checked first because the interpreter would start without complaint and only then fail on
    // the missing script.
    if (!QFileInfo::exists(path)) {
        qWarning("FtpServers: %s not found (is KESTO_TEST_SERVERS set?)", qPrintable(path));
        return false;
    }
    process_.setProgram(kPython);
    // -I: no PYTHONPATH or user site from the environment, only Debian's modules.
    process_.setArguments(QStringList{QStringLiteral("-I"), path} + arguments);
    // Only stderr is passed through to the test's own stderr; stdout must stay readable here,
    // since the port line arrives on it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(kServerWaitMs)) {
        qWarning("FtpServers: cannot start %s: %s", qPrintable(kPython),
                 qPrintable(process_.errorString()));
        return false;
    }
    // The clock starts after the process has, so starting and reporting the port each get a full
    // kServerWaitMs.
    QDeadlineTimer deadline(kServerWaitMs);
    // One read may bring only part of the line, hence the loop until a whole one is there. A child
    // that exits early ends the loop without using up the deadline.
    while (!process_.canReadLine() && process_.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QByteArray line = process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
    bool ok = false;
    // "PORT 40021" yields 40021 from the sixth character on. A line without the prefix leaves ok
    // false, as does a number that does not parse.
    const uint port = line.startsWith("PORT ") ? line.mid(5).toUInt(&ok) : 0;
    // The upper bound matters for the cast below: 70000 would wrap to 4464 in a quint16.
    if (!ok || port == 0 || port > 65535) {
        qWarning("FtpServers: %s did not report its port (got \"%s\")", qPrintable(script),
                 line.constData());
        stop();
        return false;
    }
    port_ = quint16(port);
    return true;
}

// An empty `ev` selects every event. Servers other than the scripted one have no record path and
// give an empty list, and so do the methods built on this one.
QList<QJsonObject> ServerProcess::events(const QString& ev) const {
    QList<QJsonObject> out;
    if (recordPath_.isEmpty()) {
        return out;
    }
    // The newline after the last record leaves an empty piece at the end, which parses to an empty
    // object and is dropped below.
    const QList<QByteArray> lines = ReadAll(recordPath_).split('\n');
    for (const QByteArray& line : lines) {
        // The last line may be half written while the server runs: it does not parse.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty() && (ev.isEmpty() || o.value(QStringLiteral("ev")).toString() == ev)) {
            out.append(o);
        }
    }
    return out;
}

// Connections count from 1, so 0 is free to mean all of them, joined in the order of recording.
QByteArray ServerProcess::received() const {
    return received(0);
}

QByteArray ServerProcess::received(int connection) const {
    QByteArray out;
    for (const QJsonObject& o : events(QStringLiteral("recv"))) {
        if (connection == 0 || o.value(QStringLiteral("conn")).toInt() == connection) {
            // The record holds hex digits, which bring back the exact bytes: "55534552" becomes
            // "USER".
            out += QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1());
        }
    }
    return out;
}

// The commands of all connections share this one list, in recorded order.
QList<QByteArray> ServerProcess::commands() const {
    QList<QByteArray> out;
    for (const QJsonObject& o : events(QStringLiteral("command"))) {
        out.append(QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1()));
    }
    return out;
}

// Searches everything received since the server started, so bytes that came before the call count
// too. The records are joined first, so a match may span several of them.
bool ServerProcess::waitForReceived(const QByteArray& bytes, int timeoutMs) const {
    return QTest::qWaitFor([&] { return received().contains(bytes); }, timeoutMs);
}

// `count` is a total since the start, not a number of new events: after one event, waiting for the
// next takes a count of 2.
bool ServerProcess::waitForEvent(const QString& ev, int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return events(ev).size() >= count; }, timeoutMs);
}

// The newline ends the name, so the name itself must not contain one. True means the line has left
// QProcess's buffer, not that the server has acted on it.
bool ServerProcess::signal(const QByteArray& name) {
    const QByteArray line = name + '\n';
    return process_.write(line) == line.size() &&
           (process_.bytesToWrite() == 0 || process_.waitForBytesWritten(kServerWaitMs));
}

std::unique_ptr<ServerProcess> StartScripted(const QJsonObject& scenario) {
    // The constructor is private and open only to the friend functions, so std::make_unique could
    // not call it.
    std::unique_ptr<ServerProcess> server(new ServerProcess(ServerProcess::Kind::Scripted));
    const QDir work(server->work_.path());
    QJsonObject s = scenario;
    // Works on a copy of the scenario, so the caller's object is unchanged. A folder the test
    // names itself is neither created nor checked here.
    if (!s.contains(QStringLiteral("upload_dir"))) {
        work.mkdir(QStringLiteral("uploads"));
        s.insert(QStringLiteral("upload_dir"), work.filePath(QStringLiteral("uploads")));
    }
    server->uploadDir_ = s.value(QStringLiteral("upload_dir")).toString();
    // A scenario without an "address" string keeps the default already in address_.
    server->address_ = s.value(QStringLiteral("address")).toString(server->address_);
    server->recordPath_ = work.filePath(QStringLiteral("record.jsonl"));
    const QString scenarioPath = work.filePath(QStringLiteral("scenario.json"));
    QFile f(scenarioPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(s).toJson()) < 0) {
        qWarning("FtpServers: cannot write %s", qPrintable(scenarioPath));
        return nullptr;
    }
    // Closing flushes QFile's buffer; without it the child could read an incomplete scenario.
    f.close();
    // On failure the unique_ptr destroys the object, and the temporary folder with the scenario
    // and record goes too.
    if (!server->start(QStringLiteral("scripted_ftpd.py"), {scenarioPath, server->recordPath_})) {
        return nullptr;
    }
    return server;
}

// Of `tls`, `implicit` and `log` are not passed on. The data certificate has its own test and does
// not depend on `cert`.
std::unique_ptr<ServerProcess> StartPyftpdlib(const QString& root, const QString& user,
                                              const QString& password, const ServerTls& tls,
                                              const QString& address) {
    std::unique_ptr<ServerProcess> server(new ServerProcess(ServerProcess::Kind::Pyftpdlib));
    server->uploadDir_ = QDir(root).absolutePath();
    server->address_ = address;
    QStringList arguments{
        QStringLiteral("--root"),     server->uploadDir_, QStringLiteral("--user"),    user,
        QStringLiteral("--password"), password,           QStringLiteral("--address"), address};
    if (!tls.cert.isEmpty()) {
        arguments << QStringLiteral("--tls-cert") << tls.cert << QStringLiteral("--tls-key")
                  << tls.key;
    }
    if (!tls.dataCert.isEmpty()) {
        arguments << QStringLiteral("--data-cert") << tls.dataCert << QStringLiteral("--data-key")
                  << tls.dataKey;
    }
    if (tls.tls12) {
        arguments << QStringLiteral("--tls12");
    }
    if (!server->start(QStringLiteral("pyftpd.py"), arguments)) {
        return nullptr;
    }
    return server;
}

// `dataCert`, `dataKey` and `tls12` are not passed on, and `implicit` counts only together with a
// certificate. The log is independent of TLS.
std::unique_ptr<ServerProcess> StartVsftpd(const QString& root, const ServerTls& tls,
                                           const QString& address) {
    std::unique_ptr<ServerProcess> server(new ServerProcess(ServerProcess::Kind::Vsftpd));
    const QString absRoot = QDir(root).absolutePath();
    server->uploadDir_ = QDir(absRoot).filePath(QStringLiteral("incoming"));
    server->address_ = address;
    // The configuration lives in our own folder, so it goes even if the launcher is killed.
    QStringList arguments{QStringLiteral("--root"),    absRoot,
                          QStringLiteral("--workdir"), server->work_.path(),
                          QStringLiteral("--address"), address};
    if (!tls.cert.isEmpty()) {
        arguments << QStringLiteral("--tls-cert") << tls.cert << QStringLiteral("--tls-key")
                  << tls.key;
        if (tls.implicit) {
            arguments << QStringLiteral("--implicit");
        }
    }
    if (!tls.log.isEmpty()) {
        arguments << QStringLiteral("--log") << tls.log;
    }
    if (!server->start(QStringLiteral("vsftpd.py"), arguments)) {
        return nullptr;
    }
    return server;
}

// KESTO_PURE_FTPD must be a string literal set by the build. Call PureFtpdUnavailable() first to
// skip the test rather than fail here.
std::unique_ptr<ServerProcess> StartPureFtpd(const QString& root, const QString& user,
                                             const QString& password, const ServerTls& tls,
                                             const QString& address) {
    std::unique_ptr<ServerProcess> server(new ServerProcess(ServerProcess::Kind::PureFtpd));
    const QString absRoot = QDir(root).absolutePath();
    server->uploadDir_ = QDir(absRoot).filePath(QStringLiteral("incoming"));
    server->address_ = address;
    // The user database lives in our own folder, so it goes even if the launcher is killed.
    QStringList arguments{QStringLiteral("--binary"),   QStringLiteral(KESTO_PURE_FTPD),
                          QStringLiteral("--root"),     absRoot,
                          QStringLiteral("--user"),     user,
                          QStringLiteral("--password"), password,
                          QStringLiteral("--workdir"),  server->work_.path(),
                          QStringLiteral("--address"),  address};
    if (!tls.cert.isEmpty()) {
        arguments << QStringLiteral("--tls-cert") << tls.cert << QStringLiteral("--tls-key")
                  << tls.key;
    }
    if (!server->start(QStringLiteral("pureftpd.py"), arguments)) {
        return nullptr;
    }
    return server;
}

// The binary is checked before the user, so where both are wanting the reason names the binary.
QString PureFtpdUnavailable() {
    const QString binary = QStringLiteral(KESTO_PURE_FTPD);
    if (!QFileInfo(binary).isExecutable()) {
        return QStringLiteral(
                   "pure-ftpd is not unpacked at %1 ('make test' unpacks Debian's "
                   "package there)")
            .arg(binary);
    }
    if (::geteuid() != 0) {
        return QStringLiteral("pure-ftpd needs root to chroot its sessions");
    }
    return QString();
}

// Port 0 lets the system pick a free port, so the probe cannot clash with a running server; it
// closes on return.
bool HasIPv6Loopback() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

}  // namespace kesto::test
