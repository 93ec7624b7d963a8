#pragma once

// The state of the user's session, and what the whole program shares.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "rules/HotlistFormat.h"

namespace kesto {

enum TransferDirectionValue : std::uint16_t {
    DirectionNone = 0,
    DirectionUpload = 1000,
    DirectionDownload = 1001,
};

// The user's session, and what the whole program shares: its end, the work files that are not
// a connection's own, the hotlist, and the figures of the transfer the window shows. One Session
// is owned by the program and handed to the subsystems by reference, so a test can build a fresh
// one and nothing lives in free globals. What one connection is and learnt is its own
// (ConnectionState).
struct Session {
    // Fixed at start-up.
    const QString LogFileName{QStringLiteral("FTPLOG.TMP")};
    const QString HotlistFileName{QStringLiteral("ftpalias.dat")};
    // The session connection's own work files: its byte trace and its receive file.
    const QString TraceFileName{QStringLiteral("FTPCOMM.TMP")};
    const QString DataFileName{QStringLiteral("FTPDATA.TMP")};

    // Hotlist: sites in file and menu order (the table's rows 1 .. SiteCount).
    QVector<SiteRecord> SiteTable;
    int SiteCount() const { return SiteTable.size(); }

    // Transfers: the batch that runs, as the progress display counts it.
    // In UTC: the figures take seconds from it, and no local zone need be read for that.
    QDateTime TransferStart;
    int CurrentFile = 0;
    int FileCount = 0;
    std::uint16_t TransferDirection = DirectionNone;
    // The local file an upload moves (empty while none does), and the files of its batch or
    // folder still to come: what the log says when a signal ends the program under them.
    QString UploadingFile;
    QStringList UploadsWaiting;
    // Transfers (a batch, a whole folder) that run now: ending the program would cut them.
    int TransfersRunning = 0;

    // The program is ending (EXIT, the close box, a signal): every wait ends at once.
    bool Quitting = false;
};

// Counts one transfer as running for as long as it lives.
class TransferRunning {
  public:
    explicit TransferRunning(Session& session) : s_(session) { ++s_.TransfersRunning; }
    ~TransferRunning() { --s_.TransfersRunning; }
    TransferRunning(const TransferRunning&) = delete;
    TransferRunning& operator=(const TransferRunning&) = delete;

  private:
    Session& s_;
};

}  // namespace kesto
