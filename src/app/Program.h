#pragma once

// The program as the user meets it: one Session, the main window, and the engine built on the
// window, with the window's commands routed to the engine's operations. Tests build one afresh.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>

#include "app/Engine.h"
#include "app/SignalExit.h"
#include "core/Session.h"
#include "sites/Settings.h"
#include "ui/MainForm.h"

namespace kesto {

struct ProgramStart {
    // Started from the desktop: the local lists open in the folder last shown there, or in the
    // home folder, not among the program's work files.
    bool desktop = false;
};

class Program : public QObject {
    Q_OBJECT
  public:
    explicit Program(CredentialStore::Options storeOptions = {}, ProgramStart start = {},
                     QObject* parent = nullptr);
    ~Program() override;

    Session& session() { return session_; }
    MainForm& form() { return *form_; }
    Engine& engine() { return *engine_; }
    MainControls& controls() { return form_->controls(); }
    Settings& settings() { return settings_; }

    // Start-up, before the window is first shown: the hotlist with its site menu, then the
    // connection log with its start line.
    void StartUp();

    // Ends the program after EXIT or the close box (every operation has ended by then). Tests
    // replace it; the program quits the application.
    std::function<void()> EndProgram;

    // SIGTERM, SIGINT and SIGHUP end the program as the close box does, through the event loop.
    void WatchSignals();

    // The commands, as the window's menus and lists give them.
    void onTransfer();
    void onReadFile();
    void onMaintenance();
    void onRemoteDirectoryActivated(const ListingEntry& dir);
    // A path typed into CurrentDirectoryBox (empty: the folder shown, listed again).
    void onRemotePathEntered(const QString& path);
    // A transfer named by the window (a double click, Download or Upload, a drop): the same
    // transfer TRANSFER starts, in the given direction.
    void onTransferRequested(int direction, const QVector<ListingEntry>& remoteFiles,
                             const QStringList& localFiles, const QString& localFolder);
    void onQuickConnect(const SiteRecord& site);
    void onSaveSite(const SiteRecord& site);
    void onViewLog();
    void onDisconnect();
    void onExit();
    void onCloseBox();
    void onCancel();
    void onRefresh();
    void onNewFolder(const QString& name);
    void onRename(const ListingEntry& entry, const QString& newName);
    void onDelete(const QVector<ListingEntry>& entries);
    void onDownloadFolder(const ListingEntry& folder, const QString& localFolder);
    void onUploadFolder(const QString& path);

  private:
    // Save as Site: the site into the hotlist, its password into the store.
    [[nodiscard]] QCoro::Task<> saveSite(SiteRecord site);

    Session session_;
    // Read before the window is built: it lays itself out from them.
    Settings settings_;
    QString settingsNote_;
    std::unique_ptr<MainForm> form_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SignalExit> signals_;
};

}  // namespace kesto
