/*
 * Drives one SFTP connection for a remote file pane: login, folder changes, viewing, renaming,
 * deleting and single-file transfers, written as coroutines that report to the view. User actions
 * such as OpenDirectory, Rename or Delete hold an OperationScope while they run; the methods for
 * tree walks and transfers near the end open none and rely on their caller for that. Both groups
 * share path_, the folder remote names are joined to, and refusal_, the server's last reason. A
 * session can be dropped or replaced during a wait, which ended() tells resumed code by comparing
 * the SessionGeneration it began with. openSite has to succeed before the rest has a connection to
 * work on.
 */
#include "sftp/SftpRemote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Cancel.h"
#include "core/ConnectionLog.h"
#include "core/EngineView.h"
#include "core/FailureReason.h"
#include "core/PartialFile.h"
#include "core/Progress.h"
#include "core/Questions.h"
#include "core/Session.h"
#include "remote/LocalTarget.h"
#include "rules/HostText.h"
#include "rules/ListingOrder.h"
#include "rules/LocalName.h"
#include "rules/RemoteQuestions.h"
#include "sftp/SftpRules.h"
#include "sites/CredentialStore.h"

namespace kesto {

namespace {

ListingEntry EntryOf(const SftpEntry& e) {
    ListingEntry entry;
    switch (e.kind) {
        case SftpEntryKind::Directory:
            entry.kind = EntryDirectory;
            break;
        case SftpEntryKind::Link:
            entry.kind = EntryLink;
            break;
        // Whatever is neither a directory nor a link is listed as a file, so viewing and deleting
        // treat it as one. Code that needs a real file, such as UploadResumePoint, has to look at
        // the SftpEntryKind itself.
        case SftpEntryKind::File:
        case SftpEntryKind::Other:
            entry.kind = EntryFile;
            break;
    }
    entry.name = e.text;
    entry.encoding = e.encoding;
    // Sizes the server reports for directories and links are dropped, so that 0 stands for them
    // throughout the listing.
    entry.size = entry.kind == EntryFile ? e.size : 0;
    entry.modified = e.modified;
    entry.permissions = e.permissions;
    entry.target = e.linkTargetText;
    return entry;
}

// The facts of a partial file name the remote file's time as the server gave it.
QString TimeFact(const QDateTime& t) {
    // Converted to UTC so that the same remote file gives the same text whatever the local time
    // zone is when the download is tried again. An invalid time gives an empty string, which
    // Download never accepts as a match.
    return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

// Whether an SFTP status says the session went under the operation (nothing more to say).
bool Gone(const SftpStatus& status) {
    return status.kind == SftpStatus::Aborted;
}

}  // namespace

SftpRemote::SftpRemote(const SftpContext& context, EngineView& view, SftpOptions options,
                       SftpFiles files)
    : state(context.session.Quitting),
      ops(state, view),
      sftp(std::move(options)),
      session_(context.session),
      progress_(context.progress),
      view_(view),
      log_(context.log),
      passphrases_(context.passphrases),
      files_(std::move(files)) {
    ops.Drop = [this] { sftp.Drop(); };
    // A server that went under an operation has ended the session once the operation ends.
    ops.ClosedUnder = [this] { return state.SessionOpen && !sftp.isOpen(); };
    // Inside the lambda, SessionEnded is this object's own callback, not the member of ops being
    // assigned, and it may be unset. The listing is emptied first, so the callback finds no
    // entries of the session that is over.
    ops.SessionEnded = [this] {
        listing_ = RemoteListing();
        if (SessionEnded) {
            SessionEnded();
        }
    };
    sftp.setLog(
        [this](const QString& line) { log_.LogLine(files_.logPrefix.toUtf8() + line.toUtf8()); });
    sftp.setEnded([this](const QString& why) {
        log_.LogLine(files_.logPrefix.toUtf8() + QByteArrayLiteral("*** ") + why.toUtf8());
        // Told from inside the connection's own handler: the session ends from the event loop.
        QTimer::singleShot(0, &sftp, [this] {
            // By the time the event loop gets here things may have moved on: Disconnect or Drop
            // may have cleared SessionOpen, or an operation may be running, which notices the loss
            // through ClosedUnder when it ends. Ending the session here as well would do it twice.
            if (!state.SessionOpen || state.OperationRunning) {
                return;
            }
            if (EndedByServer) {
                EndedByServer();
            }
            ops.EndSession();
        });
    });
}

SftpRemote::~SftpRemote() {
    Drop();
}

// The connection is told to stop only when RequestCancel accepted the request; otherwise false
// tells the caller that nothing was cancelled.
bool SftpRemote::Cancel() {
    if (!RequestCancel(state)) {
        return false;
    }
    sftp.Cancel();
    return true;
}

// The generation and SessionOpen change before the connection is dropped, so that a coroutine or
// handler set off by the drop already finds the session over and leaves the path and the view
// alone.
void SftpRemote::Drop() {
    ++state.SessionGeneration;
    state.SessionOpen = false;
    sftp.Drop();
    WakeHub::Program().CheckNow();
}

bool SftpRemote::Ready() const {
    return !state.OperationRunning && sftp.isOpen();
}

// An open connection is no proof that it is still the same session. An operation that began in
// generation 3 must stop once Drop has made it 4, even if another login has succeeded meanwhile.
bool SftpRemote::ended(int generation) const {
    return state.Quitting || state.SessionGeneration != generation;
}

// Turns what a caller names into a path for the server. With path_ at "/srv/data", "logs" gives
// "/srv/data/logs", "/etc" stays as it is, ".." gives "/srv" and an empty name gives the current
// folder. Before a folder is known, an empty name gives ".", which an SFTP server resolves to the
// folder the login starts in.
QByteArray SftpRemote::pathTo(const QByteArray& folder) const {
    if (folder.isEmpty()) {
        return path_.isEmpty() ? QByteArrayLiteral(".") : path_;
    }
    if (folder == "..") {
        // The parent is cut from the path text, without asking the server. An empty result means
        // the top was reached, so the root stands in for it.
        const QByteArray parent = SplitRemotePath(path_).folder;
        return parent.isEmpty() ? QByteArrayLiteral("/") : parent;
    }
    return folder.startsWith('/') || path_.isEmpty() ? folder : JoinRemotePath(path_, folder);
}

// Logs in and returns true only when the session is usable. It lists nothing: path_ is left empty,
// so the first ChangeDirectory with an empty name opens the login's starting folder. The state of
// the former session is cleared before the first wait, so nothing of it shows through while the
// new login is under way.
QCoro::Task<bool> SftpRemote::openSite(SiteRecord site) {
    const int generation = state.SessionGeneration;
    site_ = site;
    listing_ = RemoteListing();
    path_.clear();
    pathText_.clear();
    // Stays false until the login is done, so that a connection lost on the way is not also
    // handled as the end of an open session by the handlers set up in the constructor.
    state.SessionOpen = false;
    const HostText host = ParseHostText(site.host);
    view_.ShowHostName(site.host);
    where_ = HostAndPort(host.host, host.port);
    ops.SetStatus(QStringLiteral("Opening Connection with Remote Host System"));
    sftp.setWaitTimeoutMs(state.WaitTimeoutMs);

    SftpPrompts prompts;
    // The answer function is moved into the view's callback and called when the user decides, so
    // this handler returns at once and the login stays pending until then.
    prompts.hostKey = [this, shown = site.host](const HostKeyQuestion& q,
                                                std::function<void(bool)> answer) {
        HostKeyQuestion asked = q;
        // The question names the host from the site record, whatever name the connection put into
        // it.
        asked.host = ParseHostText(shown).host;
        // Nothing of the login goes out meanwhile, and StatusBox says what the session waits for.
        ops.SetStatus(QStringLiteral("Waiting for your answer about the server's host key"));
        view_.AskTrustHostKey(asked, [this, answer = std::move(answer)](bool trust) {
            if (trust) {
                ops.SetStatus(QStringLiteral("Logging into Remote Host System"));
            }
            answer(trust);
        });
    };
    // Both sets remember where a key's passphrase last came from, so that a wrong one can be
    // removed at its source. They start empty for each login, or a passphrase typed now could be
    // mistaken for one from the store. passphrasesLent is not cleared, as it holds what was handed
    // in for this login to use.
    keptPassphraseGiven_.clear();
    lentTried_.clear();
    passphrasesGiven.clear();
    prompts.passphrase = [this](const QString& keyFile,
                                std::function<void(std::optional<QString>)> answer) {
        // Runs on its own; the store's and the user's answers come later.
        (void)answerPassphrase(keyFile, false, std::move(answer));
    };
    prompts.wrongPassphrase = [this](const QString& keyFile,
                                     std::function<void(std::optional<QString>)> answer) {
        (void)answerPassphrase(keyFile, true, std::move(answer));
    };
    // Named first: a braced temporary inside a co_await is destroyed twice by GCC 12.
    const SftpSite target{host.host, host.port, site.user, site.password};
    const SftpStatus opened = co_await sftp.Open(target, prompts);
    // If the session was dropped during the login, whoever dropped it has dealt with its end: no
    // message is shown and EndSession is not called for what may already be another session.
    if (ended(generation)) {
        co_return false;
    }
    if (!opened.ok()) {
        // A host key the user did not trust is no failure to report again.
        if (opened.kind != SftpStatus::Cancelled) {
            view_.ShowMessage(WithReason(QStringLiteral("Can't Open Connection!"), opened.failure));
        }
        ops.EndSession();
        co_return false;
    }
    state.SessionOpen = true;
    showSecurity();
    co_return true;
}

namespace {

// The store's entry of a key file: its own name beside the sites' passwords.
const QString kKeyEntry = QStringLiteral("SSH key passphrase");

}  // namespace

// Finds a passphrase in this order: one lent by another connection, one from the password store,
// then the user. When told that the last one was wrong, it discards it at its source and asks the
// user. For example, a stale stored passphrase is given, found wrong and removed, and the user is
// asked; if the typed one is wrong too, the answer is std::nullopt. The arguments are taken by
// value because the prompts start this coroutine and do not wait for it.
QCoro::Task<> SftpRemote::answerPassphrase(QString keyFile, bool wrong,
                                           std::function<void(std::optional<QString>)> answer) {
    if (wrong) {
        // remove() both tests and forgets. A second wrong answer for the same key is therefore
        // found in neither set, counts as the user's own, and ends the attempts instead of asking
        // for ever.
        if (lentTried_.remove(keyFile)) {
            // Given for another connection to the key as it was then: the user says it now.
            passphrasesLent.remove(keyFile);
        } else if (!keptPassphraseGiven_.remove(keyFile)) {
            passphrasesGiven.remove(keyFile);
            answer(std::nullopt);
            co_return;
        } else {
            // The key's passphrase changed since it was kept.
            log_.LogLine(files_.logPrefix.toUtf8() + "*** The kept passphrase of " +
                         keyFile.toUtf8() + " does not open it: removed from the password store");
            if (passphrases_) {
                (void)co_await passphrases_->Remove(kKeyEntry, keyFile);
            }
        }
    } else if (const auto lent = passphrasesLent.constFind(keyFile);
               lent != passphrasesLent.constEnd()) {
        // Marked before answering, because the answer can lead to the wrong-passphrase prompt,
        // which looks for this mark. The same holds for keptPassphraseGiven_ below.
        lentTried_.insert(keyFile);
        answer(*lent);
        co_return;
    } else if (passphrases_) {
        const QString kept = co_await passphrases_->Read(kKeyEntry, keyFile);
        // An empty text from the store counts as nothing kept, and the user is asked.
        if (!kept.isEmpty()) {
            log_.LogLine(files_.logPrefix.toUtf8() + "*** The passphrase of " + keyFile.toUtf8() +
                         " comes from the password store");
            keptPassphraseGiven_.insert(keyFile);
            answer(kept);
            co_return;
        }
    }
    // keyFile and answer are copied into the callback, as this coroutine has finished by the time
    // the user replies. Without a passphrase nothing is stored, and the empty optional is passed
    // on to the login.
    view_.AskPassphrase(keyFile, [this, keyFile, answer](std::optional<QString> pass, bool keep) {
        // Kept only when the user said so, as the sites' passwords are.
        if (pass && keep && passphrases_) {
            (void)passphrases_->Write(kKeyEntry, keyFile, *pass);
        }
        if (pass) {
            // Holds only what the user typed for this login; an entry is taken out again when the
            // key turns out not to open with it.
            passphrasesGiven.insert(keyFile, *pass);
        }
        answer(std::move(pass));
    });
}

void SftpRemote::showSecurity() {
    const SshSecurity& s = sftp.security();
    ConnectionSecurity shown;
    shown.state = ConnectionSecurity::Encrypted;
    shown.protocol = QStringLiteral("SSH");
    shown.cipher = s.cipher;
    shown.fingerprint = s.fingerprint;
    shown.hostKeyType = s.keyType;
    view_.ShowSecurity(shown);
}

// Reads one folder into sorted lists without touching the view or the current path. On failure it
// returns false, leaves into and cut as they were and puts the server's reason into refusal_. cut
// tells that the entries are not the whole folder.
QCoro::Task<bool> SftpRemote::readListing(QByteArray path, RemoteListing& into, bool& cut) {
    const SftpListing listed = co_await sftp.List(path);
    if (!listed.status.ok()) {
        refusal_ = listed.status.failure;
        co_return false;
    }
    // Links go with the directories, since a link may lead to a folder; only entries of kind
    // EntryFile land in files.
    QVector<ListingEntry> directories;
    QVector<ListingEntry> files;
    for (const SftpEntry& e : listed.entries) {
        ListingEntry entry = EntryOf(e);
        (entry.kind == EntryFile ? files : directories).append(std::move(entry));
    }
    SortEntries(directories);
    SortEntries(files);
    into.directories = std::move(directories);
    into.files = std::move(files);
    cut = listed.cut;
    co_return true;
}

// The one way by which the pane moves to a folder or reads it again. The server first resolves the
// name to a full path, then that path is listed, and only when both worked are path_, pathText_
// and listing_ replaced. A refused folder thus leaves the user where they were, with the old
// listing still matching the path. The caller holds the operation and looks after the progress
// display.
QCoro::Task<> SftpRemote::ChangeDirectory(QByteArray folder) {
    const CancelScope cancel(state, ops, view_);
    const int generation = state.SessionGeneration;
    ops.SetStatus(QStringLiteral("Changing Directory on Remote System"));
    const SftpPath where = co_await sftp.RealPath(pathTo(folder));
    // A lost session or a cancel ends quietly here; only a refusal by the server is worth a
    // message.
    if (ended(generation) || Gone(where.status) || where.status.kind == SftpStatus::Cancelled) {
        co_return;
    }
    if (!where.status.ok()) {
        view_.ShowMessage(
            WithReason(QStringLiteral("Error changing directories..."), where.status.failure));
        ops.SetStatus(QStringLiteral("Idle"));
        co_return;
    }
    RemoteListing listing;
    bool cut = false;
    const bool listed = co_await readListing(where.path, listing, cut);
    // readListing reduces its status to a bool, so a cancel has to be told apart from a refusal
    // before the result is looked at.
    if (ended(generation) || state.CancelRequested) {
        co_return;
    }
    if (!listed) {
        // OpenLink sets linkRefused_ when it wants the reason for itself, to ask whether the link
        // is a file. Only a refused listing is handed over this way; a path that could not be
        // resolved has already had its message above.
        if (linkRefused_) {
            *linkRefused_ = refusal_;
        } else if (sftp.isOpen()) {
            view_.ShowMessage(WithReason(QStringLiteral("No rights to that directory!"),
                                         QStringLiteral("The server answered: ") + refusal_));
        }
        ops.SetStatus(QStringLiteral("Idle"));
        co_return;
    }
    path_ = where.path;
    pathText_ = DecodeRemoteName(path_).text;
    view_.ShowCurrentDirectory(VisibleName(pathText_));
    listing_ = std::move(listing);
    // The server's listing is not relied on for the parent entry: it is added here in sorted
    // order, except at the root, which has no parent.
    if (path_ != "/") {
        InsertSorted(listing_.directories, {EntryDirectory, QStringLiteral(".."), 0});
    }
    view_.ShowListing(listing_);
    const qsizetype entries = listing_.directories.size() + listing_.files.size();
    ops.SetStatus(
        cut ? QStringLiteral("Listing cut: only its first %1 entries are shown").arg(entries)
            : QStringLiteral("Idle"));
}

// Shows the folder again after a change on the server. Callers come here after a refused change as
// well, so the listing shows what is really there. The generation is the one the caller began
// with, so a new session is not relisted on behalf of an old operation.
QCoro::Task<> SftpRemote::relist(int generation) {
    if (ended(generation) || !sftp.isOpen()) {
        co_return;
    }
    progress_.ShowThroughputOnly();
    co_await ChangeDirectory(QByteArray());
    // Tests only Quitting, not ended(): the progress display must be put back even if the session
    // was lost during the listing.
    if (!state.Quitting) {
        progress_.SetProgressVisible(2);
    }
}

QCoro::Task<> SftpRemote::OpenDirectory(ListingEntry dir) {
    OperationScope operation(ops);
    if (!operation.started() || !sftp.isOpen()) {
        co_return;
    }
    progress_.ShowThroughputOnly();
    // Named first: GCC 12 frees a temporary of a conditional inside a co_await early.
    QByteArray folder;
    // An entry of kind EntryNone leaves the folder name empty, which pathTo turns into the current
    // folder. Refresh relies on this by passing a default ListingEntry.
    if (dir.name == QLatin1String("..")) {
        folder = QByteArrayLiteral("..");
    } else if (dir.kind != EntryNone) {
        folder = NameOf(dir).bytes();
    }
    co_await ChangeDirectory(folder);
    progress_.SetProgressVisible(2);
}

QCoro::Task<> SftpRemote::PathEntered(QString path) {
    OperationScope operation(ops);
    if (!operation.started() || !sftp.isOpen()) {
        co_return;
    }
    progress_.ShowThroughputOnly();
    // Typed text goes out as UTF-8, while listed entries are sent through NameOf. The text may be
    // relative to the current folder, and an empty one reads that folder again.
    co_await ChangeDirectory(path.toUtf8());
    progress_.SetProgressVisible(2);
}

QCoro::Task<> SftpRemote::Refresh() {
    if (!sftp.isOpen()) {
        co_return;
    }
    co_await OpenDirectory(ListingEntry());
}

// The listing does not say whether a link leads to a folder or a file, so the link is first tried
// as a folder. If that works the result is false and nothing is left to do. If the listing is
// refused, the user is asked, and true means that the caller should fetch the link as a file.
QCoro::Task<bool> SftpRemote::OpenLink(ListingEntry link) {
    QString refused;
    {
        // The scope lasts only for the inner block, so the operation is over before the question
        // is put to the user.
        OperationScope operation(ops);
        if (!operation.started() || link.kind != EntryLink || !sftp.isOpen()) {
            co_return false;
        }
        progress_.ShowThroughputOnly();
        linkRefused_ = &refused;
        const QByteArray name = NameOf(link).bytes();
        co_await ChangeDirectory(name);
        // Reset before anything else can change directory: the pointer leads to a local of this
        // coroutine, and a later ChangeDirectory would write the reason into it instead of showing
        // its message.
        linkRefused_ = nullptr;
        progress_.SetProgressVisible(2);
    }
    // No reason means that the folder was opened, or that the attempt ended in a way
    // ChangeDirectory has already dealt with.
    if (refused.isEmpty() || state.Quitting) {
        co_return false;
    }
    const QString question = LinkAsFileQuestion(link, refused);
    co_return co_await AskYesNo(state, view_, question);
}

QCoro::Task<> SftpRemote::ReadFile(ListingEntry file) {
    if (file.kind != EntryFile) {
        co_return;
    }
    OperationScope operation(ops);
    if (!operation.started() || !sftp.isOpen()) {
        co_return;
    }
    const CancelScope cancel(state, ops, view_);
    const int generation = state.SessionGeneration;
    session_.FileCount = 1;
    session_.CurrentFile = 1;
    progress_.SetProgressVisible(1);
    progress_.StartTransfer(file.size);
    ops.SetStatus(QStringLiteral("Reading %1").arg(VisibleName(file.name)));
    view_.ShowTransferName(VisibleName(file.name));
    const QByteArray remote = JoinRemotePath(path_, NameOf(file).bytes());
    // The text is read into files_.data, the same place for each viewed file, and the viewer is
    // opened on it only after the whole read succeeded.
    const SftpTransfer read = co_await sftp.ReadText(remote, files_.data, progressFrom(0));
    if (ended(generation)) {
        co_return;
    }
    if (read.status.ok()) {
        view_.OpenViewer(files_.data, VisibleName(file.name));
        view_.ShowTransferName(QString());
    } else if (read.status.kind == SftpStatus::Failed) {
        view_.ShowMessage(QStringLiteral("Transfer of %1 failed: %2")
                              .arg(VisibleName(file.name), read.status.failure));
    }
    progress_.SetProgressVisible(2);
    // After a cancel the status line is left as it is, so that "Idle" does not cover what was said
    // about the cancel.
    if (!state.CancelRequested) {
        ops.SetStatus(QStringLiteral("Idle"));
    }
}

// Shows the reason itself when a name cannot be used, so callers just return. They test it last in
// their conditions, to keep the message from appearing when the operation could not start anyway.
bool SftpRemote::nameUsable(const QString& name) {
    const QString problem = RemoteNameProblem(name);
    if (problem.isEmpty()) {
        return true;
    }
    view_.ShowMessage(QStringLiteral("\"%1\" cannot be used as a name on the server: %2")
                          .arg(VisibleName(name), problem));
    return false;
}

QCoro::Task<> SftpRemote::NewFolder(QString name) {
    OperationScope operation(ops);
    if (!operation.started() || !sftp.isOpen() || !nameUsable(name)) {
        co_return;
    }
    const int generation = state.SessionGeneration;
    // A new name is made from the typed text, whereas existing entries go through NameOf, which
    // works from the entry as it was listed.
    const QByteArray path = JoinRemotePath(path_, RemoteName::FromText(name).bytes());
    const SftpStatus made = co_await sftp.MakeFolder(path);
    if (ended(generation)) {
        co_return;
    }
    if (made.kind == SftpStatus::Failed) {
        view_.ShowMessage(QStringLiteral("The folder %1 cannot be made on the server:\n%2")
                              .arg(VisibleName(name), made.failure));
    }
    co_await relist(generation);
}

QCoro::Task<> SftpRemote::Rename(ListingEntry entry, QString newName) {
    OperationScope operation(ops);
    // The parent entry, an empty entry and an unchanged name end quietly, as there is nothing to
    // rename.
    if (!operation.started() || !sftp.isOpen() || entry.kind == EntryNone ||
        entry.name == QLatin1String("..") || newName == entry.name || !nameUsable(newName)) {
        co_return;
    }
    const QString shownName = DistinctName(entry, listing_.directories, listing_.files);
    const int generation = state.SessionGeneration;
    // The clash is looked up in the listing on screen, without a question to the server. The user
    // can take any time to answer, so the session is checked again before the rename goes out.
    if (NameListed(newName, listing_.directories, listing_.files)) {
        const QString question = RenameOverQuestion(newName, shownName);
        const bool replace = co_await AskYesNo(state, view_, question);
        if (!replace || ended(generation)) {
            co_return;
        }
    }
    const QByteArray from = JoinRemotePath(path_, NameOf(entry).bytes());
    const QByteArray to = JoinRemotePath(path_, RemoteName::FromText(newName).bytes());
    const SftpStatus renamed = co_await sftp.Rename(from, to);
    if (ended(generation)) {
        co_return;
    }
    if (renamed.kind == SftpStatus::Failed) {
        view_.ShowMessage(QStringLiteral("%1 cannot be renamed to %2 on the server:\n%3")
                              .arg(shownName, VisibleName(newName), renamed.failure));
    }
    co_await relist(generation);
}

QCoro::Task<> SftpRemote::Delete(QVector<ListingEntry> entries) {
    OperationScope operation(ops);
    if (!operation.started() || !sftp.isOpen()) {
        co_return;
    }
    // The filtered selection is what the question names and what the loop deletes, so the user
    // agrees to exactly these entries.
    const QVector<ListingEntry> chosen = EntriesToDelete(entries);
    if (chosen.isEmpty()) {
        co_return;
    }
    auto shownName = [this](const ListingEntry& e) {
        return DistinctName(e, listing_.directories, listing_.files);
    };
    const QString question = DeleteQuestion(chosen, listing_.directories, listing_.files);
    const int generation = state.SessionGeneration;
    const bool yes = co_await AskYesNo(state, view_, question);
    if (!yes || ended(generation)) {
        co_return;
    }
    // Refusals are collected and shown in one message at the end, so that one entry that cannot be
    // deleted neither stops the others nor opens a box of its own.
    QStringList failures;
    for (const ListingEntry& e : std::as_const(chosen)) {
        const QByteArray path = JoinRemotePath(path_, NameOf(e).bytes());
        // Not a conditional of two co_awaits: GCC 12 frees the result of one of them early.
        SftpStatus gone;
        // Only entries listed as directories are deleted as folders. A link goes to DeleteFile
        // even if it leads to a folder, since it is the link that was chosen.
        if (e.kind == EntryDirectory) {
            gone = co_await sftp.DeleteFolder(path);
        } else {
            gone = co_await sftp.DeleteFile(path);
        }
        if (ended(generation)) {
            co_return;
        }
        if (!gone.ok()) {
            failures << QStringLiteral("%1 cannot be deleted on the server:\n%2")
                            .arg(shownName(e), gone.failure);
            // With the connection gone, each further entry would fail in the same way, so the loop
            // stops with the failures gathered so far.
            if (!sftp.isOpen()) {
                break;
            }
        }
    }
    if (!failures.isEmpty()) {
        view_.ShowMessage(failures.join(QLatin1Char('\n')));
    }
    co_await relist(generation);
}

// Ends the session in one of three ways: at once if an operation is running, by just clearing the
// panes if the connection is already closed, and otherwise by an orderly close that is waited for.
QCoro::Task<> SftpRemote::Disconnect() {
    // From here on a close by the server is the end that was asked for.
    state.SessionOpen = false;
    if (state.OperationRunning) {
        ops.EndSession();
        co_return;
    }
    if (!sftp.isOpen()) {
        ops.ClearRemotePanes();
        co_return;
    }
    // OperationRunning was found false above and nothing was awaited since, so this scope can take
    // the operation. It keeps other actions out while the close is under way.
    OperationScope operation(ops);
    const int generation = state.SessionGeneration;
    co_await sftp.Close();
    if (ended(generation)) {
        co_return;
    }
    listing_ = RemoteListing();
    ops.ClearRemotePanes();
}

// The work above: a walk through a tree and single-file transfers.

QCoro::Task<> SftpRemote::ListAgain() {
    co_await ChangeDirectory(QByteArray());
}

QCoro::Task<> SftpRemote::ShowPath(QByteArray path) {
    co_await ChangeDirectory(path);
}

// Lists the folder that path_ stands in, so Enter or GoTo has to come first; the shown path is not
// used. Unlike ChangeDirectory it leaves listing_ and the view alone. A listing that arrived after
// a cancel or a dropped session still counts as false.
QCoro::Task<bool> SftpRemote::List(QString shownPath, RemoteListing& into, bool& cut) {
    Q_UNUSED(shownPath);
    const int generation = state.SessionGeneration;
    const bool listed = co_await readListing(path_, into, cut);
    co_return listed && !ended(generation) && !state.CancelRequested;
}

// Moves path_ into a folder without listing it. On failure path_ stays where it was, and the
// reason is given both in why and in refusal_. On success path receives the full path as the
// server resolved it.
QCoro::Task<bool> SftpRemote::Enter(RemoteName folder, QByteArray& path, QString& why) {
    const SftpPath where = co_await sftp.RealPath(pathTo(folder.bytes()));
    if (!where.status.ok()) {
        why = refusal_ = where.status.failure;
        co_return false;
    }
    // A path that resolves may still be a file, so the kind is checked before path_ moves there.
    const SftpStat stat = co_await sftp.Stat(where.path);
    if (!stat.status.ok() || stat.kind != SftpEntryKind::Directory) {
        why = refusal_ =
            stat.status.ok() ? QStringLiteral("it is no folder.") : stat.status.failure;
        co_return false;
    }
    path_ = where.path;
    pathText_ = DecodeRemoteName(path_).text;
    path = path_;
    co_return true;
}

QCoro::Task<WaitResult> SftpRemote::GoTo(RemoteName folder) {
    const int generation = state.SessionGeneration;
    QByteArray path;
    QString why;
    const bool entered = co_await Enter(std::move(folder), path, why);
    // Checked before the result: a failure caused by the session's end must be reported as
    // Aborted, not as a refusal of this folder by the server.
    if (ended(generation)) {
        co_return WaitResult::Aborted;
    }
    co_return entered ? WaitResult::Done : WaitResult::Failed;
}

QCoro::Task<WaitResult> SftpRemote::MakeFolder(RemoteName name) {
    const int generation = state.SessionGeneration;
    const SftpStatus made = co_await sftp.MakeFolder(pathTo(name.bytes()));
    if (ended(generation)) {
        co_return WaitResult::Aborted;
    }
    refusal_ = made.failure;
    co_return made.ok() ? WaitResult::Done : WaitResult::Failed;
}

// Counts a resumed transfer from where it goes on, to match the remaining size given to
// StartTransfer. With offset 400, a report of 700 out of 1000 is shown as 300 out of 600. A
// negative total means that the size is unknown and is passed on as 0.
SftpProgress SftpRemote::progressFrom(qint64 offset) {
    return [this, offset](qint64 done, qint64 total) {
        progress_.UpdateTransferProgress(done - offset, total < 0 ? 0 : total - offset);
    };
}

// Fetches into a partial file beside the target and renames it only when it is complete. Before
// that it compares an earlier partial file with the remote file as it is now, and asks the user
// about resuming or about a file already there. True means that the file stands under its final
// name. path_ must still be the folder the entry was listed in.
QCoro::Task<bool> SftpRemote::Download(RemoteEntry file, QString localPath, QString remoteFolder,
                                       ExistingFiles* existing) {
    Q_UNUSED(remoteFolder);  // the connection stands in the folder it was listed in
    const QString& name = file.name;
    const std::optional<QString> local = DownloadNameFor(view_, name, localPath);
    if (!local) {
        co_return false;
    }
    // With existing null the answers apply to this file alone; a caller with many files passes its
    // own object, so that the answers are shared between them.
    ExistingFiles single(state, view_);
    ExistingFiles& answers = existing ? *existing : single;
    QString localName = *local;
    QString target = LocalTargetPath(localPath, localName);
    QString partial = PartialFilePath(localPath, localName);
    if (RefusedFolder(view_, name, target) || partial.isEmpty()) {
        co_return false;
    }
    const int generation = state.SessionGeneration;
    const QByteArray remote = JoinRemotePath(path_, NameOf(file).bytes());

    // The file as the server has it now: a partial file of it goes on only while it is unchanged.
    const SftpStat now = co_await sftp.Stat(remote);
    if (ended(generation) || state.CancelRequested) {
        co_return false;
    }
    // If the server gives no facts, the size comes from the listing and the time stays empty. The
    // empty time rules out a resume below, as an unchanged file cannot be shown.
    PartialNote note{site_.user + u'@' + where_, pathText_, name,
                     now.status.ok() ? now.size : file.size,
                     now.status.ok() ? TimeFact(now.modified) : QString()};
    qint64 have = 0;
    if (const std::optional<KeptPartial> kept = ReadPartial(partial)) {
        const PartialNote& was = kept->note;
        // Each fact has to agree, and the kept part must be a true part of the file. Of a
        // 1000-byte file, 400 kept bytes can be resumed, while 0 or 1000 lead to a fresh start.
        const bool same = was.site == note.site && was.directory == note.directory &&
                          was.name == note.name && was.size == note.size &&
                          was.modified == note.modified && !note.modified.isEmpty() &&
                          kept->bytes > 0 && kept->bytes < note.size;
        if (same) {
            have = kept->bytes;
        }
    }
    qint64 offset = 0;
    // Tells that the user has already agreed to the target being replaced, so the check after the
    // transfer does not ask again. It stays false when no question came up or a new name was
    // chosen, as nobody has agreed to lose a file of that name.
    bool replace = false;
    const bool there = LocalExists(target);
    if (there || have > 0) {
        const QLocale locale;
        const QString resumeText =
            have > 0
                ? QStringLiteral("A download of %1 stopped after %2 of its %3 bytes. Resume it?")
                      .arg(VisibleName(name), locale.toString(have), locale.toString(note.size))
                : QString();
        const ExistingFileDecision d = co_await DecideExistingLocal(answers, localPath, localName,
                                                                    there, resumeText, have > 0);
        if (ended(generation) || state.CancelRequested) {
            co_return false;
        }
        switch (d.action) {
            case ExistingAction::Skip:
                co_return false;
            case ExistingAction::Resume:
                offset = have;
                replace = true;
                break;
            case ExistingAction::Overwrite:
                replace = true;
                break;
            case ExistingAction::Rename:
                localName = d.newName;
                target = LocalTargetPath(localPath, localName);
                // The download under the new name keeps a partial file of its own.
                RemovePartial(partial);
                partial = PartialFilePath(localPath, localName);
                break;
        }
    }
    // A transfer from the start must not find old bytes. This also clears a partial file that did
    // not match or that the user chose not to resume.
    if (offset == 0) {
        RemovePartial(partial);
    }
    view_.ShowTransferName(VisibleName(name));
    progress_.StartTransfer(note.size - offset);
    const SftpProgress shown = progressFrom(offset);
    const SftpTransfer moved = co_await sftp.Download(remote, partial, offset, shown);
    // Only quitting leaves at once. If merely the session ended, the code below still runs, so
    // that the bytes received are kept with their facts for a later resume.
    if (state.Quitting) {
        co_return false;
    }
    if (!moved.status.ok()) {
        // What came is kept for a resume, with the facts of the file it came from.
        QFile kept(partial);
        // An empty partial file is of no use, and one whose facts could not be written in full
        // could not be matched to its remote file later. Both are removed.
        if (QFileInfo(partial).size() > 0 && kept.open(QIODevice::Append)) {
            const QByteArray facts = PartialFacts(note);
            if (kept.write(facts) != facts.size()) {
                kept.close();
                RemovePartial(partial);
            }
        } else {
            RemovePartial(partial);
        }
        if (moved.status.kind == SftpStatus::Failed && !ended(generation)) {
            view_.ShowMessage(QStringLiteral("Transfer of %1 failed: %2")
                                  .arg(VisibleName(name), moved.status.failure));
        }
        view_.ShowTransferName(QString());
        co_return false;
    }
    // The local folder may have changed during the transfer: a file that came there meanwhile
    // is asked about too.
    bool placed = !RefusedFolder(view_, name, target);
    if (placed && !replace && LocalExists(target)) {
        const ExistingFileDecision d =
            co_await DecideExistingLocal(answers, localPath, localName, true, QString(), false);
        if (d.action == ExistingAction::Rename) {
            localName = d.newName;
            target = LocalTargetPath(localPath, localName);
        }
        // Here only Overwrite and Rename let the download be placed; any other answer, or a
        // session that ended during the question, discards it.
        placed = !ended(generation) &&
                 (d.action == ExistingAction::Overwrite || d.action == ExistingAction::Rename);
    }
    // On POSIX systems rename() puts the new file in place of an old one in a single step, so the
    // target name never shows a half-written file.
    if (placed && std::rename(QFile::encodeName(partial).constData(),
                              QFile::encodeName(target).constData()) != 0) {
        placed = false;
        view_.ShowMessage(QStringLiteral("%1 cannot be stored in %2: %3")
                              .arg(VisibleName(name),
                                   VisibleName(QDir::toNativeSeparators(localPath)),
                                   QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!placed) {
        RemovePartial(partial);
    }
    view_.ShowTransferName(QString());
    co_return placed;
}

// Returns how many bytes of an earlier cut upload the server still holds, or 0 to start from the
// beginning. The result is meant for Upload's resumeAt.
QCoro::Task<qint64> SftpRemote::UploadResumePoint(QString name, QString localPath,
                                                  qint64 listedRemoteSize) {
    Q_UNUSED(listedRemoteSize);  // a cut upload leaves its hidden file, not the real name
    const QFileInfo local(QDir(localPath).filePath(name));
    const qint64 whole = local.isFile() ? local.size() : 0;
    // Cases with nothing to resume are settled first, without a question to the server.
    if (whole <= 0 || state.CancelRequested || IsWorkFile(localPath, name)) {
        co_return 0;
    }
    const QByteArray hidden =
        JoinRemotePath(path_, PartialUploadName(RemoteName::FromText(name).bytes()));
    const SftpStat held = co_await sftp.Stat(hidden);
    // The held part has to be a plain file, shorter than the local one and not empty. For a local
    // file of 1000 bytes, 400 held bytes give 400, while 1000 or more give 0.
    if (!held.status.ok() || held.kind != SftpEntryKind::File || held.size <= 0 ||
        held.size >= whole || state.CancelRequested) {
        co_return 0;
    }
    co_return held.size;
}

// Sends one local file into the folder path_ stands in and returns true only if it arrived whole.
// before, if set, has the last word: it can call the upload off, choose another name on the server
// and replace resumeAt.
QCoro::Task<bool> SftpRemote::Upload(QString name, QString localPath, qint64 resumeAt,
                                     BeforeUpload before) {
    if (!UploadSourceUsable(view_, name, localPath)) {
        co_return false;
    }
    const QString path = QDir(localPath).filePath(name);
    // Clears the session's UploadingFile on each way out of the coroutine, the early returns
    // included, so that no finished file stays marked as being sent.
    struct Moving {
        QString& file;
        ~Moving() { file.clear(); }
    } moving{session_.UploadingFile};
    session_.UploadingFile = path;
    const int generation = state.SessionGeneration;
    // Asked only about a file that could be sent.
    QString remoteName = name;
    if (before) {
        const UploadStart start = co_await before();
        if (!start.go || ended(generation)) {
            co_return false;
        }
        resumeAt = start.resumeAt;
        // An empty name in the answer means that the file keeps its local name on the server.
        if (!start.remoteName.isEmpty()) {
            remoteName = start.remoteName;
        }
    }
    if (state.CancelRequested) {
        co_return false;
    }
    view_.ShowTransferName(VisibleName(name));
    // The size is read after the wait for before(), so the progress starts from the file as it is
    // now. Of 1000 bytes resumed at 400, 600 are left to show.
    progress_.StartTransfer(QFileInfo(path).size() - resumeAt);
    const QByteArray remote = JoinRemotePath(path_, RemoteName::FromText(remoteName).bytes());
    const SftpProgress shown = progressFrom(resumeAt);
    const SftpTransfer sent = co_await sftp.Upload(path, remote, resumeAt, shown);
    if (ended(generation)) {
        co_return false;
    }
    if (!sent.note.isEmpty()) {
        log_.LogLine(files_.logPrefix.toUtf8() + QByteArrayLiteral("*** ") + sent.note.toUtf8());
    }
    view_.ShowTransferName(QString());
    // Only a real failure gets a message; a cancelled upload just returns false.
    if (sent.status.kind == SftpStatus::Failed) {
        view_.ShowMessage(QStringLiteral("Transfer of %1 failed: %2")
                              .arg(VisibleName(name), sent.status.failure));
    }
    co_return sent.status.ok();
}

}  // namespace kesto
