#pragma once

// The program as the user meets it: one Session, the main window, and the engine built on the
// window, with the window's commands routed to the engine's operations. Tests build one afresh.

#include <QObject>
#include <functional>
#include <memory>

#include "app/Engine.h"
#include "app/SignalExit.h"
#include "session/Session.h"
#include "ui/MainForm.h"

namespace kesto {

class Program : public QObject {
    Q_OBJECT
  public:
    explicit Program(CredentialStore::Options storeOptions = {}, QObject* parent = nullptr);
    ~Program() override;

    Session& session() { return session_; }
    MainForm& form() { return *form_; }
    Engine& engine() { return *engine_; }
    MainControls& controls() { return form_->controls(); }

    // Start-up, before the window is first shown: the hotlist with its site menu, then the
    // connection log with its start line.
    void StartUp();

    // Ends the program after EXIT or the close box. Tests replace it; the program quits the
    // application, which also ends every nested event loop of a waiting operation.
    std::function<void()> EndProgram;

    // SIGTERM, SIGINT and SIGHUP end the program as the close box does, through the event loop.
    void WatchSignals();

    // The commands, as the window's menus and lists give them.
    void onTransfer();
    void onReadFile();
    void onMaintenance();
    void onRemoteDirectoryActivated(const ListingEntry& dir);
    void onViewLog();
    void onDisconnect();
    void onExit();
    void onCloseBox();
    void onCancel();
    void onRefresh();
    void onNewFolder(const QString& name);
    void onRename(const ListingEntry& entry, const QString& newName);
    void onDelete(const QVector<ListingEntry>& entries);
    void onDownloadFolder(const ListingEntry& folder);
    void onUploadFolder(const QString& path);

  private:
    Session session_;
    std::unique_ptr<MainForm> form_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SignalExit> signals_;
};

}  // namespace kesto
