#pragma once

// KESTO's main window: the local lists at the top, the progress line, the remote host and
// directory, the remote lists and the status panel, with the FILE and CONNECTION menus. It owns
// the session state, the engine that works on it and the sites (hotlist, passwords, site menu),
// and runs the start-up before it is shown.

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "session/Session.h"
#include "ui/MainControls.h"

class QCloseEvent;
class QTimer;

namespace kesto {

class Engine;
class LocalPanes;
class Sites;

class MainForm : public QMainWindow {
    Q_OBJECT
  public:
    // The client area below the menu bar, in pixels (8535 x 5235 twips).
    static constexpr int ClientWidth = 569;
    static constexpr int ClientHeight = 349;

    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    Session& session() { return session_; }
    Engine& engine() { return *engine_; }
    MainControls& controls() { return controls_; }
    LocalPanes& localPanes() { return *panes_; }
    Sites& sites() { return *sites_; }

    // Reads the local file list again (after a batch of downloads).
    void RefreshLocalFiles();

    // Ends the program after EXIT or the close box. Tests replace it; the program quits the
    // application, which also ends every nested event loop of a waiting operation.
    std::function<void()> EndProgram;

    // Menu commands and control events.
    void onTransfer();
    void onReadFile();
    void onMaintenance();
    void onRemoteDirectoryDoubleClicked();
    void onViewLog();
    void onDisconnect();
    void onExit();

  protected:
    // The close box ends the program without the closing line.
    void closeEvent(QCloseEvent* event) override;
    // The window repaints at most once a frame. While data streams, every chunk changes the
    // throughput caption, and repainting at every pass of the event loop would cost more than
    // receiving the data; a request within a frame of the last paint is made again when the
    // frame is over.
    bool event(QEvent* event) override;

  private:
    void buildControls(QWidget* client);
    void buildMenus();
    void wireCommands();
    void setKeyboardOrder();

    static constexpr int FrameMs = 16;
    QElapsedTimer lastPaint_;
    QTimer* paintLater_ = nullptr;

    Session session_;
    MainControls controls_;
    std::unique_ptr<LocalPanes> panes_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Sites> sites_;
};

}  // namespace kesto
