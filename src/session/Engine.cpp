/*
 * Joins the subsystems to one session and the window's controls, and keeps the steps that cross
 * them: starting, ending a session, quitting, and letting one remote operation run at a time.
 * Socket notifications enter through the three sinks, which pass them to the control, data and
 * upload parts. Each successful BeginOperation needs its EndOperation, which is also where a
 * control connection closed during the operation turns into an ended session. EndSession and
 * ShutDown both raise SessionGeneration, by which code that kept the earlier number can tell that
 * its session is gone.
 */
#include "session/Engine.h"

#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QWidget>
#include <QtGlobal>

#include "ui/MessageBox.h"
#include "ui/TextViewer.h"

Q_LOGGING_CATEGORY(lcStartup, "kesto.startup", QtWarningMsg)

namespace kesto {

namespace {
const QString kBusyNote = QStringLiteral("Busy: wait for the current operation to finish");

QWidget* WindowOf(const MainControls& ui) {
    return ui.StatusBox ? ui.StatusBox->window() : nullptr;
}
}  // namespace

Engine::Engine(Session& s, MainControls& controls, QObject* parent)
    : QObject(parent),
      session(s),
      ui(controls),
      PortInComm(QStringLiteral("PortInComm")),
      PortInData(QStringLiteral("PortInData")),
      PortOutData(QStringLiteral("PortOutData")),
      log(s.LogFileName),
      control(*this),
      login(*this),
      progress(*this),
      data(*this),
      remote(*this),
      download(*this),
      upload(*this),
      textRead(*this),
      batch(*this) {
    PortInComm.plain = [this](SocketHandle) { control.ControlNotify(); };
    PortInComm.coded = [this](SocketHandle, int event, int error) {
        control.ControlConnectNotify(event, error);
    };
    PortInData.plain = [this](SocketHandle) { data.DataConnectNotify(); };
    PortInData.coded = [this](SocketHandle, int event, int) { data.DataEventNotify(event); };
    PortOutData.plain = [this](SocketHandle) { upload.UploadNotify(); };
    AskYesNo = [this](const QString& text) { return AskMorlenQuestion(WindowOf(ui), text); };
    // An empty std::function throws when called, so a do-nothing default stands here until the
    // local panes set their own.
    RefreshLocalFiles = [] {};
    ShowMessage = [this](const QString& text) { ShowMorlenMessage(WindowOf(ui), text); };
    OpenViewer = [this](const QString& file) { OpenTextViewer(file, WindowOf(ui)); };
}

Engine::~Engine() = default;

bool Engine::StartUp() {
    // What the socket layer reports about itself; a developer's aid, silent unless the
    // kesto.startup category is enabled.
    qCDebug(lcStartup).noquote() << "Qt Network version " << qVersion();
    qCDebug(lcStartup).noquote() << QString(33, QLatin1Char('+'));
    qCDebug(lcStartup).noquote() << "Asynchronous TCP sockets over QTcpSocket";
    qCDebug(lcStartup).noquote() << "Running";
    qCDebug(lcStartup).noquote() << "no socket limit";
    qCDebug(lcStartup).noquote() << "no datagrams";
    qCDebug(lcStartup).noquote() << "";
    qCDebug(lcStartup).noquote() << QString(33, QLatin1Char('+'));
    session.SystemType = QStringLiteral("UNIX");
    return log.Open();
}

void Engine::ShutDown() {
    // The closing line goes before Close, since a write to a closed log opens it again.
    log.WriteClosingLine();
    log.Close();
    control.CloseTrace();
    // Set before the sockets go, so an operation that unwinds later does not reach EndSession
    // through EndOperation.
    session.Quitting = true;
    ++session.SessionGeneration;
    dropConnections();
    emit shutDown();
}

void Engine::ViewLog() {
    log.Close();
    OpenViewer(session.LogFileName);
}

void Engine::dropConnections() {
    // A released handle becomes NoSocket, so a repeated call skips it, as when ShutDown follows
    // EndSession.
    for (SocketHandle* socket : {&session.DataSocket, &session.ControlSocket}) {
        if (*socket != NoSocket) {
            net.AbortSocket(*socket);
            *socket = NoSocket;
        }
    }
}

void Engine::ClearRemotePanes() {
    ui.RemoteHostDirectory->clear();
    ui.RemoteHostFiles->clear();
    ui.RemoteHostName->setText(QString());
}

void Engine::EndSession() {
    ++session.SessionGeneration;
    dropConnections();
    session.ControlClosed = true;
    session.ControlState = ControlIdle;
    session.DataState = DataIdle;
    ClearRemotePanes();
    SetStatus(QStringLiteral("Idle"));
    emit sessionEnded();
}

bool Engine::BeginOperation() {
    if (session.OperationRunning) {
        // A second refusal finds the note already showing, and saving that would lose the text to
        // restore. With "Idle" showing at first, two refusals still leave "Idle" saved.
        if (ui.StatusBox->text() != kBusyNote) {
            statusBeforeBusy_ = ui.StatusBox->text();
        }
        SetStatus(kBusyNote);
        return false;
    }
    session.OperationRunning = true;
    return true;
}

void Engine::EndOperation() {
    session.OperationRunning = false;
    // The note spoke of the operation that has now ended.
    if (ui.StatusBox->text() == kBusyNote) {
        SetStatus(statusBeforeBusy_);
    }
    // A server that closed the control connection during the operation has ended the session:
    // the window stops showing it as connected.
    if (session.ControlSocket != NoSocket && session.ControlClosed && !session.Quitting) {
        // EndSession sets the control socket to NoSocket, so this does not run twice for one
        // session.
        EndSession();
    }
}

void Engine::SetStatus(const QString& text) {
    ui.StatusBox->setText(text);
    emit statusChanged(text);
}

}  // namespace kesto
