// One SFTP download and one upload of a file with the real session driver, timed; driven by
// bench/sftp_run.py beside OpenSSH's sftp on the same server.
//
//   kesto_sftp_bench HOST PORT USER SSH_FOLDER REMOTE_FILE LOCAL_FILE REMOTE_UPLOAD
//
// Prints one JSON line: {"download_s": ..., "upload_s": ..., "bytes": ...}.

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "sftp/SftpConnection.h"

using namespace kesto;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 8) {
        std::fprintf(stderr, "usage: %s HOST PORT USER SSH_FOLDER REMOTE LOCAL REMOTE_UPLOAD\n",
                     argv[0]);
        return 2;
    }
    SftpConnection c(SftpOptions{a[4], QString(), false, 30000, 0});
    SftpPrompts prompts;
    prompts.hostKey = [](const HostKeyQuestion&, std::function<void(bool)> answer) {
        answer(true);
    };
    const SftpStatus opened =
        QCoro::waitFor(c.Open(SftpSite{a[1], quint16(a[2].toUInt()), a[3], QString()}, prompts));
    if (!opened.ok()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(opened.failure));
        return 1;
    }
    QElapsedTimer t;
    t.start();
    const SftpTransfer down = QCoro::waitFor(c.Download(QFile::encodeName(a[5]), a[6], 0));
    const double downS = t.nsecsElapsed() / 1e9;
    t.restart();
    const SftpTransfer up = QCoro::waitFor(c.Upload(a[6], QFile::encodeName(a[7]), 0));
    const double upS = t.nsecsElapsed() / 1e9;
    if (!down.status.ok() || !up.status.ok()) {
        std::fprintf(stderr, "transfer: %s %s\n", qPrintable(down.status.failure),
                     qPrintable(up.status.failure));
        return 1;
    }
    QCoro::waitFor(c.Close());
    std::printf("{\"download_s\": %.4f, \"upload_s\": %.4f, \"bytes\": %lld}\n", downS, upS,
                static_cast<long long>(down.transferred));
    return 0;
}
