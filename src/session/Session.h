#pragma once

// The state of the user's session and the values every layer shares about connections.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

namespace kesto {

// Operation states of the control connection (ControlConnection keeps its own). ControlIdle
// also ends every wait.
enum ControlStateValue : std::uint16_t {
    ControlNone = 0,  // before the first connect
    ControlIdle = 10,
    ControlResolving = 100,
    ControlConnecting = 110,
    ControlReceiving = 210,
    ControlSendPending = 300,
};

// Operation states of the one data connection; the receive values share the control numbers.
enum DataStateValue : std::uint16_t {
    DataIdle = 10,
    DataConnecting = 110,
    DataReceiving = 210,
    UploadOpening = 1100,
    UploadSending = 1101,
    UploadLastBlock = 1102,
};

enum TransferDirectionValue : std::uint16_t {
    DirectionNone = 0,
    DirectionUpload = 1000,
    DirectionDownload = 1001,
};

using SocketHandle = int;
constexpr SocketHandle NoSocket = 0;

// One saved site: the five fields in file order.
struct SiteRecord {
    QString name;
    QString host;
    QString user;
    QString password;
    QString startDir;
    // The password is kept in the credential store and not yet fetched (password is empty until
    // it is needed: see Hotlist::FetchPassword).
    bool passwordPending = false;
};

constexpr int MaxSites = 100;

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
    QDateTime TransferStart;
    int CurrentFile = 0;
    int FileCount = 0;
    std::uint16_t TransferDirection = DirectionNone;
    // The local file an upload moves (empty while none does), and the files of its batch or
    // folder still to come: what the log says when a signal ends the program under them.
    QString UploadingFile;
    QStringList UploadsWaiting;

    // The program is ending (EXIT, the close box, a signal): every wait ends at once.
    bool Quitting = false;
};

}  // namespace kesto
