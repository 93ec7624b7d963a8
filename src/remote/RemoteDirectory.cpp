#include "remote/RemoteDirectory.h"

#include <QFile>
#include <algorithm>
#include <vector>

#include "remote/ListingLine.h"
#include "session/Cancel.h"
#include "session/ControlConnection.h"
#include "session/Operations.h"
#include "session/ReplyCodes.h"
#include "session/Session.h"
#include "transfer/DataConnection.h"
#include "transfer/Progress.h"

namespace kesto {

using namespace ReplyCode;

namespace {

// The path of a "257 " line: the text between its first two double quotes; a line without two
// quotes gives all of its text after the code.
QString PathOf(const QByteArray& line) {
    const qsizetype open = line.indexOf('"');
    const qsizetype close = open >= 0 ? line.indexOf('"', open + 1) : -1;
    if (close < 0) {
        return QString::fromUtf8(line.mid(4)).trimmed();
    }
    return QString::fromUtf8(line.mid(open + 1, close - open - 1));
}

}  // namespace

QString PathOfPwdReply(const QByteArray& line) {
    return PathOf(line);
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
    Session& s = s_;
    const CancelScope cancel(s, ops_, view_);
    ops_.SetStatus(QStringLiteral("Changing Directory on Remote System"));

    QString command;
    if (dir == QLatin1String("..")) {
        command = QStringLiteral("CDUP");
    } else if (!dir.isEmpty()) {
        command = QStringLiteral("CWD ") + dir;
    }
    if (command.isEmpty()) {
        s.Reply.set("250 \r\n");
    } else {
        s.Reply.clear();
        // A name that cannot be sent has been reported already.
        if (!control_.SendCommand(command)) {
            return;
        }
        if (control_.WaitForReply({FileActionDone, Okay, NoRights}) == WaitResult::Aborted) {
            return;
        }
    }

    if (!s.Reply.hasAny({FileActionDone, Okay, NoRights})) {
        view_.ShowMessage(QStringLiteral("Error changing directories..."));
        return;
    }
    if (!s.Reply.hasAny({FileActionDone, Okay})) {
        view_.ShowMessage(QStringLiteral("No rights to that directory!"));
        return;
    }
    listing_ = RemoteListing();
    show();

    if (control_.Exchange(QStringLiteral("PWD"), {Path}) == WaitResult::Aborted) {
        return;
    }
    if (!s.Reply.hasCode(Path)) {
        view_.ShowMessage(QStringLiteral("Error getting current directory!"));
        ops_.EndSession();
        return;
    }
    currentDirectory_ = PathOf(s.Reply.lineWithCode(Path));
    s.CurrentRemotePath = currentDirectory_;
    view_.ShowCurrentDirectory(currentDirectory_);

    // From here on a failure only leaves the lists as far as the listing got.
    const ReceiveResult listed = data_.Receive({QString(), QString(), QStringLiteral("LIST"), 0});
    if (listed.outcome == ReceiveResult::Aborted || listed.outcome == ReceiveResult::NotStarted ||
        listed.outcome == ReceiveResult::Cancelled) {
        return;
    }

    ops_.SetStatus(QStringLiteral("Interpretting Directory Structure"));
    if (!readListing(listing_)) {
        return;
    }
    if (currentDirectory_ != QLatin1String("/")) {
        InsertSorted(listing_.directories, {EntryDirectory, QStringLiteral(".."), 0});
    }
    show();
    const int generation = s.SessionGeneration;
    PumpOnce();
    if (s.SessionGeneration != generation || s.Quitting) {
        return;
    }
    ops_.SetStatus(QStringLiteral("Idle"));
}

bool RemoteDirectory::ReadListing(RemoteListing& into) {
    return readListing(into);
}

bool RemoteDirectory::readListing(RemoteListing& into) {
    QFile file(s_.DataFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QString systemType = s_.SystemType;
    const int generation = s_.SessionGeneration;
    // A listing of a hundred thousand lines takes longer to read and sort than a frame: the
    // window gets its events between blocks and merge steps. The operation is still running,
    // so a command given meanwhile is refused; only an ended session stops the reading.
    auto breathe = [&] {
        PumpOnce();
        return s_.SessionGeneration == generation && !s_.Quitting && !s_.CancelRequested;
    };
    EntrySorter directories;
    EntrySorter files;
    auto interpret = [&](QStringList& lines) {
        ListingEntry entry;
        for (const QString& line : std::as_const(lines)) {
            InterpretListingLine(line, systemType, entry);
            if (entry.kind == EntryDirectory) {
                entry.size = 0;
                directories.Add(entry);
            } else if (entry.kind == EntryFile) {
                files.Add(entry);
            }
        }
        lines.clear();
        directories.EndRun();
        files.EndRun();
    };
    // Block by block: only the entries stay in memory, never the whole listing text.
    ListingLineReader reader;
    QStringList lines;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = file.read(block.data(), block.size())) > 0) {
        reader.feed(QByteArrayView(block.constData(), n), lines);
        interpret(lines);
        if (!breathe()) {
            return false;
        }
    }
    reader.finish(lines);
    interpret(lines);
    while (directories.Step() || files.Step()) {
        if (!breathe()) {
            return false;
        }
    }
    into.directories = directories.Take();
    into.files = files.Take();
    return true;
}

void RemoteDirectory::Refresh() {
    if (s_.ControlSocket == NoSocket || s_.ControlClosed) {
        return;
    }
    DirectoryDoubleClicked(QString());
}

void RemoteDirectory::DirectoryDoubleClicked(const QString& dir) {
    OperationScope operation(ops_);
    if (!operation.started()) {
        return;
    }
    progress_.ShowThroughputOnly();
    ChangeRemoteDirectory(dir);
    progress_.SetProgressVisible(2);
}

}  // namespace kesto
