#pragma once

// The view the subsystems report to. It passes everything on to the window (or a test's
// recorder), except while a folder transfer runs: the messages of its many files are gathered
// then, and the folder transfer shows them in one summary, so a tree with failures does not
// bring a box per file.

#include <QStringList>
#include <functional>
#include <utility>

#include "core/EngineView.h"

namespace kesto {

class ViewRelay : public EngineView {
  public:
    explicit ViewRelay(EngineView& target) : target_(target) {}

    // From now on messages are kept instead of shown.
    void BeginGathering() {
        gathering_ = true;
        gathered_.clear();
    }
    // The messages kept so far; gathering goes on.
    QStringList TakeGathered() { return std::exchange(gathered_, {}); }
    // Messages are shown again; returns those kept and not taken yet.
    QStringList EndGathering() {
        gathering_ = false;
        return TakeGathered();
    }

    void ShowStatus(const QString& text) override { target_.ShowStatus(text); }
    void ShowHostName(const QString& text) override { target_.ShowHostName(text); }
    void ShowCurrentDirectory(const QString& path) override { target_.ShowCurrentDirectory(path); }
    void ShowListing(const RemoteListing& listing) override { target_.ShowListing(listing); }
    void ShowTransferName(const QString& name) override { target_.ShowTransferName(name); }
    void ShowProgress(const TransferFigures& figures) override {
        if (ProgressSeen) {
            ProgressSeen(figures);
        }
        target_.ShowProgress(figures);
    }
    void SetProgressVisible(ProgressShow show) override { target_.SetProgressVisible(show); }
    void ShowSites(const QStringList& names) override { target_.ShowSites(names); }
    void ShowMessage(const QString& text) override {
        if (MessageSeen) {
            MessageSeen(text);
        }
        if (gathering_) {
            gathered_ << text;
        } else {
            target_.ShowMessage(text);
        }
    }
    void AskYesNo(const QString& text, std::function<void(bool)> answer) override {
        target_.AskYesNo(text, std::move(answer));
    }
    void AskChoice(const QString& text, const QList<Answer>& answers,
                   std::function<void(Answer)> answer) override {
        target_.AskChoice(text, answers, std::move(answer));
    }
    void AskExistingFile(const ExistingFileQuestion& question,
                         std::function<void(ExistingFileDecision)> answer) override {
        target_.AskExistingFile(question, std::move(answer));
    }
    void OpenViewer(const QString& file, const QString& title) override {
        target_.OpenViewer(file, title);
    }
    void RefreshLocalFiles() override { target_.RefreshLocalFiles(); }
    void ShowSecurity(const ConnectionSecurity& security) override {
        target_.ShowSecurity(security);
    }
    void AskTrustCertificate(const CertificateQuestion& question,
                             std::function<void(bool)> answer) override {
        target_.AskTrustCertificate(question, std::move(answer));
    }
    void AskTrustHostKey(const HostKeyQuestion& question,
                         std::function<void(bool)> answer) override {
        target_.AskTrustHostKey(question, std::move(answer));
    }
    void AskPassphrase(const QString& keyFile,
                       std::function<void(std::optional<QString>, bool)> answer) override {
        target_.AskPassphrase(keyFile, std::move(answer));
    }
    void SetCancelEnabled(bool enabled) override { target_.SetCancelEnabled(enabled); }
    void ShowQueueItems(const QVector<TransferItem>& items) override {
        target_.ShowQueueItems(items);
    }
    void DropQueueItems(const QVector<int>& ids) override { target_.DropQueueItems(ids); }

    // What the transfer queue follows of the session's own transfers: their figures and what
    // is said about them (a failed file's reason), whether shown or gathered.
    std::function<void(const TransferFigures&)> ProgressSeen;
    std::function<void(const QString&)> MessageSeen;

  private:
    EngineView& target_;
    bool gathering_ = false;
    QStringList gathered_;
};

}  // namespace kesto
