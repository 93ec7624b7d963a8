/*
 * Names, describes, removes and copies the partial files of downloads. The partial's path is
 * derived from folder and local name, and the note's path from the partial's, so a caller keeps
 * just the first. Notes are small JSON objects, and one that is unreadable, oversized or
 * incomplete reads as no note at all. The copying works in blocks and reports the first error as
 * text.
 */
#include "transfer/PartialFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "transfer/LocalName.h"

namespace kesto {

namespace {

const QString kPartSuffix = QStringLiteral(".kesto-part");
// Must stay kPartSuffix plus ".note", the ending PartialNotePath appends, or notes would no longer
// be recognised.
const QString kNoteSuffix = QStringLiteral(".kesto-part.note");

// A file name no file system here takes is longer than 255 bytes.
constexpr qsizetype MaxNameBytes = 255;

// The note is small; anything larger was not written by us.
constexpr qint64 MaxNoteBytes = 64 * 1024;

}  // namespace

QString PartialFilePath(const QString& folder, const QString& localName) {
    const QString name = QLatin1Char('.') + localName + kPartSuffix;
    // The note has the longer name, so it sets the limit. The dot, the suffix and ".note" take 17
    // bytes, which leaves 238 for the local name.
    if ((name + QStringLiteral(".note")).toUtf8().size() > MaxNameBytes) {
        return QString();
    }
    return LocalTargetPath(folder, name);
}

QString PartialNotePath(const QString& partialPath) {
    return partialPath + QStringLiteral(".note");
}

bool IsPartialFileName(const QString& name) {
    return name.startsWith(QLatin1Char('.')) &&
           (name.endsWith(kPartSuffix) || name.endsWith(kNoteSuffix));
}

std::optional<PartialNote> ReadPartialNote(const QString& notePath) {
    QFile file(notePath);
    // The size is checked before readAll, so a huge file is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxNoteBytes) {
        return std::nullopt;
    }
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    if (o.isEmpty()) {
        return std::nullopt;
    }
    PartialNote note;
    note.site = o.value(QStringLiteral("site")).toString();
    note.directory = o.value(QStringLiteral("directory")).toString();
    note.name = o.value(QStringLiteral("name")).toString();
    // JSON numbers are doubles, exact for whole numbers up to 2^53. A missing size becomes -1 and
    // is refused below.
    note.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    note.modified = o.value(QStringLiteral("modified")).toString();
    if (note.name.isEmpty() || note.size <= 0) {
        return std::nullopt;
    }
    return note;
}

bool WritePartialNote(const QString& notePath, const PartialNote& note) {
    const QJsonObject o{{QStringLiteral("site"), note.site},
                        {QStringLiteral("directory"), note.directory},
                        {QStringLiteral("name"), note.name},
                        {QStringLiteral("size"), double(note.size)},
                        {QStringLiteral("modified"), note.modified}};
    // QSaveFile replaces the target only at commit, so a failed write leaves an earlier note as it
    // was.
    QSaveFile file(notePath);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
}

void RemovePartial(const QString& partialPath) {
    // PartialFilePath gives an empty path for an overlong name; without this test a file called
    // ".note" in the current directory would be removed.
    if (partialPath.isEmpty()) {
        return;
    }
    QFile::remove(partialPath);
    QFile::remove(PartialNotePath(partialPath));
}

bool AppendFile(const QString& from, const QString& to, QString& error) {
    QFile in(from);
    QFile out(to);
    // The source is opened first, so a missing one does not leave an empty target behind.
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = out.errorString();
        return false;
    }
    return CopyRest(in, out, error);
}

bool CopyRest(QFile& in, QFileDevice& out, QString& error) {
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            error = in.errorString();
            return false;
        }
        if (n == 0) {
            break;
        }
        // A short write counts as a failure; blocks written before it stay in the target.
        if (out.write(block.constData(), n) != n) {
            error = out.errorString();
            return false;
        }
    }
    // Writes are buffered, so an error such as a full disk may show up only here.
    if (!out.flush()) {
        error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace kesto
