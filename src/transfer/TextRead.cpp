/*
 * Fetches one selected remote file as text over FTP and starts the viewer on what arrived.
 * ReadFile picks the row and sets the session's counters, then ReadRemoteTextFile runs a fixed
 * order: type, passive data connection, receive set-up, RETR, wait, close, viewer. Both work on
 * the engine's shared session, whose Reply holds the server's answers for the checks between
 * steps.
 */
#include "transfer/TextRead.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>

#include "session/Engine.h"
#include "transfer/Batch.h"
#include "transfer/Upload.h"

namespace kesto {

namespace {
const QByteArray kTypeSet("200 ");
const QByteArray kTransferDone("226 ");
}  // namespace

TextRead::TextRead(Engine& engine) : e_(engine) {}

void TextRead::ReadFile() {
    Session& s = e_.session;
    const QListWidget* list = e_.ui.RemoteHostFiles;
    const QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < list->count() && !chosen; ++i) {
        if (list->item(i)->isSelected()) {
            chosen = list->item(i);
        }
    }
    if (!chosen) {
        return;
    }
    // The scope lives until ReadFile returns, so it spans the whole transfer; when it does not
    // start, no session counter has been touched.
    OperationScope operation(e_);
    if (!operation.started()) {
        return;
    }
    const BatchRow file = RemoteFileRow(*chosen);
    s.FileCount = 1;
    s.CurrentFile = 1;
    s.ExpectedSize = file.size;
    s.TransferStart = QDateTime::currentDateTime();
    e_.progress.SetProgressVisible(1);
    (void)ReadRemoteTextFile(file.name);
}

bool TextRead::ReadRemoteTextFile(const QString& name) {
    Session& s = e_.session;
    const int generation = s.SessionGeneration;
    auto ended = [&] { return s.Quitting || s.SessionGeneration != generation; };
    // Every way out hides the progress group; the name stays shown when the read ended early.
    auto endEarly = [&] {
        if (!s.Quitting) {
            e_.progress.SetProgressVisible(2);
        }
        return false;
    };

    e_.ui.FileNameTransferring->setText(name);

    // Only an aborted wait leaves silently here; any other result falls through to the reply
    // check, which shows the message.
    if (e_.control.Exchange(QStringLiteral("TYPE A"), {kTypeSet}) == WaitResult::Aborted) {
        return endEarly();
    }
    if (s.Reply.text().startsWith("550") || !s.Reply.hasCode(kTypeSet)) {
        e_.ShowMessage(QStringLiteral("Error changing Type to ASCII?"));
        return endEarly();
    }
    if (!e_.data.OpenPassive()) {
        return endEarly();
    }
    // From here on a failure must also call FinishTransfer, because the data connection has been
    // opened.
    if (!e_.data.PrepareReceive()) {
        e_.data.FinishTransfer();
        return endEarly();
    }
    PumpOnce();
    s.TransferStart = QDateTime::currentDateTime();
    // Emptied so that the failure text further down, read from the same buffer, cannot quote a
    // reply to an earlier command.
    s.Reply.clear();
    if (!e_.control.SendCommand(QStringLiteral("RETR ") + name)) {
        e_.data.FinishTransfer();
        return endEarly();
    }
    const WaitResult r = e_.data.WaitReceiveEnd(kTransferDone);
    // Every data socket is closed after its transfer, whatever became of it.
    e_.data.FinishTransfer();
    if (ended()) {
        return endEarly();
    }
    if (r != WaitResult::Done) {
        // The server's own failure line comes first, then a closed control connection, then the
        // timeout: a timed-out wait on a closed connection reports the closing.
        QString why = QString::fromUtf8(FailureReplyLine(s.Reply.text()));
        if (why.isEmpty()) {
            why = s.ControlClosed             ? QStringLiteral("the server closed the connection.")
                  : r == WaitResult::TimedOut ? QStringLiteral("the server stopped answering.")
                                              : QStringLiteral("the data did not arrive whole.");
        }
        e_.ShowMessage(QStringLiteral("Transfer of %1 failed: %2").arg(name, why));
        return endEarly();
    }
    s.Reply.clear();
    e_.OpenViewer(s.DataFileName);
    e_.progress.SetProgressVisible(2);
    e_.ui.FileNameTransferring->setText(QString());
    return true;
}

}  // namespace kesto
