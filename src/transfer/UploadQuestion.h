#pragma once

// Before an upload over a file the remote folder holds already: the one question on it
// (Overwrite, Resume where the server holds a shorter beginning of it, Rename to a name the folder
// does not list, Skip), the same for a batch of files and for a whole folder.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVector>

#include "remote/RemoteConnection.h"
#include "rules/ListingLine.h"

namespace kesto {

class ExistingFiles;

// How the upload of the local file `name` (in localPath) into the folder the connection stands in
// goes. `listed` holds the files that folder lists, `known` whether it was listed whole (a file
// it may hold unlisted is asked about too); `shown` names the folder in the question.
[[nodiscard]] QCoro::Task<UploadStart> DecideUpload(RemoteConnection& remote,
                                                    ExistingFiles& existing, QString name,
                                                    QString localPath, QVector<ListingEntry> listed,
                                                    bool known, QString shown);

}  // namespace kesto
