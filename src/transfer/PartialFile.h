#pragma once

// What a cut or cancelled download received, kept for a later resume. It lies hidden beside its
// target in the local folder, never under the file's own name and never as a work file:
// ".<name>.kesto-part", with a note ".<name>.kesto-part.note" saying which remote file it came
// from (site, folder, name), the size the listing gave and, where the server told it, the
// file's time (MDTM). The next TRANSFER of that file offers to resume while the server's size
// and time are unchanged.

#include <QFile>
#include <QString>
#include <optional>

namespace kesto {

struct PartialNote {
    QString site;       // "user@host" of the session
    QString directory;  // the remote folder, as PWD named it
    QString name;       // the remote name
    qint64 size = 0;    // the whole file's size
    QString modified;   // MDTM's answer ("20240101000000"), empty when unknown
};

// The partial file for a local name in a folder, and its note; empty when the partial's name
// would be too long to store.
[[nodiscard]] QString PartialFilePath(const QString& folder, const QString& localName);
[[nodiscard]] QString PartialNotePath(const QString& partialPath);

// Whether a local name is one the partial files use (a download under it is refused, so no
// remote file can overwrite another's partial).
[[nodiscard]] bool IsPartialFileName(const QString& name);

[[nodiscard]] std::optional<PartialNote> ReadPartialNote(const QString& notePath);
[[nodiscard]] bool WritePartialNote(const QString& notePath, const PartialNote& note);

// Removes a partial file and its note.
void RemovePartial(const QString& partialPath);

// Appends the whole of one file to another; error says why when it fails.
[[nodiscard]] bool AppendFile(const QString& from, const QString& to, QString& error);

// Copies what is left to read of `in` into `out` and flushes it; error says why when it fails.
[[nodiscard]] bool CopyRest(QFile& in, QFileDevice& out, QString& error);

}  // namespace kesto
