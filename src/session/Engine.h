#pragma once

// The engine: every subsystem's operations, wired to one Session and to the main window's controls.
// The main window owns the Session and builds one Engine on it; tests build both afresh.

#include <QObject>
#include <QString>
#include <functional>

#include "remote/RemoteDirectory.h"
#include "session/ConnectionLog.h"
#include "session/ControlConnection.h"
#include "session/Login.h"
#include "session/Session.h"
#include "session/SocketLayer.h"
#include "transfer/Batch.h"
#include "transfer/DataConnection.h"
#include "transfer/Download.h"
#include "transfer/Progress.h"
#include "transfer/TextRead.h"
#include "transfer/Upload.h"
#include "ui/MainControls.h"

namespace kesto {

class Engine : public QObject {
    Q_OBJECT
  public:
    Engine(Session& session, MainControls& ui, QObject* parent = nullptr);
    ~Engine() override;

    Session& session;
    MainControls& ui;

    SocketLayer net;
    NotificationSink PortInComm;
    NotificationSink PortInData;
    NotificationSink PortOutData;
    ConnectionLog log;
    ControlConnection control;
    LoginSequence login;
    Progress progress;
    DataConnection data;
    RemoteDirectory remote;
    Download download;
    Upload upload;
    TextRead textRead;
    Batch batch;

    // The one way the engine shows a message: a modal box titled "MORLEN" with one OK button.
    // Tests replace it to record the texts.
    std::function<void(const QString&)> ShowMessage;
    // Opens the read-only viewer on a file without waiting for it (VIEWLOG, READFILE).
    std::function<void(const QString&)> OpenViewer;
    // Asks the user a yes/no question (replacing a local file); tests replace it.
    std::function<bool(const QString&)> AskYesNo;
    // Reads LocalFiles again (after downloads); set by the window's local panes.
    std::function<void()> RefreshLocalFiles;

    // Start-up: the connection log with its start line. False when the log cannot be created.
    [[nodiscard]] bool StartUp();
    // EXIT: the closing line, every file closed, every socket released.
    void ShutDown();
    // VIEWLOG: closes the log and opens it in the viewer; the next line reopens it for appending.
    void ViewLog();

    // Ends the current session after a protocol failure or a DISCONNECT during a wait: closes the
    // connections, empties the remote lists and the host label, StatusBox back to "Idle". Any
    // operation still waiting ends without further messages.
    void EndSession();

    // Refuses a remote operation while another one waits for the server (a note in StatusBox).
    // Returns false when the caller must not start.
    [[nodiscard]] bool BeginOperation();
    void EndOperation();

    void SetStatus(const QString& text);
    // Empties both remote lists and the host label.
    void ClearRemotePanes();

  signals:
    // StatusBox got a new text.
    void statusChanged(const QString& text);
    // EXIT has run: the window closes the program.
    void shutDown();
    // The session was ended (a protocol failure, DISCONNECT during a wait).
    void sessionEnded();

  private:
    // Drops the data and control connections at once.
    void dropConnections();
    // What StatusBox showed before a refused operation's note; back when the running one ends.
    QString statusBeforeBusy_;
};

// Holds an operation for its lifetime: refused when another one is running.
class OperationScope {
  public:
    explicit OperationScope(Engine& e) : engine_(e), started_(e.BeginOperation()) {}
    ~OperationScope() {
        if (started_) {
            engine_.EndOperation();
        }
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    [[nodiscard]] bool started() const { return started_; }

  private:
    Engine& engine_;
    bool started_;
};

}  // namespace kesto
