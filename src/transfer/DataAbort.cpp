// Cancelling a transfer: ABOR and the replies that follow it. Servers differ (measured on vsftpd
// and pyftpdlib): vsftpd answers nothing while the data connection stays open and then sends
// "426" for the transfer and "225" for the ABOR; pyftpdlib sends "426" then "226", or "426" then
// "225" when the data connection was closed first. A transfer that ended just before the ABOR
// has its "226" already, and the ABOR gets a "225" or "226" of its own. What holds everywhere:
// once the data connection is closed, the transfer command is owed one final reply (unless it
// came) and ABOR one more. Both are read before the operation ends, so the next command's reply
// is its own.

#include "session/ControlConnection.h"
#include "session/EngineView.h"
#include "session/Operations.h"
#include "transfer/DataConnection.h"

namespace kesto {

namespace {

// Final replies (not the preliminary "150") in the buffer since the transfer command.
qsizetype FinalReplies(const ReplyBuffer& reply) {
    qsizetype n = 0;
    for (const Reply& r : reply.replies()) {
        if (r.code >= 200) {
            ++n;
        }
    }
    return n;
}

}  // namespace

bool DataConnection::AbortTransfer() {
    Session& s = s_;
    // We close the data connection ourselves, with a reset: a server that waits for its end
    // before it reads ABOR is not kept waiting, and an upload's server never takes what came for
    // the whole file.
    FinishTransfer();
    const qsizetype before = FinalReplies(s.Reply);
    const qsizetype owed = before == 0 ? 2 : 1;
    if (s.ControlClosed || !control_.SendCommand(QStringLiteral("ABOR"))) {
        view_.ShowMessage(
            QStringLiteral("The transfer was cancelled, and the server closed the "
                           "connection."));
        ops_.EndSession();
        return false;
    }
    const WaitResult r = WaitUntil(
        s, [&] { return FinalReplies(s.Reply) >= before + owed; }, [&] { return s.ControlClosed; });
    if (r == WaitResult::Aborted) {
        return false;
    }
    control_.SetIdle();
    if (r == WaitResult::Done) {
        return true;
    }
    // Out of step: a reply that came later would pass for the next command's answer.
    view_.ShowMessage(r == WaitResult::TimedOut
                          ? QStringLiteral("The transfer was cancelled, and the server stopped "
                                           "answering. The session is ended.")
                          : QStringLiteral("The transfer was cancelled, and the server closed the "
                                           "connection."));
    ops_.EndSession();
    return false;
}

}  // namespace kesto
