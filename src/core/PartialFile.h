#pragma once

// What a cut or cancelled download received, kept for a later resume. It lies hidden beside its
// target in the local folder, never under the file's own name and never as a work file:
// ".<name>.kesto-part", one file per download. Its facts follow the received bytes inside it:
// which remote file they came from (site, folder, name), the size the server gave and the
// file's time (MDTM), where the server told it. The next TRANSFER of that file offers to resume
// while the server's size and time are unchanged. A partial file is only ever written as a
// plain file of its own: a link or a second name standing under its name is never written
// through.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace kesto {

struct PartialNote {
    QString site;       // "user@host" of the session
    QString directory;  // the remote folder of the file, as PWD named it
    QString name;       // the remote name
    qint64 size = 0;    // the whole file's size
    QString modified;   // MDTM's answer ("20240101000000"), empty when unknown
};

// A partial file as read back: its facts, and how many of the remote file's first bytes it holds.
struct KeptPartial {
    PartialNote note;
    qint64 bytes = 0;
};

// The partial file for a local name in a folder; empty when its name would be too long to store.
[[nodiscard]] QString PartialFilePath(const QString& folder, const QString& localName);

// Whether a local name is one the partial files use (a download under it is refused, so no
// remote file can overwrite another's partial). The notes that earlier versions kept beside
// their partial files count too.
[[nodiscard]] bool IsPartialFileName(const QString& name);

// What follows the received bytes in a partial file: the facts and the mark that ends them.
[[nodiscard]] QByteArray PartialFacts(const PartialNote& note);

// The partial file's facts and bytes; nothing when it is missing, is no plain file of its own (a
// link, a file that has a second name, a pipe) or does not end in facts KESTO wrote.
[[nodiscard]] std::optional<KeptPartial> ReadPartial(const QString& partialPath);

// Puts the whole of `received` after the first `bytes` of the partial file (what stood after
// them, its facts among it, goes), then `facts` (may be empty: the file is then the remote
// file's bytes alone). Only a plain file of its own that holds at least `bytes` is written;
// error says why when it fails.
[[nodiscard]] bool ExtendPartial(const QString& partialPath, qint64 bytes, const QString& received,
                                 const QByteArray& facts, QString& error);

// Removes a partial file (and a note an earlier version left beside it); a link standing there
// is removed, never followed.
void RemovePartial(const QString& partialPath);

// Copies what is left to read of `in` into `out` and flushes it; error says why when it fails.
[[nodiscard]] bool CopyRest(QFile& in, QFileDevice& out, QString& error);

}  // namespace kesto
