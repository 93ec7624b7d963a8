/*
 * Keeps an unfinished download in one dot-named file: the received bytes first, then a JSON record
 * of what they belong to, then a fixed-length mark giving the record's length. PartialFacts builds
 * that tail and ReadPartial finds it again by working back from the file's end. ExtendPartial cuts
 * the file to a given byte count, which removes an old tail, then appends new bytes and, if given,
 * a new tail.
 */
#include "core/PartialFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/WorkFile.h"
#include "rules/LocalName.h"

namespace kesto {

namespace {

const QString kPartSuffix = QStringLiteral(".kesto-part");
// Where an earlier version kept a partial file's facts: a second file beside it.
const QString kNoteSuffix = QStringLiteral(".kesto-part.note");

// The facts end in this mark, the facts' length in eight hex digits and a line end, so they are
// found from the file's end while the received bytes before them grow.
const QByteArray kFactsMark = QByteArrayLiteral("\nkesto-part ");
constexpr qint64 LengthDigits = 8;
// 12 bytes of mark text, 8 digits and the line end: 21 bytes.
const qint64 kMarkBytes = kFactsMark.size() + LengthDigits + 1;

// A file name no file system here takes is longer than 255 bytes.
constexpr qsizetype MaxNameBytes = 255;

// The facts are small; anything larger was not written by us.
constexpr qint64 MaxFactsBytes = 64 * 1024;

}  // namespace

QString PartialFilePath(const QString& folder, const QString& localName) {
    const QString name = QLatin1Char('.') + localName + kPartSuffix;
    // The limit counts UTF-8 bytes, not characters. The dot and suffix take 12, leaving 243 for
    // the local name; a longer one yields an empty path, which ReadPartial and RemovePartial
    // accept as no file.
    if (name.toUtf8().size() > MaxNameBytes) {
        return QString();
    }
    return LocalTargetPath(folder, name);
}

bool IsPartialFileName(const QString& name) {
    return name.startsWith(QLatin1Char('.')) &&
           (name.endsWith(kPartSuffix) || name.endsWith(kNoteSuffix));
}

QByteArray PartialFacts(const PartialNote& note) {
    const QJsonObject o{{QStringLiteral("site"), note.site},
                        {QStringLiteral("directory"), note.directory},
                        {QStringLiteral("name"), note.name},
                        {QStringLiteral("size"), double(note.size)},
                        {QStringLiteral("modified"), note.modified}};
    const QByteArray facts = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Facts of 100 bytes are followed by the mark and "00000064", so the whole tail is 121 bytes.
    return facts + kFactsMark +
           QByteArray::number(facts.size(), 16).rightJustified(LengthDigits, '0') + '\n';
}

std::optional<KeptPartial> ReadPartial(const QString& partialPath) {
    QFile file;
    if (partialPath.isEmpty() || !OpenOwnFile(file, partialPath, QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 size = file.size();
    if (size < kMarkBytes || !file.seek(size - kMarkBytes)) {
        return std::nullopt;
    }
    const QByteArray mark = file.read(kMarkBytes);
    bool ok = false;
    const qint64 length = mark.mid(kFactsMark.size(), LengthDigits).toLongLong(&ok, 16);
    // The length is checked against the file before it is used, so the seek cannot go below zero.
    // With 1000 bytes in the file and a length of 100, the facts start at 879, which is also the
    // count of received bytes.
    if (mark.size() != kMarkBytes || !mark.startsWith(kFactsMark) || !mark.endsWith('\n') || !ok ||
        length <= 0 || length > MaxFactsBytes || length > size - kMarkBytes ||
        !file.seek(size - kMarkBytes - length)) {
        return std::nullopt;
    }
    const QJsonObject o = QJsonDocument::fromJson(file.read(length)).object();
    KeptPartial partial;
    PartialNote& note = partial.note;
    note.site = o.value(QStringLiteral("site")).toString();
    note.directory = o.value(QStringLiteral("directory")).toString();
    note.name = o.value(QStringLiteral("name")).toString();
    // A missing or non-numeric size becomes -1 and is refused below; unreadable JSON gives an
    // empty object and fails on the name.
    note.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    note.modified = o.value(QStringLiteral("modified")).toString();
    if (note.name.isEmpty() || note.size <= 0) {
        return std::nullopt;
    }
    partial.bytes = size - kMarkBytes - length;
    return partial;
}

bool ExtendPartial(const QString& partialPath, qint64 bytes, const QString& received,
                   const QByteArray& facts, QString& error) {
    QFile out;
    if (!OpenOwnFile(out, partialPath, QIODevice::ReadWrite)) {
        error = QStringLiteral("its partial download is no longer a file of KESTO's own.");
        return false;
    }
    // Checked first because resize would fill a shorter file up with zeros.
    if (out.size() < bytes) {
        error = QStringLiteral("its partial download has lost bytes.");
        return false;
    }
    // Cuts off the old facts so that the new bytes join the received ones directly. A failure
    // after this can leave the file without facts.
    if (!out.resize(bytes) || !out.seek(bytes)) {
        error = out.errorString();
        return false;
    }
    QFile in(received);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    if (!CopyRest(in, out, error)) {
        return false;
    }
    // Written last, since ReadPartial looks for them at the very end; empty facts leave only the
    // content.
    if (!facts.isEmpty() && (out.write(facts) != facts.size() || !out.flush())) {
        error = out.errorString();
        return false;
    }
    return true;
}

void RemovePartial(const QString& partialPath) {
    if (partialPath.isEmpty()) {
        return;
    }
    QFile::remove(partialPath);
    QFile::remove(partialPath + QStringLiteral(".note"));
}

// Copies from the current position of each file, so the caller places both beforehand. The final
// flush brings out write errors still held back by buffering.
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
        if (out.write(block.constData(), n) != n) {
            error = out.errorString();
            return false;
        }
    }
    if (!out.flush()) {
        error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace kesto
