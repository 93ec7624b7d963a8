#include "remote/RemoteDirectory.h"

#include <QFile>
#include <algorithm>
#include <vector>

#include "remote/ListingLine.h"
#include "remote/RemoteName.h"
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
// quotes gives all of its text after the code. Read like the names of a listing.
QString PathOf(const QByteArray& line) {
    const qsizetype open = line.indexOf('"');
    const qsizetype close = open >= 0 ? line.indexOf('"', open + 1) : -1;
    if (close < 0) {
        return DecodeRemoteName(line.mid(4)).text.trimmed();
    }
    return DecodeRemoteName(line.mid(open + 1, close - open - 1)).text;
}

}  // namespace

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
    ops_.SetStatus(QStringLiteral("Changing Directory on Remote System"));

    QByteArray command;
    if (dir == QLatin1String("..")) {
        command = "CDUP";
    } else if (!dir.isEmpty()) {
        // A directory of the listing goes back in the bytes the server wrote; a typed one (the
        // site's starting directory) as UTF-8.
        NameEncoding encoding = NameEncoding::Utf8;
        for (const ListingEntry& entry : std::as_const(listing_.directories)) {
            if (entry.name == dir) {
                encoding = entry.encoding;
                break;
            }
        }
        command = "CWD " + EncodeRemoteName(dir, encoding);
    }
    if (command.isEmpty()) {
        s.Reply.set("250 \r\n");
    } else {
        s.Reply.clear();
        // A name that cannot be sent has been reported already.
        if (!control_.SendCommandBytes(command)) {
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
    view_.ShowCurrentDirectory(currentDirectory_);

    // From here on a failure only leaves the lists as far as the listing got.
    const ReceiveResult listed = data_.Receive({QString(), QString(), "LIST", 0});
    if (listed.outcome == ReceiveResult::Aborted || listed.outcome == ReceiveResult::NotStarted) {
        return;
    }

    ops_.SetStatus(QStringLiteral("Interpretting Directory Structure"));
    if (!readListing()) {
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

bool RemoteDirectory::readListing() {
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
        return s_.SessionGeneration == generation && !s_.Quitting;
    };
    EntrySorter directories;
    EntrySorter files;
    auto interpret = [&](QStringList& lines, QList<NameEncoding>& encodings) {
        ListingEntry entry;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            InterpretListingLine(lines.at(i), encodings.at(i), systemType, entry);
            if (entry.kind == EntryDirectory) {
                entry.size = 0;
                directories.Add(entry);
            } else if (entry.kind == EntryFile) {
                files.Add(entry);
            }
        }
        lines.clear();
        encodings.clear();
        directories.EndRun();
        files.EndRun();
    };
    // Block by block: only the entries stay in memory, never the whole listing text.
    ListingLineReader reader;
    QStringList lines;
    QList<NameEncoding> encodings;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = file.read(block.data(), block.size())) > 0) {
        reader.feed(QByteArrayView(block.constData(), n), lines, &encodings);
        interpret(lines, encodings);
        if (!breathe()) {
            return false;
        }
    }
    reader.finish(lines, &encodings);
    interpret(lines, encodings);
    while (directories.Step() || files.Step()) {
        if (!breathe()) {
            return false;
        }
    }
    listing_.directories = directories.Take();
    listing_.files = files.Take();
    return true;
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
