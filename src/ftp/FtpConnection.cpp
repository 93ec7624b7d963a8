#include "ftp/FtpConnection.h"

#include "session/Cancel.h"

namespace kesto {

FtpConnection::FtpConnection(const ConnectionContext& context, EngineView& view,
                             const ConnectionFiles& files)
    : state(context.session.Quitting, files.trace, files.data),
      certificates(state, context.trust, view),
      control(state, context.net, context.log, view),
      ops(state, context.net, control, view),
      login(state, context.net, control, ops, certificates, view),
      keepAlive(state, control, ops, context.log),
      data(state, context.net, control, ops, view, context.progress),
      remote(state, control, data, ops, context.progress, view),
      download(state, control, data, view),
      upload(state, context.session, context.net, control, data, context.progress, view),
      textRead(state, context.session, data, ops, context.progress, view),
      remoteFiles(state, control, ops, remote, context.progress, view) {
    control.SetLogPrefix(files.logPrefix.toUtf8());
    ops.SessionEnded = [this] {
        remote.Clear();
        if (SessionEnded) {
            SessionEnded();
        }
    };
    ops.OperationEnded = [this] { keepAlive.Rearm(); };
    control.Received = [this] { keepAlive.Received(); };
}

FtpConnection::~FtpConnection() {
    Drop();
}

bool FtpConnection::Cancel() {
    return RequestCancel(state);
}

void FtpConnection::Drop() {
    ++state.SessionGeneration;
    ops.DropConnections();
    // Every wait of this connection resumes as Aborted and runs down its way out now, while the
    // connection is all there.
    WakeHub::Program().CheckNow();
}

}  // namespace kesto
