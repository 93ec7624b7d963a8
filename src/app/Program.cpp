#include "app/Program.h"

#include <QCoreApplication>

#include "ui/AliasForm.h"

namespace kesto {

Program::Program(CredentialStore::Options storeOptions, QObject* parent)
    : QObject(parent), EndProgram([] { QCoreApplication::quit(); }) {
    form_ = std::make_unique<MainForm>(session_);
    engine_ = std::make_unique<Engine>(session_, *form_, std::move(storeOptions));
    MainForm* f = form_.get();
    connect(f, &MainForm::transferChosen, this, [this] { onTransfer(); });
    connect(f, &MainForm::readFileChosen, this, [this] { onReadFile(); });
    connect(f, &MainForm::viewLogChosen, this, [this] { onViewLog(); });
    connect(f, &MainForm::exitChosen, this, [this] { onExit(); });
    connect(f, &MainForm::maintenanceChosen, this, [this] { onMaintenance(); });
    connect(f, &MainForm::disconnectChosen, this, [this] { onDisconnect(); });
    connect(f, &MainForm::siteChosen, this,
            [this](const QString& caption) { engine_->ConnectToSite(caption); });
    connect(f, &MainForm::remoteDirectoryActivated, this,
            [this](const ListingEntry& dir) { onRemoteDirectoryActivated(dir); });
    connect(f, &MainForm::remoteLinkActivated, this, [this](const ListingEntry& link) {
        engine_->OpenRemoteLink(link, form_->LocalPath());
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
            [this](const ListingEntry& folder) { onDownloadFolder(folder); });
    connect(f, &MainForm::uploadFolderChosen, this,
            [this](const QString& path) { onUploadFolder(path); });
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
}

void Program::onTransfer() {
    engine_->Transfer(form_->SelectedRemoteFiles(), form_->SelectedLocalFiles(),
                      form_->LocalPath());
}

void Program::onReadFile() {
    const QVector<ListingEntry> chosen = form_->SelectedRemoteFiles();
    // With nothing chosen nothing is read, but a session the server ended is offered again.
    engine_->ReadFile(chosen.isEmpty() ? ListingEntry() : chosen.first());
}

void Program::onMaintenance() {
    AliasForm manager(engine_->sites, form_.get());
    manager.exec();
}

void Program::onRemoteDirectoryActivated(const ListingEntry& dir) {
    engine_->OpenRemoteDirectory(dir);
}

void Program::onViewLog() {
    engine_->ViewLog();
}

void Program::onDisconnect() {
    engine_->login.Disconnect();
}

void Program::onExit() {
    // Set first, so a wait this command interrupts ends instead of waiting on.
    session_.Quitting = true;
    engine_->ShutDown();
}

void Program::WatchSignals() {
    signals_ = std::make_unique<SignalExit>();
    connect(signals_.get(), &SignalExit::received, this, [this](int) {
        // Once is enough: a second signal while the first is handled changes nothing.
        if (!session_.Quitting) {
            onCloseBox();
        }
    });
}

void Program::onCancel() {
    engine_->Cancel();
}

void Program::onRefresh() {
    engine_->remote.Refresh();
}

void Program::onNewFolder(const QString& name) {
    engine_->remoteFiles.NewFolder(name);
}

void Program::onRename(const ListingEntry& entry, const QString& newName) {
    engine_->remoteFiles.Rename(entry, newName);
}

void Program::onDelete(const QVector<ListingEntry>& entries) {
    engine_->remoteFiles.Delete(entries);
}

void Program::onDownloadFolder(const ListingEntry& folder) {
    engine_->folders.DownloadFolder(folder, form_->LocalPath());
}

void Program::onUploadFolder(const QString& path) {
    engine_->folders.UploadFolder(path);
}

void Program::onCloseBox() {
    // Every connection goes as with EXIT, but the close box writes no closing line.
    engine_->Abandon();
    EndProgram();
}

}  // namespace kesto
