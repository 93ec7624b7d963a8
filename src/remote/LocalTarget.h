#pragma once

// Where a downloaded file lands, whatever the protocol it came by: what stands at its local name
// already, the names it could take instead, and the one question on a file that is there.

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/EngineView.h"

namespace kesto {

class ExistingFiles;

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
