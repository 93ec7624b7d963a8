#pragma once

// An engine on a recording view for the engine tests: no widget anywhere. The view keeps what
// the engine reported (status, host, directory, listing, progress figures, messages, questions,
// viewer calls) and makes the captions the window would show from the same rules, so a test can
// read "the throughput caption" without a label. The work files land in a fresh current
// directory.

#include <QMap>
#include <QStringList>
#include <QVector>
#include <memory>

#include "app/Engine.h"
#include "core/EngineView.h"
#include "core/PartialFile.h"
#include "core/Session.h"
#include "support/TestSupport.h"

namespace kesto::test {

class RecordingView : public EngineView {
  public:
    void ShowStatus(const QString& text) override;
    void ShowHostName(const QString& text) override { RemoteHostName = text; }
    void ShowCurrentDirectory(const QString& path) override { CurrentDirectoryBox = path; }
    void ShowListing(const RemoteListing& l) override { listing = l; }
    void ShowTransferName(const QString& name) override { FileNameTransferring = name; }
    void ShowProgress(const TransferFigures& f) override;
    void SetProgressVisible(ProgressShow show) override;
    void ShowSites(const QStringList& names) override { sites = names; }
    void ShowMessage(const QString& text) override { messages << text; }
    void AskYesNo(const QString& text, std::function<void(bool)> answer) override {
        questions << text;
        if (holdQuestions) {
            heldYesNo << std::move(answer);
        } else {
            answer(answerYes);
        }
    }
    void AskChoice(const QString& text, const QList<Answer>& answers,
                   std::function<void(Answer)> answer) override {
        choices << text;
        offered << answers;
        answer(choiceAnswers.isEmpty() ? choiceAnswer : choiceAnswers.takeFirst());
    }
    // The question on a file that is there already: its text joins the questions too, and it
    // is answered as a Yes/No question would have meant (Yes: resume where it may, otherwise
    // overwrite; No: skip) unless the test gave the decisions.
    void AskExistingFile(const ExistingFileQuestion& question,
                         std::function<void(ExistingFileDecision)> answer) override {
        questions << question.text;
        existingQuestions << question;
        if (!existingAnswers.isEmpty()) {
            answer(existingAnswers.takeFirst());
        } else if (holdQuestions) {
            heldExisting << std::move(answer);
        } else if (!answerYes) {
            answer(ExistingFileDecision{});
        } else {
            answer({question.resumable ? ExistingAction::Resume : ExistingAction::Overwrite,
                    QString(), false});
        }
    }
    void OpenViewer(const QString& file, const QString& title) override {
        viewed << file;
        viewedTitles << title;
    }
    void RefreshLocalFiles() override { ++localRefreshes; }
    void ShowSecurity(const ConnectionSecurity& shown) override { security = shown; }
    void AskTrustCertificate(const CertificateQuestion& question,
                             std::function<void(bool)> answer) override {
        certificateQuestions << question;
        answer(trustCertificate);
    }
    void AskTrustHostKey(const HostKeyQuestion& question,
                         std::function<void(bool)> answer) override {
        hostKeyQuestions << question;
        answer(trustHostKey);
    }
    void AskPassphrase(const QString& keyFile,
                       std::function<void(std::optional<QString>, bool)> answer) override {
        passphraseAsked << keyFile;
        answer(passphrase, keepPassphrase);
    }
    void SetCancelEnabled(bool enabled) override {
        cancelEnabled = enabled;
        if (enabled) {
            ++cancelOffers;
        }
    }

    // The transfer queue as the window would show it: every item by its id, and the most that
    // ran at one time.
    void ShowQueueItems(const QVector<TransferItem>& items) override;
    void DropQueueItems(const QVector<int>& ids) override {
        for (const int id : ids) {
            running -= queue.value(id).state == TransferItem::Running ? 1 : 0;
            queue.remove(id);
        }
    }
    QMap<int, TransferItem> queue;
    int running = 0;
    int mostRunning = 0;
    // The queue's items in this state.
    [[nodiscard]] int QueueItems(TransferItem::State state) const;

    // The remote lists' item texts, as the window shows them.
    [[nodiscard]] QStringList RemoteDirectoryItems() const;
    [[nodiscard]] QStringList RemoteFileItems() const;
    // The file entries with these names (in list order), as a selection for TRANSFER.
    [[nodiscard]] QVector<ListingEntry> RemoteFilesNamed(const QStringList& names) const;
    [[nodiscard]] ListingEntry RemoteFile(const QString& name) const;
    // The directory entry of this name, as a double click hands it over (kind EntryNone if the
    // list shows none).
    [[nodiscard]] ListingEntry RemoteFolder(const QString& name) const;

    // The captions the progress display would show for the last figures.
    [[nodiscard]] QString PercentLabel() const;
    [[nodiscard]] QString Throughput() const;
    [[nodiscard]] QString TimeRemaining() const;
    [[nodiscard]] QString CurrentFileNumber() const;
    [[nodiscard]] QString TotalFileNumber() const;
    [[nodiscard]] qint64 BarTwips() const;
    // Whether the whole progress group / the throughput labels are shown.
    [[nodiscard]] bool ProgressGroupVisible() const { return progressShown == ProgressShow::Whole; }
    [[nodiscard]] bool ThroughputVisible() const { return progressShown != ProgressShow::Hidden; }

    QString StatusBox{QStringLiteral("Idle")};
    QString RemoteHostName;
    QString CurrentDirectoryBox;
    QString FileNameTransferring;
    RemoteListing listing;
    TransferFigures figures;
    bool anyFigures = false;
    ProgressShow progressShown = ProgressShow::Hidden;
    QStringList sites;

    QStringList messages;    // every ShowMessage text, in order
    QStringList questions;   // every AskYesNo text
    bool answerYes = false;  // what AskYesNo answers
    // AskYesNo holds its questions instead of answering: the test answers later, or never.
    bool holdQuestions = false;
    QList<std::function<void(bool)>> heldYesNo;
    QVector<ExistingFileQuestion> existingQuestions;  // every question on a file there already
    QList<ExistingFileDecision> existingAnswers;      // what the next ones answer, in order
    QList<std::function<void(ExistingFileDecision)>> heldExisting;  // held, as heldYesNo
    QStringList choices;                                            // every AskChoice text
    QList<QList<Answer>> offered;  // the answers each of them offered
    QList<Answer> choiceAnswers;   // what the next ones answer, in order
    // What the others answer: Yes, as a user who goes on (a plain login of a test that is about
    // something else).
    Answer choiceAnswer = Answer::Yes;
    QStringList viewed;        // files handed to OpenViewer
    QStringList viewedTitles;  // their titles
    QStringList statusTrail;   // every distinct StatusBox text, in order
    // The file counter ("1 of 3") at every change of the figures, distinct in a row.
    QStringList counterTrail;
    int localRefreshes = 0;
    ConnectionSecurity security;                        // the mark beside the host name
    QVector<CertificateQuestion> certificateQuestions;  // every question window, in order
    bool trustCertificate = false;                      // what the question window answers
    QVector<HostKeyQuestion> hostKeyQuestions;          // every host key question, in order
    bool trustHostKey = false;                          // what the host key question answers
    QStringList passphraseAsked;                        // the key files a passphrase was asked for
    std::optional<QString> passphrase;                  // what that question answers
    bool keepPassphrase = false;                        // and whether to keep it
    // Told of every figures as they come (a test cuts a transfer at a chosen point).
    std::function<void(const TransferFigures&)> onProgress;
    bool cancelEnabled = false;  // Cancel is offered now
    int cancelOffers = 0;        // how often it was offered
};

class EngineFixture {
  public:
    explicit EngineFixture(int waitTimeoutMs = 5000);
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    // Logs in to host text "127.0.0.1:port" with the given user and password.
    bool Login(const QString& host, const QString& user, const QString& password);
    // TRANSFER in the given direction: the remote files of these names (downloads) or the local
    // files of these names (uploads), from and into localPath.
    void Transfer(std::uint16_t direction, const QStringList& names);
    // READFILE on the remote file of this name.
    void ReadFile(const QString& name);

    QString StatusText() const { return view.StatusBox; }
    QStringList RemoteDirectoryItems() const { return view.RemoteDirectoryItems(); }
    QStringList RemoteFileItems() const { return view.RemoteFileItems(); }

    ScopedWorkDir workDir;
    Session session;
    RecordingView view;
    std::unique_ptr<Engine> engine;
    // The session connection's own state.
    ConnectionState& conn;
    // Where downloads go and uploads come from (the window's LocalPath).
    QString localPath;

    // Shorthands for the view's records.
    QStringList& messages;
    QStringList& questions;
    bool& answerYes;
    QStringList& viewed;
    QStringList& statusTrail;
};

// A partial file as the engine reads it: the remote file's first bytes it holds (empty when
// there is none the engine would use) and its facts.
[[nodiscard]] QByteArray PartialBytes(const QString& partialPath);
[[nodiscard]] std::optional<PartialNote> PartialFactsOf(const QString& partialPath);
// A partial file of these bytes and facts, as a download that stopped leaves it.
[[nodiscard]] bool WritePartial(const QString& partialPath, const QByteArray& bytes,
                                const PartialNote& note);

}  // namespace kesto::test
