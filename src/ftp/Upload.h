#pragma once

// One local file into the current remote directory, in large blocks, one block per
// notification of the data socket; the socket holds a few of them queued, so the system never
// waits for the next. Only the current block is held in memory besides.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>

#include "core/Waits.h"
#include "ftp/ConnectionState.h"
#include "net/SocketLayer.h"
#include "remote/RemoteConnection.h"

namespace kesto {

class ControlConnection;
class DataConnection;
class EngineView;
class Progress;

class Upload {
  public:
    static constexpr qint64 UploadBlockSize = 256 * 1024;

    Upload(ConnectionState& connection, Session& session, SocketLayer& net,
           ControlConnection& control, DataConnection& data, Progress& progress, EngineView& view);

    // name: the local file name as LocalFiles lists it, in localPath; the remote file gets the
    // same name. True when the server confirmed the stored file and, when it knows SIZE, holds
    // every byte of it. Every failure has been reported by then (except a session ended under
    // the upload, which ends it silently). resumeAt > 0 goes on with a remote file that holds
    // that many bytes already: "REST n" and STOR, or APPE where REST is refused, and SIZE
    // afterwards must give the whole length. A cancelled upload says how much the server got.
    // `before`, when given, is asked once the local file is known to be sendable: it may skip
    // the file, resume it or give it another remote name.
    [[nodiscard]] QCoro::Task<bool> UploadFile(QString name, QString localPath, qint64 resumeAt = 0,
                                               BeforeUpload before = {});
    // Before an upload whose remote file the list shows smaller than the local one: SIZE. The
    // offset it could resume from (what the server holds, shorter than the local file), 0 when
    // it cannot.
    [[nodiscard]] QCoro::Task<qint64> ResumePoint(QString name, QString localPath,
                                                  qint64 listedRemoteSize);
    // PortOutData's handler: the data socket can take data.
    void UploadNotify();
    // How much of the file that moves has reached the server (the resume point included), as
    // far as the data socket (NoSocket: none yet) tells.
    [[nodiscard]] qint64 BytesReached(SocketHandle socket) const;

    NotificationSink PortOutData;

    // Called once per block as it is read, just before the progress refresh: the bytes read so
    // far, the file's length and the block's size. Lets tests see the block sequence.
    std::function<void(qint64 bytesDone, qint64 bytesTotal, qint64 blockBytes)> BlockRead;

  private:
    // Hands what is left of the current block to the socket; true once the block is out whole.
    bool sendRestOfBlock();
    void armWrite();
    void failSending(const QString& message);
    [[nodiscard]] QCoro::Task<bool> awaitFinalReply();
    // Drops the data connection (a reset: the server must never take what arrived for the whole
    // file) and reads the final reply still owed. False when the session ended meanwhile.
    [[nodiscard]] QCoro::Task<bool> dropAndSettle(int generation);
    // SIZE after the final reply: a server that holds another byte count failed the upload. A
    // server that does not know SIZE leaves the final reply as the word, except for a resumed
    // upload, which is whole only when SIZE says so.
    [[nodiscard]] QCoro::Task<bool> checkStoredSize(QString name, bool resumed);
    // Waits until the server has acknowledged every byte sent; false when it stops taking them.
    [[nodiscard]] QCoro::Task<bool> drainToServer(SocketHandle socket);
    // "Transfer of <name> failed: " and the server's refusal, or what else went wrong.
    void reportFailure(const QString& name, const QString& otherwise);
    [[nodiscard]] bool failureNow() const;
    // SIZE of the remote file; -1 when the server does not say.
    [[nodiscard]] QCoro::Task<qint64> remoteSize(QString name);
    // After a cancel: the ABOR, then what the server holds, said in a message.
    [[nodiscard]] QCoro::Task<> reportCancelled(QString name, SocketHandle socket);

    ConnectionState& s_;
    Session& session_;
    SocketLayer& net_;
    ControlConnection& control_;
    DataConnection& data_;
    Progress& progress_;
    EngineView& view_;
    QString sourcePath_;
    QFile source_;
    qint64 sourceLength_ = 0;
    qint64 readSoFar_ = 0;
    qint64 startAt_ = 0;  // where the source is read from: 0, or the resume point
    // The block that moves, made at the first upload and kept for the next.
    std::unique_ptr<char[]> block_;
    qint64 blockLength_ = 0;
    qint64 blockSent_ = 0;
    bool sendFailed_ = false;  // the local file could not be read mid-transfer
    QString sendFailure_;
};

}  // namespace kesto
