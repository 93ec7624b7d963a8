#pragma once

// What the engine tells the window, and the little it asks of it. The engine knows no widget:
// the main window implements this interface and shows what it is told; engine tests implement
// it with a recorder. Everything travels as values.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "core/TransferItem.h"
#include "rules/ListingLine.h"

namespace kesto {

// The remote directory as read: both lists in the order they are shown (alphabetical without
// regard to case), each entry with its whole name, kind and size.
struct RemoteListing {
    QVector<ListingEntry> directories;
    QVector<ListingEntry> files;
};

// The numbers behind the progress display at one moment of a transfer.
struct TransferFigures {
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;  // 0: a listing or an empty file, no fraction
    int currentFile = 0;
    int fileCount = 0;
    qint64 startSeconds = 0;  // when the transfer started, seconds since the epoch
    bool started = false;     // false until the first figures of a transfer
    // A transfer is about to begin and nothing has moved yet: throughput, time to finish and
    // percentage start from zero, never from what the last transfer reached.
    bool fresh = false;
};

enum class ProgressShow {
    Whole,           // the whole progress group
    Hidden,          // none of it
    ThroughputOnly,  // the throughput labels alone, while a listing arrives
};

// How the session's connections are protected, for the mark beside the host name.
struct ConnectionSecurity {
    enum State {
        None,       // no session
        Plain,      // the session runs in plain FTP: passwords and files cross the network readable
        Encrypted,  // the control and data connections run inside TLS
    };
    State state = None;
    QString protocol;     // "TLS 1.3"
    QString cipher;       // "TLS_AES_256_GCM_SHA384"
    QString fingerprint;  // the server certificate's SHA-256, "3F:2A:..."; an SSH host key's
                          // "SHA256:..."
    QString note;         // why the session is plain
    // An SSH session: the host key's type ("ssh-ed25519"); empty for TLS.
    QString hostKeyType;
};

// An SSH server's host key that no known-hosts file holds, as the question window shows it.
struct HostKeyQuestion {
    QString host;  // as the site's host text names it
    quint16 port = 22;
    QString keyType;      // "ssh-ed25519"
    QString fingerprint;  // "SHA256:..." as OpenSSH shows it
};

// A server certificate that the system does not vouch for, as the question window shows it.
// Every text comes from the certificate and is shown as plain text.
struct CertificateQuestion {
    QString host;  // as the site's host text names it
    quint16 port = 0;
    QString subject;
    QString issuer;
    QDateTime validFrom;
    QDateTime validTo;
    QString fingerprint;  // SHA-256, "3F:2A:..."
    QStringList reasons;  // why it is not trusted
    // Non-empty: another certificate was trusted for this server before (this fingerprint).
    QString trustedBefore;
};

// The answers a question may offer beyond yes and no: a question that stands for many like it
// can be answered once for all. (A file that is there already has a question of its own:
// ExistingFileQuestion.)
enum class Answer {
    Yes,
    YesToAll,  // yes, and the same for every such question of this operation
    No,
    NoToAll,  // no, and the same for every such question of this operation
};

// What may become of a file that is there already where a transfer would put it.
enum class ExistingAction {
    Overwrite,  // replaced by the whole file (a partial download of it is dropped)
    Resume,     // the file there is a shorter beginning of this one: only the rest moves
    Rename,     // the transfer goes to a new name beside it
    Skip,       // left as it is, and the file not transferred: the safe answer
};

// The question on a file that is there already, as the window shows it.
struct ExistingFileQuestion {
    QString text;                // what is there and where, as plain text
    QString name;                // the name the file would have
    QString newName;             // a name that is free there, offered for Rename (empty: none)
    bool resumable = false;      // Resume is offered: its checks have passed
    bool forAllOffered = false;  // more files follow in the same batch or tree
};

// The user's decision on a file that is there already.
struct ExistingFileDecision {
    ExistingAction action = ExistingAction::Skip;
    QString newName;      // Rename: the name chosen
    bool forAll = false;  // the same for every file of the batch or tree that remains
};

class EngineView {
  public:
    virtual ~EngineView() = default;

    virtual void ShowStatus(const QString& text) = 0;
    virtual void ShowHostName(const QString& text) = 0;
    virtual void ShowCurrentDirectory(const QString& path) = 0;
    // Replaces both remote lists; an empty listing empties them.
    virtual void ShowListing(const RemoteListing& listing) = 0;
    // The name shown on the progress line (empty: none).
    virtual void ShowTransferName(const QString& name) = 0;
    // Called at every block and chunk: the window turns the figures into captions at its own
    // pace (at most once a frame) and shows the last figures whenever the group changes.
    virtual void ShowProgress(const TransferFigures& figures) = 0;
    virtual void SetProgressVisible(ProgressShow show) = 0;
    // The site entries of the CONNECTION menu, in hotlist order.
    virtual void ShowSites(const QStringList& names) = 0;

    // A message, modal to the user; the engine goes on while it is shown (messages that come
    // meanwhile are shown one after another).
    virtual void ShowMessage(const QString& text) = 0;
    // Questions: the view asks and later gives the answer to `answer`, once; the engine awaits
    // it (Questions.h) without holding the event loop. An answer that comes after the engine
    // stopped waiting (the session ended meanwhile) is ignored.
    //
    // A yes/no question; true for Yes.
    virtual void AskYesNo(const QString& text, std::function<void(bool)> answer) = 0;
    // A question with these answers (in the order they are offered); the one chosen. No (or No
    // to all) is what the user gets by just confirming; a view that cannot ask answers so.
    virtual void AskChoice(const QString& text, const QList<Answer>& answers,
                           std::function<void(Answer)> answer) {
        Q_UNUSED(text);
        answer(answers.contains(Answer::No) ? Answer::No : Answer::NoToAll);
    }
    // The one question on a file that is there already. Skip is what the user gets by just
    // confirming or closing; a view that cannot ask skips.
    virtual void AskExistingFile(const ExistingFileQuestion& question,
                                 std::function<void(ExistingFileDecision)> answer) {
        Q_UNUSED(question);
        answer(ExistingFileDecision{});
    }
    // Opens the read-only viewer on a file without waiting for it; the title says what it shows.
    virtual void OpenViewer(const QString& file, const QString& title) = 0;
    // Reads the local file list again (files were downloaded).
    virtual void RefreshLocalFiles() = 0;

    // The mark beside RemoteHostName. A view without one shows nothing.
    virtual void ShowSecurity(const ConnectionSecurity& security) { Q_UNUSED(security); }
    // The question window on a certificate: true when the user trusts it. A view that cannot
    // ask trusts nothing.
    virtual void AskTrustCertificate(const CertificateQuestion& question,
                                     std::function<void(bool)> answer) {
        Q_UNUSED(question);
        answer(false);
    }

    // The question window on an SSH host key nobody remembers: true when the user trusts it.
    // A view that cannot ask trusts nothing.
    virtual void AskTrustHostKey(const HostKeyQuestion& question,
                                 std::function<void(bool)> answer) {
        Q_UNUSED(question);
        answer(false);
    }
    // The passphrase of the private key file: nothing skips the key; `keep` asks that it be kept
    // in the password store. A view that cannot ask skips it.
    virtual void AskPassphrase(const QString& keyFile,
                               std::function<void(std::optional<QString>, bool keep)> answer) {
        Q_UNUSED(keyFile);
        answer(std::nullopt, false);
    }

    // Whether Cancel can be given now: a transfer, a text read or a listing runs.
    virtual void SetCancelEnabled(bool enabled) = 0;

    // The transfer queue: these items are new or changed (shown in the queue's order, new ones
    // after the others), and these have left it. A view without a queue pane shows nothing.
    virtual void ShowQueueItems(const QVector<TransferItem>& items) { Q_UNUSED(items); }
    virtual void DropQueueItems(const QVector<int>& ids) { Q_UNUSED(ids); }
};

}  // namespace kesto
