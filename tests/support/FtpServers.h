#pragma once

// FTP servers for the tests, each a child process on 127.0.0.1 (or ::1, where asked) at a free
// port:
//
// - the scripted server (tests/servers/scripted_ftpd.py): plays a scenario of exact replies and
//   faults, and records every byte it receives on the control connection;
// - Debian's pyftpdlib (tests/servers/pyftpd.py): one user with full rights on a folder;
// - vsftpd (tests/servers/vsftpd.py): anonymous login, downloads from a folder, uploads into its
//   "incoming" subfolder;
// - pure-ftpd (tests/servers/pureftpd.py): Debian's package unpacked beside the build (it
//   conflicts with vsftpd's), one user chrooted into a folder, uploads into its "incoming"
//   subfolder; it needs root.
//
// Each Start... function waits (at most kServerWaitMs) until the server accepts connections and
// returns nullptr when it does not (the reason is on the test's stderr). The ServerProcess stops
// the server and reaps it when it is destroyed; a server also ends by itself when the test process
// dies (its stdin closes).
//
// The scripted server's scenario is a JSON object; the full format is documented at the top of
// scripted_ftpd.py. Every key is optional; the defaults make a working UNIX-type server with
// login "user" / "pass", home "/", passive mode on loopback, 150 / 226 around transfers.
//
// Examples:
//
//     // A greeting split inside its code, PASS refused once, then the built-in handler.
//     auto server = StartScripted({
//         {"greeting", Chunks({"22", Delay(200), "0 ready\r\n"})},
//         {"commands", QJsonObject{{"PASS", QJsonArray{"530 Not yet.", QJsonObject{}}}}},
//     });
//     QVERIFY(server);
//     site.host = server->host();  // "127.0.0.1:<port>"
//     ...
//     QVERIFY(server->waitForReceived("QUIT\r\n"));
//     QCOMPARE(server->commands().value(0), QByteArray("USER user"));
//
//     // A listing and a file; the download is cut after 100 bytes with an RST and a 426.
//     auto server = StartScripted({
//         {"home", "/pub"},
//         {"dirs", QJsonObject{{"/pub", "-rw-r--r--   1 ftp ftp  5000000 Jan 01 2024 big\r\n"}}},
//         {"files", QJsonObject{{"/pub/big", Repeat("x", 5000000)}}},
//         {"commands", QJsonObject{{"RETR", QJsonObject{{"cut_after", 100}, {"cut_rst", true},
//                                                       {"final", "426 Transfer aborted."}}}}},
//     });
//
//     // Faults on the control connection: no reply to PWD, the connection closed at CWD, a
//     // passive reply naming another address, garbage bytes, a 5 MiB line without a line end.
//     {"commands", QJsonObject{
//         {"PWD", QJsonValue::Null},
//         {"CWD", QJsonObject{{"close", true}}},
//         {"PASV", "227 Entering Passive Mode (10,1,2,3,{p1},{p2})."},
//         {"SYST", Chunks({Hex(QByteArray("215 \x00\xff\xfe", 7)), Repeat("x", 5 << 20)})}}}
//
//     // Real servers, on folders of the test:
//     auto py = StartPyftpdlib(work.path(), "user", "secret");  // uploads land in work.path()
//     auto vs = StartVsftpd(root);  // login "anonymous"; STOR into "incoming" (uploadDir())
//     if (const QString why = PureFtpdUnavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
//     auto pure = StartPureFtpd(root, "user", "secret");  // STOR into "incoming" too

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "support/TestSupport.h"

namespace kesto::test {

// Bound of every wait in this file, in milliseconds.
inline constexpr int kServerWaitMs = kEventWaitMs;

// Payloads for scenarios (strings are sent as UTF-8 and need none of these).
[[nodiscard]] QJsonObject Hex(const QByteArray& bytes);     // exact bytes: {"hex": ...}
[[nodiscard]] QJsonObject Base64(const QByteArray& bytes);  // exact bytes: {"base64": ...}
[[nodiscard]] QJsonObject Repeat(const QString& unit, qint64 count);  // made up block by block
[[nodiscard]] QJsonObject LocalFile(const QString& path);             // {"file": path}
// Reply parts sent one after the other; Delay(ms) between them pauses.
[[nodiscard]] QJsonObject Chunks(const QJsonArray& parts);
[[nodiscard]] QJsonObject Delay(int ms);

// TLS for pyftpdlib and vsftpd (PEM files, see TlsCertificates.h). Empty: a plain server.
struct ServerTls {
    QString cert;
    QString key;
    // pyftpdlib: the data connections show this certificate instead of the control's.
    QString dataCert;
    QString dataKey;
    // vsftpd: TLS from the first byte instead of AUTH TLS.
    bool implicit = false;
    // pyftpdlib: TLS 1.2 at most.
    bool tls12 = false;
    // vsftpd: its log, with a "reused" line per data connection that resumed the TLS session.
    QString log;
};

class ServerProcess {
  public:
    enum class Kind { Scripted, Pyftpdlib, Vsftpd, PureFtpd };

    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] quint16 port() const { return port_; }
    // The host text of a site: "127.0.0.1:<port>", or "[::1]:<port>" on IPv6.
    [[nodiscard]] QString host() const;
    // Where the server listens: "127.0.0.1" or "::1".
    [[nodiscard]] const QString& address() const { return address_; }
    // The local folder where the server stores uploads.
    [[nodiscard]] QString uploadDir() const { return uploadDir_; }
    [[nodiscard]] bool isRunning() const;
    // Stops the server and reaps it (stdin closed first, then killed); safe to call twice.
    void stop();

    // Scripted server only: what it recorded so far (see scripted_ftpd.py for the events).
    [[nodiscard]] QList<QJsonObject> events(const QString& ev = QString()) const;
    // Every byte received on the control connections, in order (connection counts from 1).
    [[nodiscard]] QByteArray received() const;
    [[nodiscard]] QByteArray received(int connection) const;
    // The command lines received, without their line ends.
    [[nodiscard]] QList<QByteArray> commands() const;
    // Waits (pumping events) until the received bytes contain `bytes`.
    [[nodiscard]] bool waitForReceived(const QByteArray& bytes,
                                       int timeoutMs = kServerWaitMs) const;
    // Waits (pumping events) until `count` events named `ev` are recorded.
    [[nodiscard]] bool waitForEvent(const QString& ev, int count = 1,
                                    int timeoutMs = kServerWaitMs) const;
    // Scripted server only: gives the signal that actions with "after_signal": name wait for,
    // so a test decides when they act (once the client is idle, once its wait gave up).
    [[nodiscard]] bool signal(const QByteArray& name);

  private:
    explicit ServerProcess(Kind kind);
    [[nodiscard]] bool start(const QString& script, const QStringList& arguments);

    Kind kind_;
    QProcess process_;
    QTemporaryDir work_;
    quint16 port_ = 0;
    QString address_{QStringLiteral("127.0.0.1")};
    QString uploadDir_;
    QString recordPath_;

    friend std::unique_ptr<ServerProcess> StartScripted(const QJsonObject& scenario);
    friend std::unique_ptr<ServerProcess> StartPyftpdlib(const QString& root, const QString& user,
                                                         const QString& password,
                                                         const ServerTls& tls,
                                                         const QString& address);
    friend std::unique_ptr<ServerProcess> StartVsftpd(const QString& root, const ServerTls& tls,
                                                      const QString& address);
    friend std::unique_ptr<ServerProcess> StartPureFtpd(const QString& root, const QString& user,
                                                        const QString& password,
                                                        const ServerTls& tls,
                                                        const QString& address);
};

// The scripted server playing `scenario`. Unless the scenario names an "upload_dir", uploads go
// to a fresh folder (uploadDir()). Its "address" tells where it listens.
[[nodiscard]] std::unique_ptr<ServerProcess> StartScripted(const QJsonObject& scenario = {});

// pyftpdlib serving `root` to one user with full rights; uploads land in `root`. With tls, its
// TLS_FTPHandler requires TLS for the login and for data connections (it does not insist that
// they resume the control connection's TLS session). It listens on `address`.
[[nodiscard]] std::unique_ptr<ServerProcess> StartPyftpdlib(
    const QString& root, const QString& user, const QString& password, const ServerTls& tls = {},
    const QString& address = QStringLiteral("127.0.0.1"));

// vsftpd with anonymous login on `root`. The launcher makes `root` mode 0755 (vsftpd refuses
// a root the anonymous user can write) and `root`/incoming mode 0777: STOR works there. As root
// the session is chrooted (PWD "/"); as a normal user it is not (PWD is the real path).
// With tls, TLS is forced for the login and for every data connection, and a data connection
// must resume the control connection's TLS session. It listens on `address`.
[[nodiscard]] std::unique_ptr<ServerProcess> StartVsftpd(
    const QString& root, const ServerTls& tls = {},
    const QString& address = QStringLiteral("127.0.0.1"));

// pure-ftpd with one user (`user`, `password`) chrooted into `root` (made mode 0755), uploads
// into `root`/incoming (mode 0777). With tls, TLS is required for the login and for every data
// connection (only cert and key are used). It listens on `address`.
[[nodiscard]] std::unique_ptr<ServerProcess> StartPureFtpd(
    const QString& root, const QString& user, const QString& password, const ServerTls& tls = {},
    const QString& address = QStringLiteral("127.0.0.1"));
// Why pure-ftpd cannot run here (not unpacked beside the build, or the tests do not run as root),
// or empty when it can: a test on it skips with that reason.
[[nodiscard]] QString PureFtpdUnavailable();

// Whether this machine has the IPv6 loopback ::1 (a test on it skips, with the reason, when not).
[[nodiscard]] bool HasIPv6Loopback();

}  // namespace kesto::test
