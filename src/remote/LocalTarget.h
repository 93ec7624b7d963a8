#pragma once

// Where a downloaded file lands, whatever the protocol it came by: what stands at its local name
// already, the names it could take instead, and the one question on a file that is there.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "core/EngineView.h"

namespace kesto {

class ExistingFiles;

// The local name a download of the remote file `name` into localPath takes, checked before
// anything of it is fetched: none (said to the user) when the local file system cannot hold it,
// it could pass for another, or it is one of KESTO's own work files or partial files.
[[nodiscard]] std::optional<QString> DownloadNameFor(EngineView& view, const QString& name,
                                                     const QString& localPath);
// The local file `name` in localPath may be uploaded: false (said to the user) when it is one of
// KESTO's own work files (written while it would be sent) or cannot be read, so that the server
// never receives a cut or empty file in its place.
[[nodiscard]] bool UploadSourceUsable(EngineView& view, const QString& name,
                                      const QString& localPath);

// Something stands at the path (a link counts, dangling or not).
[[nodiscard]] bool LocalExists(const QString& path);
// A folder stands where the file would go: nothing to ask, it cannot be stored (said to the user).
[[nodiscard]] bool RefusedFolder(EngineView& view, const QString& name, const QString& target);
// A name the file could not be stored under in localPath instead: a work file's, a partial file's,
// or one that stands there already.
[[nodiscard]] bool LocalNameTaken(const QString& localPath, const QString& name);
// Why a new name the user typed cannot be used in localPath; empty when it can.
[[nodiscard]] QString LocalRenameRefusal(const QString& localPath, const QString& name);

// The decision on the download of `localName` into localPath where a file stands there already
// (`there`) or a download of it stopped (`resumeText` says so, `resumable` whether it can go on):
// one question, with a free name offered for Rename.
[[nodiscard]] QCoro::Task<ExistingFileDecision> DecideExistingLocal(ExistingFiles& existing,
                                                                    QString localPath,
                                                                    QString localName, bool there,
                                                                    QString resumeText,
                                                                    bool resumable);

}  // namespace kesto
