/*
 * Makes, renames and deletes entries in the server's folder over the control connection. Each of
 * the three commands takes an OperationScope, checks connected(), sends its FTP verbs through
 * ExchangeBytes and finishes in refresh(), which lists the folder again even after a refusal. An
 * Aborted wait returns at once, with neither message nor listing. refusal() reads the reply kept
 * in s_, so it is called straight after the exchange it explains.
 */
#include "ftp/RemoteFiles.h"

#include <QStringList>

#include "core/EngineView.h"
#include "core/FailureReason.h"
#include "core/Operations.h"
#include "core/Progress.h"
#include "core/Questions.h"
#include "ftp/ConnectionState.h"
#include "ftp/ControlConnection.h"
#include "ftp/RemoteDirectory.h"
#include "remote/RemoteConnection.h"
#include "rules/ListingOrder.h"
#include "rules/LocalName.h"
#include "rules/RemoteName.h"
#include "rules/RemoteQuestions.h"
#include "rules/ReplyCodes.h"

namespace kesto {

using namespace ReplyCode;

RemoteFiles::RemoteFiles(ConnectionState& session, ControlConnection& control, Operations& ops,
                         RemoteDirectory& remote, Progress& progress, EngineView& view)
    : s_(session),
      control_(control),
      ops_(ops),
      remote_(remote),
      progress_(progress),
      view_(view) {}

bool RemoteFiles::connected() const {
    // The handle alone is not enough: ControlClosed can be set while ControlSocket still holds a
    // value.
    return s_.ControlSocket != NoSocket && !s_.ControlClosed;
}

bool RemoteFiles::nameUsable(const QString& name) {
    const QString problem = RemoteNameProblem(name);
    if (problem.isEmpty()) {
        return true;
    }
    view_.ShowMessage(QStringLiteral("\"%1\" cannot be used as a name on the server: %2")
                          .arg(VisibleName(name), problem));
    return false;
}

// The order of the tests decides the wording. A refusal line from the server wins over a closed
// connection, so a server that says why before hanging up is still quoted, and the wait's result
// counts only when neither applies.
QString RemoteFiles::refusal(int waitResult) const {
    // The server's words, made fit for a message.
    const QByteArray line = s_.Reply.failureLine();
    if (!line.isEmpty()) {
        return ServerText(line);
    }
    if (s_.ControlClosed) {
        return QStringLiteral("the server closed the connection.");
    }
    if (waitResult == int(WaitResult::TimedOut)) {
        return QStringLiteral("the server stopped answering.");
    }
    // Another answer than the ones that mean done: shown as it came.
    return ServerText(s_.Reply.text().trimmed());
}

// The caller passes the generation it noted before its first command. A different number now means
// that another session has taken over during the waits, and its display must not be touched.
QCoro::Task<> RemoteFiles::refresh(int generation) {
    if (s_.Quitting || s_.SessionGeneration != generation || !connected()) {
        co_return;
    }
    progress_.ShowThroughputOnly();
    co_await remote_.ChangeRemoteDirectory(QString());
    // The listing is a wait too, so Quitting is tested again before the progress group is used.
    if (!s_.Quitting) {
        progress_.SetProgressVisible(2);
    }
}

QCoro::Task<> RemoteFiles::NewFolder(QString name) {
    // The scope lives as long as the coroutine, so the operation keeps running until the final
    // listing is through.
    OperationScope operation(ops_);
    // nameUsable() stands last because it shows a message, which should appear only when the
    // command could otherwise run.
    if (!operation.started() || !connected() || !nameUsable(name)) {
        co_return;
    }
    const int generation = s_.SessionGeneration;
    const WaitResult r = co_await control_.ExchangeBytes(
        "MKD " + RemoteName::FromText(name).bytes(), {Path, FileActionDone, Okay});
    if (r == WaitResult::Aborted) {
        co_return;
    }
    if (r != WaitResult::Done) {
        view_.ShowMessage(QStringLiteral("The folder %1 cannot be made on the server:\n%2")
                              .arg(VisibleName(name), refusal(int(r))));
    }
    co_await refresh(generation);
}

QCoro::Task<> RemoteFiles::Rename(ListingEntry entry, QString newName) {
    OperationScope operation(ops_);
    if (!operation.started() || !connected() || entry.kind == EntryNone ||
        entry.name == QLatin1String("..") || newName == entry.name || !nameUsable(newName)) {
        co_return;
    }
    const RemoteListing& shown = remote_.Listing();
    // Built before the first wait and kept as a copy, so the question and both failure messages
    // name the entry alike.
    const QString shownName = DistinctName(entry, shown.directories, shown.files);
    if (NameListed(newName, shown.directories, shown.files)) {
        const QString question = RenameOverQuestion(newName, shownName);
        // A yes only lets the rename go on; nothing is sent to delete the entry that already has
        // the name.
        const bool replace = co_await AskYesNo(s_, view_, question);
        if (!replace) {
            co_return;
        }
    }
    const int generation = s_.SessionGeneration;
    auto refused = [&](WaitResult r) {
        view_.ShowMessage(QStringLiteral("%1 cannot be renamed to %2 on the server:\n%3")
                              .arg(shownName, VisibleName(newName), refusal(int(r))));
    };
    // The entry goes back in the bytes the server listed it in: a look-alike in another encoding
    // is another file.
    WaitResult r = co_await control_.ExchangeBytes("RNFR " + NameOf(entry).bytes(), {PendingMore});
    if (r == WaitResult::Aborted) {
        co_return;
    }
    // A refused RNFR skips RNTO, which is valid only right after an accepted RNFR, but the folder
    // is still listed again.
    if (r != WaitResult::Done) {
        refused(r);
    } else {
        r = co_await control_.ExchangeBytes("RNTO " + RemoteName::FromText(newName).bytes(),
                                            {FileActionDone, Okay});
        if (r == WaitResult::Aborted) {
            co_return;
        }
        if (r != WaitResult::Done) {
            refused(r);
        }
    }
    co_await refresh(generation);
}

QCoro::Task<> RemoteFiles::Delete(QVector<ListingEntry> entries) {
    OperationScope operation(ops_);
    if (!operation.started() || !connected()) {
        co_return;
    }
    const QVector<ListingEntry> chosen = EntriesToDelete(entries);
    if (chosen.isEmpty()) {
        co_return;
    }
    const RemoteListing& shown = remote_.Listing();
    auto shownName = [&](const ListingEntry& e) {
        return DistinctName(e, shown.directories, shown.files);
    };
    const QString question = DeleteQuestion(chosen, shown.directories, shown.files);
    const bool yes = co_await AskYesNo(s_, view_, question);
    if (!yes) {
        co_return;
    }
    const int generation = s_.SessionGeneration;
    QStringList failures;
    for (const ListingEntry& e : std::as_const(chosen)) {
        // The verbs carry their trailing space because the name's bytes are appended directly: a
        // folder listed as old goes out as "RMD old".
        const QByteArray verb = e.kind == EntryDirectory ? "RMD " : "DELE ";
        const WaitResult r =
            co_await control_.ExchangeBytes(verb + NameOf(e).bytes(), {FileActionDone, Okay});
        if (r == WaitResult::Aborted) {
            co_return;
        }
        // A refusal does not stop the loop; it is collected for one message at the end.
        if (r != WaitResult::Done) {
            failures << QStringLiteral("%1 cannot be deleted on the server:\n%2")
                            .arg(shownName(e), refusal(int(r)));
            // Without a connection the remaining entries could only fail as well. If the first of
            // three is deleted and the connection closes on the second, the message holds one
            // failure and the third is not tried.
            if (!connected()) {
                break;
            }
        }
    }
    if (!failures.isEmpty()) {
        view_.ShowMessage(failures.join(QLatin1Char('\n')));
    }
    co_await refresh(generation);
}

}  // namespace kesto
