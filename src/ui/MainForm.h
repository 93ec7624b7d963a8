#pragma once

// KESTO's main window: the quick-connect bar, the local lists at the top, the progress line, the
// remote host and directory, the remote lists and the status panel, with the FILE and CONNECTION
// menus. The panes grow with the window; splitters between them move as the user drags them, and
// the window keeps its size, the splitters and the columns in the settings file. It shows what
// the engine tells it (it implements EngineView) and announces the user's commands as signals,
// with what was selected when they were given; it knows no engine.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <functional>
#include <memory>

#include "core/EngineView.h"
#include "core/Session.h"
#include "ui/Looks.h"
#include "ui/MainControls.h"

class QCloseEvent;
class QSplitter;
class QTimer;

namespace kesto {

class ListCommands;
class ListDrops;
class LocalPanes;
class ProgressDisplay;
class QueuePane;
class QuickConnectBar;
class RemoteListModel;
class SecurityMark;
class Settings;

class MainForm : public QMainWindow, public EngineView {
    Q_OBJECT
  public:
    // The client area below the menu bar of old, in pixels at 96 dots per inch (8535 x 5235
    // twips): the window starts at this size scaled to the screen, or larger where its
    // controls need more.
    static constexpr int ClientWidth = 569;
    static constexpr int ClientHeight = 349;

    struct Options {
        // Where the local lists start; the process's current directory when empty.
        QString startFolder;
        // The folder last shown is kept in the settings (a desktop start opens it again).
        bool rememberFolder = false;
    };

    // session: where the focus rule keeps the transfer direction; settings: what the window
    // remembers (read before, written as the user changes it).
    MainForm(Session& session, Settings& settings, Options options, QWidget* parent = nullptr);
    MainForm(Session& session, Settings& settings, QWidget* parent = nullptr);
    ~MainForm() override;

    MainControls& controls() { return controls_; }
    LocalPanes& localPanes() { return *panes_; }
    ProgressDisplay& progressDisplay() { return *progress_; }
    RemoteListModel& remoteDirectories() { return *directories_; }
    RemoteListModel& remoteFiles() { return *files_; }
    SecurityMark& securityMark() { return *mark_; }
    QuickConnectBar& quickConnect() { return *quick_; }
    [[nodiscard]] ColourScheme colourScheme() const { return scheme_; }
    // Colours the window anew and keeps the choice in the settings.
    void setColourScheme(ColourScheme scheme);

    // What the commands act on, as the user sees it now.
    [[nodiscard]] QVector<ListingEntry> SelectedRemoteFiles() const;
    [[nodiscard]] QStringList SelectedLocalFiles() const;
    [[nodiscard]] QString LocalPath() const { return controls_.LocalPath; }
    // The directory entry RemoteHostDirectory's current row stands for; kind EntryNone if none.
    [[nodiscard]] ListingEntry CurrentRemoteDirectory() const;

    // The program tells the window how to learn whether a remote command could run now (a
    // session is open and no operation runs): a name for one is asked only then.
    void SetRemoteReady(std::function<bool()> ready);
    // ... and whether ending the program now would cut transfers that run or wait: EXIT and
    // the close box then ask first.
    void SetTransfersPending(std::function<bool()> pending);

    // Writes what changed in the settings now (the window writes them a moment after each
    // change, and when the program ends). Empty, or why they could not be written.
    QString SaveSettings();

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
    void AskYesNo(const QString& text, std::function<void(bool)> answer) override;
    void AskChoice(const QString& text, const QList<Answer>& answers,
                   std::function<void(Answer)> answer) override;
    void AskExistingFile(const ExistingFileQuestion& question,
                         std::function<void(ExistingFileDecision)> answer) override;
    void OpenViewer(const QString& file, const QString& title) override;
    void RefreshLocalFiles() override;
    void ShowSecurity(const ConnectionSecurity& security) override;
    void AskTrustCertificate(const CertificateQuestion& question,
                             std::function<void(bool)> answer) override;
    void AskTrustHostKey(const HostKeyQuestion& question,
                         std::function<void(bool)> answer) override;
    void AskPassphrase(const QString& keyFile,
                       std::function<void(std::optional<QString>, bool)> answer) override;
    void SetCancelEnabled(bool enabled) override;
    void ShowQueueItems(const QVector<TransferItem>& items) override;
    void DropQueueItems(const QVector<int>& ids) override;

    // The transfer queue pane below the lists; its commands are its signals.
    [[nodiscard]] QueuePane& queuePane() { return *queue_; }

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
    // RemoteHostDirectory's double click (or Enter) on a directory, and Backspace in a remote list
    // (the listing's "..").
    void remoteDirectoryActivated(const kesto::ListingEntry& dir);
    // The same on a link (it may lead to a folder or to a file).
    void remoteLinkActivated(const kesto::ListingEntry& link);
    // A path typed into CurrentDirectoryBox (empty: the folder shown, listed again).
    void remotePathEntered(const QString& path);
    // The close box.
    void closeBoxClosed();

    // FILE's Cancel (Escape) and the lists' commands (context menus and keys).
    void cancelChosen();
    void refreshChosen();
    void newFolderChosen(const QString& name);
    void renameChosen(const kesto::ListingEntry& entry, const QString& newName);
    void deleteChosen(const QVector<kesto::ListingEntry>& entries);
    void downloadFolderChosen(const kesto::ListingEntry& folder, const QString& localFolder);
    void uploadFolderChosen(const QString& path);
    // The transfer TRANSFER starts, for files named otherwise than by the selection and the
    // focus: a double click or Enter on a file, Download or Upload in a context menu, a drop.
    // DirectionDownload takes the remote files into localFolder, DirectionUpload the local
    // files of localFolder into the remote folder shown.
    void transferRequested(int direction, const QVector<kesto::ListingEntry>& remoteFiles,
                           const QStringList& localFiles, const QString& localFolder);
    // The quick-connect bar: connect to the site it names, or save it in the hotlist.
    void quickConnectChosen(const kesto::SiteRecord& site);
    void saveSiteChosen(const kesto::SiteRecord& site);

  protected:
    // The close box ends the program without the closing line.
    void closeEvent(QCloseEvent* event) override;
    // The window repaints at most once a frame. While data streams, every chunk changes the
    // throughput caption, and repainting at every pass of the event loop would cost more than
    // receiving the data; a request within a frame of the last paint is made again when the
    // frame is over.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // EXIT and the close box: `end` runs at once, or once the user agreed to cut the transfers
    // that run or wait (Cancel, the default, keeps everything going).
    void endAsked(std::function<void()> end);
    void buildControls(QWidget* client);
    void buildMenus();
    void wireCommands();
    void setKeyboardOrder();
    void applyLooks();
    // FILE's Options: the Options window, opened without waiting; OK applies what it shows.
    void openOptions();
    void addSiteEntry(const QString& caption, int index);
    void startingSize();

    // What the window remembers, as the settings keep it.
    [[nodiscard]] QMap<QString, QString> layoutNow() const;
    void restoreLayout();
    // Something the window remembers may have changed: written a moment later.
    void noteChange();
    void saveLayoutChanges();

    static constexpr int FrameMs = 16;
    QElapsedTimer lastPaint_;
    QTimer* paintLater_ = nullptr;

    Session& session_;
    Settings& settings_;
    Options options_;
    ColourScheme scheme_ = ColourScheme::Desktop;
    MainControls controls_;
    std::unique_ptr<LocalPanes> panes_;
    ListCommands* listCommands_ = nullptr;
    std::function<bool()> transfersPending_;
    bool endAsking_ = false;  // the question before the end is open
    bool endAgreed_ = false;  // the user agreed: the close box closes now
    ListDrops* drops_ = nullptr;
    ProgressDisplay* progress_ = nullptr;
    RemoteListModel* directories_ = nullptr;
    RemoteListModel* files_ = nullptr;
    SecurityMark* mark_ = nullptr;
    QuickConnectBar* quick_ = nullptr;
    QueuePane* queue_ = nullptr;
    // The lists above, the queue pane below.
    QSplitter* queueSplitter_ = nullptr;
    // The path CurrentDirectoryBox was last told to show, as shown.
    QString shownPath_;

    // The layout as it stood once the window was first shown: only what differs from it is
    // the user's and goes into the settings.
    QMap<QString, QString> baseline_;
    bool baselineTaken_ = false;
    QSize normalSize_;
    QTimer* saveLater_ = nullptr;
    bool saveFailureShown_ = false;
};

}  // namespace kesto
