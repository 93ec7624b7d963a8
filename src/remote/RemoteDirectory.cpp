#include "remote/RemoteDirectory.h"

#include <QFile>
#include <algorithm>
#include <vector>

#include "remote/ListingLine.h"
#include "remote/RemoteName.h"
#include "session/Cancel.h"
#include "session/ControlConnection.h"
#include "session/FailureReason.h"
#include "session/Operations.h"
#include "session/ReplyCodes.h"
#include "session/Session.h"
#include "transfer/DataConnection.h"
#include "transfer/LocalName.h"
#include "transfer/Progress.h"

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
    reader.feed(bytes, lines, &encodings);
    interpret();
}

void RemoteDirectory::ListingReading::finish() {
    // The unended last line of a listing that broke off is the head of a line, not an entry.
    if (!cut && whole) {
        reader.finish(lines, &encodings);
        interpret();
    }
    directories.EndRun();
    files.EndRun();
}

void RemoteDirectory::ListingReading::interpret() {
    ListingEntry entry;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        InterpretListingLine(lines.at(i), encodings.at(i), systemType, entry);
        if (entry.kind == EntryNone) {
            continue;
        }
        const qsizetype chars = entry.name.size() + entry.target.size();
        if (entries + 1 > MaxEntries || nameChars + chars > MaxNameChars) {
            cut = true;
            break;
        }
        ++entries;
        nameChars += chars;
        // A link may lead to a folder: it stands among the directories, where opening it tries.
        if (entry.kind == EntryDirectory || entry.kind == EntryLink) {
            entry.size = 0;
            directories.Add(entry);
        } else {
            files.Add(entry);
        }
        // Runs of a few thousand: sorted in the time between two chunks, few enough to merge.
        if (++inRun == RunLength) {
            directories.EndRun();
            files.EndRun();
            inRun = 0;
        }
    }
    lines.clear();
    encodings.clear();
}

QString PathOfPwdReply(const QByteArray& line) {
    return PathOf(line);
}

QByteArray PathBytesOfPwdReply(const QByteArray& line) {
    return PathBytesOf(line);
}

RemoteDirectory::RemoteDirectory(Session& session, ControlConnection& control, DataConnection& data,
                                 Operations& ops, Progress& progress, EngineView& view)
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

void RemoteDirectory::ChangeRemoteDirectory(const QString& dir) {
    changeDirectory(dir == QLatin1String("..") ? QByteArray("CDUP")
                    : dir.isEmpty()            ? QByteArray()
                                               : "CWD " + dir.toUtf8());
}

void RemoteDirectory::ChangeRemoteDirectory(const ListingEntry& dir, QByteArray* refused) {
    // Never looked up by its text: two entries may show the same name from different bytes.
    changeDirectory(dir.name == QLatin1String("..") ? QByteArray("CDUP")
                    : dir.kind == EntryNone         ? QByteArray()
                                                    : "CWD " + dir.nameBytes(),
                    refused);
}

void RemoteDirectory::ChangeToPath(const QByteArray& path) {
    changeDirectory(path.isEmpty() ? QByteArray() : "CWD " + path);
}

void RemoteDirectory::changeDirectory(const QByteArray& command, QByteArray* refused) {
    Session& s = s_;
    const CancelScope cancel(s, ops_, view_);
    ops_.SetStatus(QStringLiteral("Changing Directory on Remote System"));

    WaitResult changed = WaitResult::Done;
    if (command.isEmpty()) {
        s.Reply.set("250 \r\n");
    } else {
        s.Reply.clear();
        // A name that cannot be sent has been reported already.
        if (!control_.SendCommandBytes(command)) {
            return;
        }
        changed = control_.WaitForReply({FileActionDone, Okay, NoRights});
        if (changed == WaitResult::Aborted) {
            return;
        }
    }

    if (!s.Reply.hasAny({FileActionDone, Okay, NoRights})) {
        view_.ShowMessage(WithReason(QStringLiteral("Error changing directories..."),
                                     ReplyFailureReason(s, changed)));
        return;
    }
    if (!s.Reply.hasAny({FileActionDone, Okay})) {
        const QByteArray said = s.Reply.find(NoRights)->lines.join('\n');
        if (refused) {
            *refused = said;
            return;
        }
        view_.ShowMessage(WithReason(QStringLiteral("No rights to that directory!"),
                                     QStringLiteral("The server answered: ") + ServerText(said)));
        return;
    }
    listing_ = RemoteListing();
    show();

    const WaitResult pwd = control_.Exchange(QStringLiteral("PWD"), {Path});
    if (pwd == WaitResult::Aborted) {
        return;
    }
    if (!s.Reply.hasCode(Path)) {
        view_.ShowMessage(WithReason(QStringLiteral("Error getting current directory!"),
                                     ReplyFailureReason(s, pwd)));
        ops_.EndSession();
        return;
    }
    currentPathBytes_ = PathBytesOf(s.Reply.lineWithCode(Path));
    currentDirectory_ = DecodeRemoteName(currentPathBytes_).text;
    s.CurrentRemotePath = currentDirectory_;
    view_.ShowCurrentDirectory(VisibleName(currentDirectory_));

    // From here on a failure only leaves the lists as far as the listing got.
    // The listing is read while it arrives: the lines are interpreted and sorted in runs
    // between the chunks, and only the merging of the runs is left when the data has ended.
    ListingReading reading;
    const ReceiveResult listed = receiveListing(reading);
    if (listed.outcome == ReceiveResult::Aborted || listed.outcome == ReceiveResult::NotStarted ||
        listed.outcome == ReceiveResult::Cancelled) {
        return;
    }
    if (!data_.TlsFailure().isEmpty()) {
        showTlsFailure(currentDirectory_);
        ops_.SetStatus(QStringLiteral("Idle"));
        return;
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
    if (!finishListing(reading, listing_)) {
        return;
    }
    cut_ = reading.cut;
    // The entries read; the parent directory added below is none.
    const qsizetype entries = reading.entries;
    if (currentDirectory_ != QLatin1String("/")) {
        InsertSorted(listing_.directories, {EntryDirectory, QStringLiteral(".."), 0});
    }
    show();
    const int generation = s.SessionGeneration;
    PumpOnce();
    if (s.SessionGeneration != generation || s.Quitting) {
        return;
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
        return;
    }
    ops_.SetStatus(
        cut_ ? QStringLiteral("Listing cut: only its first %1 entries are shown").arg(entries)
             : QStringLiteral("Idle"));
}

ReceiveResult RemoteDirectory::receiveListing(ListingReading& reading) {
    reading.systemType = s_.SystemType;
    ReceiveRequest request{QString(), QString(), "LIST", 0, false, 0, {}};
    // Past its bounds the listing is not read further, and the receive file keeps no more.
    request.onChunk = [&reading](QByteArrayView chunk) {
        reading.feed(chunk);
        return !reading.cut;
    };
    return data_.Receive(request);
}

void RemoteDirectory::showTlsFailure(const QString& path) {
    // Nothing of a data connection that was not the server's own is shown.
    view_.ShowMessage(
        QStringLiteral("The listing of %1 failed: %2").arg(VisibleName(path), data_.TlsFailure()));
}

bool RemoteDirectory::ReadListing(const QString& path, RemoteListing& into, bool& cut) {
    ListingReading reading;
    const ReceiveResult listed = receiveListing(reading);
    if (listed.outcome == ReceiveResult::Failed && !data_.TlsFailure().isEmpty()) {
        showTlsFailure(path);
        return false;
    }
    if (listed.outcome != ReceiveResult::Done || !finishListing(reading, into)) {
        return false;
    }
    cut = reading.cut;
    return true;
}

bool RemoteDirectory::finishListing(ListingReading& reading, RemoteListing& into) {
    const int generation = s_.SessionGeneration;
    // Merging the sorted runs of a long listing takes longer than a frame: the window gets its
    // events between the steps. The operation is still running, so a command given meanwhile
    // is refused; only an ended session or a cancel stops it.
    auto breathe = [&] {
        PumpOnce();
        return s_.SessionGeneration == generation && !s_.Quitting && !s_.CancelRequested;
    };
    reading.finish();
    while (reading.directories.Step() || reading.files.Step()) {
        if (!breathe()) {
            return false;
        }
    }
    into.directories = reading.directories.Take();
    into.files = reading.files.Take();
    return true;
}

void RemoteDirectory::Refresh() {
    if (s_.ControlSocket == NoSocket || s_.ControlClosed) {
        return;
    }
    DirectoryDoubleClicked(ListingEntry());
}

bool RemoteDirectory::OpenLink(const ListingEntry& link) {
    QByteArray refused;
    {
        OperationScope operation(ops_);
        if (!operation.started() || link.kind != EntryLink) {
            return false;
        }
        progress_.ShowThroughputOnly();
        ChangeRemoteDirectory(link, &refused);
        progress_.SetProgressVisible(2);
    }
    if (refused.isEmpty() || s_.Quitting) {
        return false;
    }
    ops_.SetStatus(QStringLiteral("Idle"));
    // A listing cannot tell a link to a file from one to a folder: the server's refusal can.
    const QString what = link.target.isEmpty()
                             ? VisibleName(link.name) + QStringLiteral(" is a link")
                             : QStringLiteral("%1 is a link (to %2)")
                                   .arg(VisibleName(link.name), VisibleName(link.target));
    return view_.AskYesNo(QStringLiteral("%1 that the server would not open as a folder.\nThe "
                                         "server answered: %2\nDownload it as a file instead?")
                              .arg(what, ServerText(refused)));
}

void RemoteDirectory::DirectoryDoubleClicked(const ListingEntry& dir) {
    OperationScope operation(ops_);
    if (!operation.started()) {
        return;
    }
    progress_.ShowThroughputOnly();
    ChangeRemoteDirectory(dir);
    progress_.SetProgressVisible(2);
}

void RemoteDirectory::PathEntered(const QString& path) {
    OperationScope operation(ops_);
    if (!operation.started()) {
        return;
    }
    progress_.ShowThroughputOnly();
    ChangeRemoteDirectory(path);
    progress_.SetProgressVisible(2);
}

}  // namespace kesto
