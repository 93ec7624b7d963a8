#pragma once

// KESTO's main window: the local lists at the top, the progress line, the remote host and
// directory, the remote lists and the status panel, with the FILE and CONNECTION menus. It shows
// what the engine tells it (it implements EngineView) and announces the user's commands as
// signals, with what was selected when they were given; it knows no engine.

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "session/EngineView.h"
#include "session/Session.h"
#include "ui/MainControls.h"

class QCloseEvent;
class QTimer;

namespace kesto {

class ListCommands;
class LocalPanes;
class ProgressDisplay;
class RemoteListModel;
class SecurityMark;

class MainForm : public QMainWindow, public EngineView {
    Q_OBJECT
  public:
    // The client area below the menu bar, in pixels (8535 x 5235 twips).
    static constexpr int ClientWidth = 569;
    static constexpr int ClientHeight = 349;

    // session: where the focus rule keeps the transfer direction.
    explicit MainForm(Session& session, QWidget* parent = nullptr);
    ~MainForm() override;

    MainControls& controls() { return controls_; }
    LocalPanes& localPanes() { return *panes_; }
    ProgressDisplay& progressDisplay() { return *progress_; }
    RemoteListModel& remoteDirectories() { return *directories_; }
    RemoteListModel& remoteFiles() { return *files_; }
    SecurityMark& securityMark() { return *mark_; }

    // What the commands act on, as the user sees it now.
    [[nodiscard]] QVector<ListingEntry> SelectedRemoteFiles() const;
    [[nodiscard]] QStringList SelectedLocalFiles() const;
    [[nodiscard]] QString LocalPath() const { return controls_.LocalPath; }
    // The directory entry RemoteHostDirectory's current row stands for; kind EntryNone if none.
    [[nodiscard]] ListingEntry CurrentRemoteDirectory() const;

    // EngineView.
    void ShowStatus(const QString& text) override;
    void ShowHostName(const QString& text) override;
    void ShowCurrentDirectory(const QString& path) override;
    void ShowListing(const RemoteListing& listing) override;
    void ShowTransferName(const QString& name) override;
    void ShowProgress(const TransferFigures& figures) override;
    void SetProgressVisible(ProgressShow show) override;
    void ShowSites(const QStringList& names) override;
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    Answer AskChoice(const QString& text, const QList<Answer>& answers) override;
    void OpenViewer(const QString& file, const QString& title) override;
    void RefreshLocalFiles() override;
    void ShowSecurity(const ConnectionSecurity& security) override;
    bool AskTrustCertificate(const CertificateQuestion& question) override;
    void SetCancelEnabled(bool enabled) override;

  signals:
    // The menu commands and control events.
    void transferChosen();
    void readFileChosen();
    void viewLogChosen();
    void exitChosen();
    void maintenanceChosen();
    void disconnectChosen();
    // A site entry of the CONNECTION menu, by its caption.
    void siteChosen(const QString& caption);
    // RemoteHostDirectory's double click (or Enter) on a directory.
    void remoteDirectoryActivated(const kesto::ListingEntry& dir);
    // The same on a link (it may lead to a folder or to a file).
    void remoteLinkActivated(const kesto::ListingEntry& link);
    // The close box.
    void closeBoxClosed();

    // FILE's Cancel (Escape) and the lists' commands (context menus and keys).
    void cancelChosen();
    void refreshChosen();
    void newFolderChosen(const QString& name);
    void renameChosen(const kesto::ListingEntry& entry, const QString& newName);
    void deleteChosen(const QVector<kesto::ListingEntry>& entries);
    void downloadFolderChosen(const kesto::ListingEntry& folder);
    void uploadFolderChosen(const QString& path);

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
    void addSiteEntry(const QString& caption, int index);

    static constexpr int FrameMs = 16;
    QElapsedTimer lastPaint_;
    QTimer* paintLater_ = nullptr;

    Session& session_;
    MainControls controls_;
    std::unique_ptr<LocalPanes> panes_;
    ListCommands* listCommands_ = nullptr;
    ProgressDisplay* progress_ = nullptr;
    RemoteListModel* directories_ = nullptr;
    RemoteListModel* files_ = nullptr;
    SecurityMark* mark_ = nullptr;
};

}  // namespace kesto
