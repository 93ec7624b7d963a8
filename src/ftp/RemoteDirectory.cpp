#include "ftp/RemoteDirectory.h"

#include <QFile>
#include <algorithm>
#include <vector>

#include "core/Cancel.h"
#include "core/FailureReason.h"
#include "core/Operations.h"
#include "core/Progress.h"
#include "core/Questions.h"
#include "core/Waits.h"
#include "ftp/ConnectionState.h"
#include "ftp/ControlConnection.h"
#include "ftp/DataConnection.h"
#include "ftp/ReplyFailure.h"
#include "remote/RemoteConnection.h"
#include "rules/ListingLine.h"
#include "rules/LocalName.h"
#include "rules/MachineListing.h"
#include "rules/RemoteName.h"
#include "rules/RemoteQuestions.h"
#include "rules/ReplyCodes.h"

namespace kesto {

using namespace ReplyCode;

namespace {

// The path of a "257 " line: the bytes between its first two double quotes; a line without two
// quotes gives all of its bytes after the code. Read like the names of a listing.
QByteArray PathBytesOf(const QByteArray& line) {
    const qsizetype open = line.indexOf('"');
    const qsizetype close = open >= 0 ? line.indexOf('"', open + 1) : -1;
    if (close < 0) {
        return line.mid(4).trimmed();
    }
    return line.mid(open + 1, close - open - 1);
}

QString PathOf(const QByteArray& line) {
    return DecodeRemoteName(PathBytesOf(line)).text;
}

}  // namespace

void RemoteDirectory::ListingReading::feed(QByteArrayView bytes) {
    if (cut) {
        return;
    }
    // Each line is read straight from the chunk's bytes: only a name is decoded.
    reader.feedLines(bytes, [this](QByteArrayView line) { take(line); });
}

void RemoteDirectory::ListingReading::finish() {
    // The unended last line of a listing that broke off is the head of a line, not an entry.
    if (!cut && whole) {
        reader.finishLines([this](QByteArrayView line) { take(line); });
    }
    directories.EndRun();
    files.EndRun();
}

void RemoteDirectory::ListingReading::take(QByteArrayView line) {
    if (cut) {
        return;
    }
    if (machine) {
        InterpretMachineListingLine(line, entry);
    } else {
        InterpretListingBytes(line, systemType, times, entry);
    }
    if (entry.kind == EntryNone) {
        return;
    }
    const qsizetype chars = entry.name.size() + entry.target.size();
    if (entries + 1 > MaxEntries || nameChars + chars > MaxNameChars) {
        cut = true;
        return;
    }
    ++entries;
    nameChars += chars;
    // A link may lead to a folder: it stands among the directories, where opening it tries.
    if (entry.kind == EntryDirectory || entry.kind == EntryLink) {
        entry.size = 0;
        directories.Add(std::move(entry));
    } else {
        files.Add(std::move(entry));
    }
    // Runs of a few thousand: sorted in the time between two chunks, few enough to merge.
    if (++inRun == RunLength) {
        directories.EndRun();
        files.EndRun();
        inRun = 0;
    }
}

QString PathOfPwdReply(const QByteArray& line) {
    return PathOf(line);
}

QByteArray PathBytesOfPwdReply(const QByteArray& line) {
    return PathBytesOf(line);
}

RemoteDirectory::RemoteDirectory(ConnectionState& session, ControlConnection& control,
                                 DataConnection& data, Operations& ops, Progress& progress,
                                 EngineView& view)
    : s_(session), control_(control), data_(data), ops_(ops), progress_(progress), view_(view) {}

void RemoteDirectory::show() {
    view_.ShowListing(listing_);
}

void RemoteDirectory::Clear() {
    listing_ = RemoteListing();
}

void RemoteDirectory::ShowListingEntry(const QString& name, int kind, qint64 size) {
    if (kind == EntryDirectory) {
        InsertSorted(listing_.directories, {EntryDirectory, name, 0});
    } else if (kind == EntryFile) {
        InsertSorted(listing_.files, {EntryFile, name, size});
    } else {
        return;
    }
    show();
}

QCoro::Task<> RemoteDirectory::ChangeRemoteDirectory(QString dir) {
    const QByteArray command = dir == QLatin1String("..") ? QByteArray("CDUP")
                               : dir.isEmpty()            ? QByteArray()
                                                          : "CWD " + dir.toUtf8();
    co_await changeDirectory(command);
}

QCoro::Task<> RemoteDirectory::ChangeRemoteDirectory(ListingEntry dir, QByteArray* refused) {
    // Never looked up by its text: two entries may show the same name from different bytes.
    const QByteArray command = dir.name == QLatin1String("..") ? QByteArray("CDUP")
                               : dir.kind == EntryNone         ? QByteArray()
                                                               : "CWD " + NameOf(dir).bytes();
    co_await changeDirectory(command, refused);
}

QCoro::Task<> RemoteDirectory::ChangeToPath(QByteArray path) {
    const QByteArray command = path.isEmpty() ? QByteArray() : "CWD " + path;
    co_await changeDirectory(command);
}

QCoro::Task<> RemoteDirectory::changeDirectory(QByteArray command, QByteArray* refused) {
    ConnectionState& s = s_;
    const CancelScope cancel(s, ops_, view_);
    ops_.SetStatus(QStringLiteral("Changing Directory on Remote System"));

    WaitResult changed = WaitResult::Done;
    if (command.isEmpty()) {
        s.Reply.set("250 \r\n");
    } else {
        s.Reply.clear();
        // A name that cannot be sent has been reported already.
        const bool sent = co_await control_.SendCommandBytes(command);
        if (!sent) {
            co_return;
        }
        changed = co_await control_.WaitForReply({FileActionDone, Okay, NoRights});
        if (changed == WaitResult::Aborted) {
            co_return;
        }
    }

    if (!s.Reply.hasAny({FileActionDone, Okay, NoRights})) {
        view_.ShowMessage(WithReason(QStringLiteral("Error changing directories..."),
                                     ReplyFailureReason(s, changed)));
        co_return;
    }
    if (!s.Reply.hasAny({FileActionDone, Okay})) {
        const QByteArray said = s.Reply.find(NoRights)->lines.join('\n');
        if (refused) {
            *refused = said;
            co_return;
        }
        view_.ShowMessage(WithReason(QStringLiteral("No rights to that directory!"),
                                     QStringLiteral("The server answered: ") + ServerText(said)));
        co_return;
    }
    listing_ = RemoteListing();
    show();

    const WaitResult pwd = co_await control_.Exchange(QString("PWD"), {Path});
    if (pwd == WaitResult::Aborted) {
        co_return;
    }
    if (!s.Reply.hasCode(Path)) {
        view_.ShowMessage(WithReason(QStringLiteral("Error getting current directory!"),
                                     ReplyFailureReason(s, pwd)));
        ops_.EndSession();
        co_return;
    }
    currentPathBytes_ = PathBytesOf(s.Reply.lineWithCode(Path));
    currentDirectory_ = DecodeRemoteName(currentPathBytes_).text;
    s.CurrentRemotePath = currentDirectory_;
    view_.ShowCurrentDirectory(VisibleName(currentDirectory_));

    // From here on a failure only leaves the lists as far as the listing got.
    // The listing is read while it arrives: the lines are interpreted and sorted in runs
    // between the chunks, and only the merging of the runs is left when the data has ended.
    ListingReading reading;
    const ReceiveResult listed = co_await receiveListing(reading, true);
    if (listed.outcome == ReceiveResult::Aborted || listed.outcome == ReceiveResult::NotStarted ||
        listed.outcome == ReceiveResult::Cancelled) {
        co_return;
    }
    if (!data_.TlsFailure().isEmpty()) {
        showTlsFailure(currentDirectory_);
        ops_.SetStatus(QStringLiteral("Idle"));
        co_return;
    }
    // A listing whose data connection broke or whose transfer the server did not confirm shows
    // what came, and says that it is not the whole folder. (Confirmed, with a data connection
    // the server only held open, it is whole.)
    const bool confirmed = s.Reply.hasCode(TransferDone) && !data_.ReceiveFailed();
    const QString incomplete =
        listed.outcome == ReceiveResult::Failed && !confirmed
            ? TransferFailureReason(s, listed.wait,
                                    QStringLiteral("the data connection broke off."))
            : QString();
    reading.whole = incomplete.isEmpty();

    ops_.SetStatus(QStringLiteral("Interpretting Directory Structure"));
    const bool finished = co_await finishListing(reading, listing_);
    if (!finished) {
        co_return;
    }
    cut_ = reading.cut;
    // The entries read; the parent directory added below is none.
    const qsizetype entries = reading.entries;
    if (currentDirectory_ != QLatin1String("/")) {
        InsertSorted(listing_.directories, {EntryDirectory, QStringLiteral(".."), 0});
    }
    show();
    const int generation = s.SessionGeneration;
    (void)co_await NextTurn(s);
    if (s.SessionGeneration != generation || s.Quitting) {
        co_return;
    }
    if (!incomplete.isEmpty()) {
        ops_.SetStatus(
            QStringLiteral("Listing incomplete: only its first %1 entries are shown").arg(entries));
        view_.ShowMessage(
            QStringLiteral("The listing of %1 is incomplete: %2\n%3")
                .arg(
                    VisibleName(currentDirectory_), incomplete,
                    entries == 0
                        ? QStringLiteral("No entry of it came.")
                        : QStringLiteral("Only the %1 entries that came are shown.").arg(entries)));
        co_return;
    }
    ops_.SetStatus(
        cut_ ? QStringLiteral("Listing cut: only its first %1 entries are shown").arg(entries)
             : QStringLiteral("Idle"));
}

QCoro::Task<ReceiveResult> RemoteDirectory::receiveListing(ListingReading& reading, bool machine) {
    reading.systemType = s_.SystemType;
    // A machine listing says what it means (kinds, exact sizes, times in UTC) where a LIST line
    // must be guessed at: the lists ask for it wherever the server offers it.
    reading.machine = machine && s_.Features.mlst && !s_.MachineListingRefused;
    ReceiveRequest request{QString(), QString(), reading.machine ? "MLSD" : "LIST", 0, false,
                           0,         {}};
    // Past its bounds the listing is not read further, and the receive file keeps no more.
    request.onChunk = [&reading](QByteArrayView chunk) {
        reading.feed(chunk);
        return !reading.cut;
    };
    const ReceiveResult result = co_await data_.Receive(std::move(request));
    // A server that lists MLST in its features and still does not know the command: LIST from
    // now on. Any other refusal (a folder it will not list) is the folder's, and stands.
    if (reading.machine && result.outcome == ReceiveResult::Failed && reading.entries == 0 &&
        !s_.Reply.hasAny({Opening, AlreadyOpen}) &&
        s_.Reply.hasAny({Unrecognized, BadArguments, NotImplemented})) {
        s_.MachineListingRefused = true;
        co_return co_await receiveListing(reading, false);
    }
    co_return result;
}

void RemoteDirectory::showTlsFailure(const QString& path) {
    // Nothing of a data connection that was not the server's own is shown.
    view_.ShowMessage(
        QStringLiteral("The listing of %1 failed: %2").arg(VisibleName(path), data_.TlsFailure()));
}

QCoro::Task<bool> RemoteDirectory::ReadListing(QString path, RemoteListing& into, bool& cut) {
    ListingReading reading;
    // A walk skips links, and only LIST tells every link from what it leads to: a machine
    // listing may give a link to a folder as a folder (pyftpdlib's does), and a walk would go
    // round a link that leads back up for ever.
    const ReceiveResult listed = co_await receiveListing(reading, false);
    if (listed.outcome == ReceiveResult::Failed && !data_.TlsFailure().isEmpty()) {
        showTlsFailure(path);
        co_return false;
    }
    if (listed.outcome != ReceiveResult::Done) {
        co_return false;
    }
    const bool finished = co_await finishListing(reading, into);
    if (!finished) {
        co_return false;
    }
    cut = reading.cut;
    co_return true;
}

QCoro::Task<bool> RemoteDirectory::finishListing(ListingReading& reading, RemoteListing& into) {
    const int generation = s_.SessionGeneration;
    // Merging the sorted runs of a long listing takes longer than a frame: the window gets its
    // events between the steps. The operation is still running, so a command given meanwhile
    // is refused; only an ended session or a cancel stops it.
    reading.finish();
    while (reading.directories.Step() || reading.files.Step()) {
        (void)co_await NextTurn(s_);
        if (s_.SessionGeneration != generation || s_.Quitting || s_.CancelRequested) {
            co_return false;
        }
    }
    into.directories = reading.directories.Take();
    into.files = reading.files.Take();
    co_return true;
}

QCoro::Task<> RemoteDirectory::Refresh() {
    if (s_.ControlSocket == NoSocket || s_.ControlClosed) {
        co_return;
    }
    co_await DirectoryDoubleClicked(ListingEntry());
}

QCoro::Task<bool> RemoteDirectory::OpenLink(ListingEntry link) {
    QByteArray refused;
    {
        OperationScope operation(ops_);
        if (!operation.started() || link.kind != EntryLink) {
            co_return false;
        }
        progress_.ShowThroughputOnly();
        co_await ChangeRemoteDirectory(link, &refused);
        progress_.SetProgressVisible(2);
    }
    if (refused.isEmpty() || s_.Quitting) {
        co_return false;
    }
    ops_.SetStatus(QStringLiteral("Idle"));
    // A listing cannot tell a link to a file from one to a folder: the server's refusal can.
    const QString question = LinkAsFileQuestion(link, ServerText(refused));
    co_return co_await AskYesNo(s_, view_, question);
}

QCoro::Task<> RemoteDirectory::DirectoryDoubleClicked(ListingEntry dir) {
    OperationScope operation(ops_);
    if (!operation.started()) {
        co_return;
    }
    progress_.ShowThroughputOnly();
    co_await ChangeRemoteDirectory(dir);
    progress_.SetProgressVisible(2);
}

QCoro::Task<> RemoteDirectory::PathEntered(QString path) {
    OperationScope operation(ops_);
    if (!operation.started()) {
        co_return;
    }
    progress_.ShowThroughputOnly();
    co_await ChangeRemoteDirectory(path);
    progress_.SetProgressVisible(2);
}

}  // namespace kesto
