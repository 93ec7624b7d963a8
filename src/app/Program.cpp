#include "app/Program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "ui/AliasForm.h"
#include "ui/QueuePane.h"

namespace kesto {

namespace {

// Where a desktop start opens the local lists: the folder last shown there, or the home folder.
QString DesktopStartFolder(const Settings& settings) {
    const QString last = settings.Text(QStringLiteral("Window/LastLocalFolder"));
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

}  // namespace

Program::Program(CredentialStore::Options storeOptions, ProgramStart start, QObject* parent)
    : QObject(parent), EndProgram([] { QCoreApplication::quit(); }) {
    settingsNote_ = settings_.Load();
    MainForm::Options options;
    if (start.desktop) {
        options.startFolder = DesktopStartFolder(settings_);
        options.rememberFolder = true;
    }
    form_ = std::make_unique<MainForm>(session_, settings_, options);
    engine_ = std::make_unique<Engine>(session_, *form_, std::move(storeOptions));
    engine_->SetTransfersAtOnce(settings_.TransfersAtOnce());
    connect(&settings_, &Settings::transfersAtOnceChanged, this,
            [this](int count) { engine_->SetTransfersAtOnce(count); });
    MainForm* f = form_.get();
    // Whether a remote command could run now: the window asks before it asks for a name.
    f->SetRemoteReady([this] { return engine_->RemoteReady(); });
    // The one place that decides whether ending now cuts transfers.
    f->SetTransfersPending([this] { return engine_->TransfersPending(); });
    connect(f, &MainForm::transferChosen, this, [this] { onTransfer(); });
    connect(f, &MainForm::readFileChosen, this, [this] { onReadFile(); });
    connect(f, &MainForm::viewLogChosen, this, [this] { onViewLog(); });
    connect(f, &MainForm::exitChosen, this, [this] { onExit(); });
    connect(f, &MainForm::maintenanceChosen, this, [this] { onMaintenance(); });
    connect(f, &MainForm::disconnectChosen, this, [this] { onDisconnect(); });
    connect(f, &MainForm::siteChosen, this,
            [this](const QString& caption) { engine_->Launch(engine_->ConnectToSite(caption)); });
    connect(f, &MainForm::remoteDirectoryActivated, this,
            [this](const ListingEntry& dir) { onRemoteDirectoryActivated(dir); });
    connect(f, &MainForm::remotePathEntered, this,
            [this](const QString& path) { onRemotePathEntered(path); });
    connect(f, &MainForm::remoteLinkActivated, this, [this](const ListingEntry& link) {
        engine_->Launch(engine_->OpenRemoteLink(link, form_->LocalPath()));
    });
    connect(f, &MainForm::closeBoxClosed, this, [this] { onCloseBox(); });
    connect(f, &MainForm::cancelChosen, this, [this] { onCancel(); });
    connect(f, &MainForm::refreshChosen, this, [this] { onRefresh(); });
    connect(f, &MainForm::newFolderChosen, this,
            [this](const QString& name) { onNewFolder(name); });
    connect(f, &MainForm::renameChosen, this,
            [this](const ListingEntry& entry, const QString& name) { onRename(entry, name); });
    connect(f, &MainForm::deleteChosen, this,
            [this](const QVector<ListingEntry>& entries) { onDelete(entries); });
    connect(f, &MainForm::downloadFolderChosen, this,
            [this](const ListingEntry& folder, const QString& local) {
                onDownloadFolder(folder, local);
            });
    connect(
        f, &MainForm::transferRequested, this,
        [this](int direction, const QVector<ListingEntry>& remote, const QStringList& local,
               const QString& folder) { onTransferRequested(direction, remote, local, folder); });
    connect(f, &MainForm::quickConnectChosen, this,
            [this](const SiteRecord& site) { onQuickConnect(site); });
    connect(f, &MainForm::saveSiteChosen, this,
            [this](const SiteRecord& site) { onSaveSite(site); });
    connect(f, &MainForm::uploadFolderChosen, this,
            [this](const QString& path) { onUploadFolder(path); });
    // The queue pane's commands.
    QueuePane* queue = &f->queuePane();
    connect(queue, &QueuePane::cancelChosen, this,
            [this](const QVector<int>& ids) { engine_->CancelQueued(ids); });
    connect(queue, &QueuePane::cancelAllChosen, this, [this] { engine_->CancelAllQueued(); });
    connect(queue, &QueuePane::retryFailedChosen, this, [this] { engine_->RetryFailed(); });
    connect(queue, &QueuePane::removeFinishedChosen, this, [this] { engine_->RemoveFinished(); });
    // EXIT has written the closing line and released everything: the program ends.
    connect(engine_.get(), &Engine::shutDown, this, [this] { EndProgram(); });
}

Program::~Program() {
    // The engine reports to the window until its last word.
    engine_.reset();
    form_.reset();
}

void Program::StartUp() {
    (void)engine_->StartUp();
    // Said once; the program goes on with what it could read.
    if (!settingsNote_.isEmpty()) {
        form_->ShowMessage(settingsNote_);
        settingsNote_.clear();
    }
}

void Program::onTransfer() {
    // The direction the focus rule gives as the command is given.
    engine_->Launch(engine_->Transfer(session_.TransferDirection, form_->SelectedRemoteFiles(),
                                      form_->SelectedLocalFiles(), form_->LocalPath()));
}

void Program::onReadFile() {
    const QVector<ListingEntry> chosen = form_->SelectedRemoteFiles();
    // With nothing chosen nothing is read, but a session the server ended is offered again.
    engine_->Launch(engine_->ReadFile(chosen.isEmpty() ? ListingEntry() : chosen.first()));
}

void Program::onTransferRequested(int direction, const QVector<ListingEntry>& remoteFiles,
                                  const QStringList& localFiles, const QString& localFolder) {
    // The direction the command names, for this transfer alone: the focus rule's stays.
    engine_->Launch(
        engine_->Transfer(std::uint16_t(direction), remoteFiles, localFiles, localFolder));
}

void Program::onQuickConnect(const SiteRecord& site) {
    engine_->Launch(engine_->ConnectToSite(site));
}

void Program::onSaveSite(const SiteRecord& site) {
    engine_->Launch(saveSite(site));
}

QCoro::Task<> Program::saveSite(SiteRecord site) {
    const Sites::Added saved = co_await engine_->sites.AddSite(site);
    if (!saved.message.isEmpty()) {
        form_->ShowMessage(saved.message);
    }
}

void Program::onMaintenance() {
    // Modal to the main window, answered through its buttons; it goes once it is closed.
    auto* manager = new AliasForm(engine_->sites, form_.get());
    manager->setAttribute(Qt::WA_DeleteOnClose);
    manager->open();
}

void Program::onRemoteDirectoryActivated(const ListingEntry& dir) {
    engine_->Launch(engine_->OpenRemoteDirectory(dir));
}

void Program::onRemotePathEntered(const QString& path) {
    engine_->Launch(engine_->OpenRemotePath(path));
}

void Program::onViewLog() {
    engine_->ViewLog();
}

void Program::onDisconnect() {
    engine_->Launch(engine_->Disconnect());
}

void Program::onExit() {
    // Set first, so a wait this command interrupts ends instead of waiting on.
    session_.Quitting = true;
    (void)form_->SaveSettings();
    engine_->ShutDown();
}

void Program::WatchSignals() {
    signals_ = std::make_unique<SignalExit>();
    connect(signals_.get(), &SignalExit::received, this, [this](int signal) {
        // Once is enough: a second signal while the first is handled changes nothing.
        if (!session_.Quitting) {
            // Nobody may be there to see what it cut short: the log keeps it.
            engine_->LogEndedBy(SignalName(signal));
            onCloseBox();
        }
    });
}

void Program::onCancel() {
    engine_->Cancel();
}

void Program::onRefresh() {
    engine_->Launch(engine_->Refresh());
}

void Program::onNewFolder(const QString& name) {
    engine_->Launch(engine_->NewFolder(name));
}

void Program::onRename(const ListingEntry& entry, const QString& newName) {
    engine_->Launch(engine_->Rename(entry, newName));
}

void Program::onDelete(const QVector<ListingEntry>& entries) {
    engine_->Launch(engine_->Delete(entries));
}

void Program::onDownloadFolder(const ListingEntry& folder, const QString& localFolder) {
    engine_->Launch(engine_->DownloadFolder(folder, localFolder));
}

void Program::onUploadFolder(const QString& path) {
    engine_->Launch(engine_->UploadFolder(path));
}

void Program::onCloseBox() {
    // Every connection goes as with EXIT, but the close box writes no closing line.
    (void)form_->SaveSettings();
    engine_->Abandon();
    EndProgram();
}

}  // namespace kesto
