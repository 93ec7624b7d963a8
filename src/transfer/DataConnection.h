#pragma once

// The data connection shared by listings, downloads, text reads and uploads: PASV and the port,
// the connect, and the receive side (PortInData's handlers), which streams every chunk to the
// receive file FTPDATA.TMP and refreshes the progress display once per chunk.

#include <QByteArray>
#include <QFile>
#include <QString>

#include "session/Session.h"
#include "session/Waits.h"

namespace kesto {

class Engine;

class DataConnection {
  public:
    static constexpr qint64 ChunkBytes = 1024;

    explicit DataConnection(Engine& engine);

    // PASV, its port, the connect to the control connection's host, and the wait until the
    // connection is established. On failure the step's message has been shown (a "227 " reply
    // that cannot be read ends the session); the result says whether the caller may go on.
    [[nodiscard]] bool OpenPassive();
    void OpenDataConnection(quint32 address, quint16 port);
    void CloseDataSocket(SocketHandle socket);

    // Recreates the receive file, sets DataReceiving and arms read and close notifications.
    // False when the receive file cannot be created (a message has been shown).
    [[nodiscard]] bool PrepareReceive();
    // Waits for both the final code at a line start and the end of the data. Done only when
    // the code arrived, every byte is in the closed receive file, and nothing failed.
    WaitResult WaitReceiveEnd(const QByteArray& code);
    // Closes the data socket after a transfer (every data socket is closed after its use) and
    // the receive file.
    void FinishTransfer();

    // PortInData's handlers.
    void DataConnectNotify();
    void DataEventNotify(int event);

    // The receive side's state of the current transfer.
    qint64 Received() const { return received_; }
    bool ReceiveFailed() const { return receiveFailed_; }
    bool ConnectFailed() const { return connectFailed_; }

  private:
    void openReceiveFile();
    void readAvailable();

    Engine& e_;
    QFile receiveFile_;
    qint64 received_ = 0;
    bool receiveFailed_ = false;  // the data connection broke or the file could not be written
    bool connectFailed_ = false;
};

}  // namespace kesto
