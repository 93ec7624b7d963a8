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
    // It is stored under the same name in localPath; an existing file there is replaced only
    // when the user agrees. True when the file is in place; otherwise a message has been
    // shown (or the user kept the existing file, or the session ended, or the user cancelled).
    // What a download that did not complete received is kept for a later resume.
    // askReplace, when given, is asked the question about an existing local file instead of the
    // view (a folder transfer answers it once for the whole tree); true replaces the file.
    [[nodiscard]] QCoro::Task<bool> DownloadFile(ListingEntry file, QString localPath,
                                                 QString remoteFolder = QString(),
                                                 ReplaceQuestion askReplace = {});

  private:
    // Whether the target may be written: asks before an existing file is replaced. replace
    // tells whether the user agreed to a replacement.
    [[nodiscard]] QCoro::Task<bool> mayWrite(QString name, QString target, bool& replace,
                                             ReplaceQuestion askReplace);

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
