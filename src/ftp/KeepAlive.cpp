#include "ftp/KeepAlive.h"

#include "core/ConnectionLog.h"
#include "core/Operations.h"
#include "ftp/ConnectionState.h"
#include "ftp/ControlConnection.h"
#include "rules/RemoteName.h"
#include "rules/ReplyCodes.h"

namespace kesto {

namespace {

// What a reply line may show of itself in StatusBox: one short line, without control, format
// (bidi, zero-width) or separator characters that would change how the rest reads.
QString Shown(const QByteArray& line) {
    QString text = DecodeRemoteName(line.left(200)).text;
    for (QChar& c : text) {
        switch (c.category()) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                c = u' ';
                break;
            default:
                break;
        }
    }
    return text.trimmed();
}

}  // namespace

KeepAlive::KeepAlive(ConnectionState& session, ControlConnection& control, Operations& ops,
                     ConnectionLog& log)
    : s_(session), control_(control), ops_(ops), log_(log) {
    timer_.setSingleShot(true);
    answerTimer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { sendNoop(); });
    QObject::connect(&answerTimer_, &QTimer::timeout, &context_, [this] { noopUnanswered(); });
}

bool KeepAlive::idle() const {
    return s_.SessionOpen && !s_.OperationRunning && s_.WaitsRunning == 0 && !s_.Quitting;
}

void KeepAlive::Rearm() {
    // An operation that ran meanwhile has taken the NOOP's answer with it.
    noopPending_ = false;
    answerTimer_.stop();
    if (s_.KeepAlive && s_.SessionOpen && !s_.ControlClosed && !s_.Quitting) {
        timer_.start(s_.KeepAliveIntervalMs);
    } else {
        timer_.stop();
    }
}

void KeepAlive::Received() {
    // The session's end drops the socket whose notification is running: look afterwards.
    if (!s_.SessionOpen || lookQueued_) {
        return;
    }
    lookQueued_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            lookQueued_ = false;
            checkIdleEnd();
        },
        Qt::QueuedConnection);
}

void KeepAlive::sendNoop() {
    if (!s_.KeepAlive || !s_.SessionOpen || s_.ControlClosed || s_.Quitting) {
        return;
    }
    if (s_.OperationRunning) {
        // Never while an operation uses the connection; its end counts the idle time afresh.
        return;
    }
    if (!idle()) {
        Rearm();
        return;
    }
    if (!control_.SendUnawaited(QStringLiteral("NOOP"))) {
        return;
    }
    noopPending_ = true;
    answerTimer_.start(s_.WaitTimeoutMs);
}

void KeepAlive::checkIdleEnd() {
    // An operation, or a wait outside one, reads what came itself and says what it means.
    if (!idle()) {
        return;
    }
    if (const Reply* closing = s_.Reply.find(ReplyCode::ClosingControl)) {
        endByServer(
            QStringLiteral("the server ended the session (%1)").arg(Shown(closing->lastLine())));
        return;
    }
    if (s_.ControlClosed) {
        endByServer(QStringLiteral("the server closed the connection"));
        return;
    }
    if (noopPending_ && !control_.AwaitingUnclaimedReply()) {
        // Any answer, a refusal of NOOP too, kept the connection in use. It is no reply to what
        // comes next (QUIT does not empty the text before it waits).
        s_.Reply.clear();
        Rearm();
    }
}

void KeepAlive::noopUnanswered() {
    if (noopPending_ && control_.AwaitingUnclaimedReply() && idle()) {
        endByServer(QStringLiteral("the server stopped answering"));
    }
}

void KeepAlive::endByServer(const QString& why) {
    timer_.stop();
    answerTimer_.stop();
    noopPending_ = false;
    ops_.EndSession();
    const QString note = QStringLiteral("Idle: ") + why;
    ops_.SetStatus(note);
    log_.LogLine(QStringLiteral("Session ended while idle: %1.").arg(why).toUtf8());
    if (EndedByServer) {
        EndedByServer();
    }
}

}  // namespace kesto
