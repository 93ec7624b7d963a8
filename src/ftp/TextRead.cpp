/*
 * Receives one remote file as ASCII text and opens the received data in the viewer. ReadFile()
 * takes the operation, sets the session's counters and the progress display, and then awaits
 * ReadRemoteTextFile(), which hands a ReceiveRequest to the data connection. The size travels
 * between the two in expectedSize_, so it has to be set before that call.
 */
#include "ftp/TextRead.h"

#include <QDateTime>

#include "core/Cancel.h"
#include "core/EngineView.h"
#include "core/Operations.h"
#include "core/Progress.h"
#include "ftp/ConnectionState.h"
#include "ftp/DataConnection.h"
#include "remote/RemoteConnection.h"
#include "rules/LocalName.h"

namespace kesto {

TextRead::TextRead(ConnectionState& connection, Session& session, DataConnection& data,
                   Operations& ops, Progress& progress, EngineView& view)
    : s_(connection), session_(session), data_(data), ops_(ops), progress_(progress), view_(view) {}

QCoro::Task<> TextRead::ReadFile(ListingEntry file) {
    if (file.kind != EntryFile) {
        co_return;
    }
    OperationScope operation(ops_);
    if (!operation.started()) {
        co_return;
    }
    // Lives until the coroutine ends, so the CancelRequested test at the bottom still runs inside
    // this scope.
    const CancelScope cancel(s_, ops_, view_);
    session_.FileCount = 1;
    session_.CurrentFile = 1;
    session_.TransferStart = QDateTime::currentDateTimeUtc();
    progress_.SetProgressVisible(1);
    expectedSize_ = file.size;
    const int generation = s_.SessionGeneration;
    ops_.SetStatus(QStringLiteral("Reading %1").arg(VisibleName(file.name)));
    (void)co_await ReadRemoteTextFile(NameOf(file));
    // Reset so that a later read does not start with this file's size.
    expectedSize_ = 0;
    // The read has ended (the viewer shows it, or a message said why); a cancel says so itself.
    if (!s_.Quitting && s_.SessionGeneration == generation && !s_.CancelRequested) {
        ops_.SetStatus(QStringLiteral("Idle"));
    }
}

QCoro::Task<bool> TextRead::ReadRemoteTextFile(RemoteName remote) {
    const QString& name = remote.text();
    // Every way out hides the progress group; the name stays shown when the read ended early.
    auto endEarly = [&] {
        if (!s_.Quitting) {
            progress_.SetProgressVisible(2);
        }
        return false;
    };

    view_.ShowTransferName(VisibleName(name));
    // The fields are filled by position, so these values must keep the order in which
    // ReceiveRequest declares them.
    ReceiveRequest request{QStringLiteral("TYPE A"),
                           QStringLiteral("Error changing Type to ASCII?"),
                           "RETR " + remote.bytes(),
                           expectedSize_,
                           false,
                           0,
                           {}};
    const ReceiveResult r = co_await data_.Receive(std::move(request));
    if (r.outcome != ReceiveResult::Done) {
        // Only Failed gets a message here; the other unfinished outcomes end without one, and all
        // of them return false through endEarly().
        if (r.outcome == ReceiveResult::Failed) {
            view_.ShowMessage(
                data_.FailureText(name, r.wait, QStringLiteral("the data did not arrive whole.")));
        }
        co_return endEarly();
    }
    s_.Reply.clear();
    // The viewer is given the local data file; the remote name goes along only in its visible
    // form.
    view_.OpenViewer(s_.DataFileName, VisibleName(name));
    progress_.SetProgressVisible(2);
    view_.ShowTransferName(QString());
    co_return true;
}

}  // namespace kesto
