#pragma once

// One remote file into the local directory, in image type over a passive data connection.
// Nothing reaches the local directory unless the server confirmed the transfer ("226 ") and
// every byte arrived (exactly the size SIZE gave just before, where it was asked; otherwise at
// least the size the listing gave): a refused or cut transfer creates no file there and changes
// none.

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>

#include "core/Waits.h"
#include "ftp/DownloadResume.h"
#include "remote/RemoteConnection.h"
#include "rules/ListingLine.h"

namespace kesto {

class ControlConnection;
class DataConnection;
class EngineView;
struct ConnectionState;

class Download {
  public:
    Download(ConnectionState& session, ControlConnection& control, DataConnection& data,
             EngineView& view);

    // file: the remote file as listed (whole name, also when longer than 20 characters, and
    // size) in remoteFolder (empty: the current remote folder), the folder the server stands in.
    // It is stored under the same name in localPath; a file there already (or a download of it
    // that stopped) gets the one question on it (Overwrite, Resume where its partial file may go
    // on, Rename, Skip), through `existing` where a batch or tree holds its answers. True when
    // the file is in place; otherwise a message has been shown (or the user skipped the file, or
    // the session ended, or the user cancelled). What a download that did not complete received
    // is kept for a later resume.
    [[nodiscard]] QCoro::Task<bool> DownloadFile(ListingEntry file, QString localPath,
                                                 QString remoteFolder = QString(),
                                                 ExistingFiles* existing = nullptr);

  private:
    // The question on a local file there already (`there`) or on a partial file that may go on
    // (the plan's): the user's decision, Rename with a name that is free in localPath.
    [[nodiscard]] QCoro::Task<ExistingFileDecision> decide(QString name, QString localPath,
                                                           QString localName, bool there,
                                                           DownloadResume::Plan plan,
                                                           ExistingFiles& existing);

    ConnectionState& s_;
    DataConnection& data_;
    EngineView& view_;
    DownloadResume resume_;
};

// Moves a finished file to its place in one step, so the target never holds part of it: a
// rename on one file system, across file systems a copy into a hidden file beside the target
// that is then renamed. An existing target is replaced (the caller has asked). On failure the
// source stays and error says why.
[[nodiscard]] bool MoveIntoPlace(const QString& from, const QString& to, QString& error);

}  // namespace kesto
