// Cancelling a transfer: ABOR and the replies that follow it. Servers differ (measured on vsftpd,
// pyftpdlib, proftpd and pure-ftpd): vsftpd answers nothing while the data connection stays open
// and then sends "426" for the transfer and "225" for the ABOR; pyftpdlib sends "426" then
// "226", or "426" then "225" when the data connection was closed first; proftpd sends "226"
// alone; pure-ftpd a statistics line coded 150 and then "226". A transfer that ended just before
// the ABOR has its "226" already, and the ABOR gets a "225" or "226" of its own. The replies are
// read until the one that ends the abort (EndsAbort), so the next command's reply is its own; a
// line that comes after them is dropped when the next command goes out.

#include <QElapsedTimer>
#include <algorithm>

#include "core/EngineView.h"
#include "core/FailureReason.h"
#include "core/Operations.h"
#include "core/Waits.h"
#include "ftp/ControlConnection.h"
#include "ftp/DataConnection.h"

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

QCoro::Task<bool> DataConnection::AbortTransfer() {
    ConnectionState& s = s_;
    // We close the data connection ourselves, with a reset: a server that waits for its end
    // before it reads ABOR is not kept waiting, and an upload's server never takes what came for
    // the whole file.
    FinishTransfer();
    const bool transferAnswered = FinalReplies(s.Reply) > 0;
    s.Reply.clear();
    bool sent = false;
    if (!s.ControlClosed) {
        sent = co_await control_.SendCommand(QString("ABOR"));
    }
    if (!sent) {
        view_.ShowMessage(
            QStringLiteral("The transfer was cancelled, and the server closed the "
                           "connection."));
        ops_.EndSession();
        co_return false;
    }
    // A server answers at once; one that has not ended its answer in a few seconds will not.
    const int limitMs = std::min(s.WaitTimeoutMs, s.AbortWaitMs);
    QElapsedTimer limit;
    limit.start();
    const WaitResult r = co_await Until(
        s, [&] { return EndsAbort(s.Reply.replies(), transferAnswered); },
        [&] {
            const qint64 left = limitMs - limit.elapsed();
            if (left > 0) {
                WakeHub::Program().LookWithin(left);
            }
            return s.ControlClosed || s.Reply.unending() || left <= 0;
        });
    if (r == WaitResult::Aborted) {
        co_return false;
    }
    control_.SetIdle();
    if (r == WaitResult::Done) {
        co_return true;
    }
    if (!s.ControlClosed && !s.Reply.replies().isEmpty()) {
        // The server is there and in step as far as it answered; whatever it still sends is
        // dropped before the next command goes out.
        control_.LogNote(QStringLiteral("*** Cancel: the server did not end its answer to ABOR in "
                                        "%1; the session goes on.")
                             .arg(WaitedFor(limitMs)));
        co_return true;
    }
    // Out of step: a reply that came later would pass for the next command's answer.
    view_.ShowMessage(!s.ControlClosed
                          ? QStringLiteral("The transfer was cancelled, and the server stopped "
                                           "answering. The session is ended.")
                          : QStringLiteral("The transfer was cancelled, and the server closed the "
                                           "connection."));
    ops_.EndSession();
    co_return false;
}

}  // namespace kesto
