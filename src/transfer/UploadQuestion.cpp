/*
 * Settles how an upload starts when the remote folder has, or may have, something of that name.
 * DecideUpload first asks the connection how many bytes are held, returns at once when there is
 * nothing to ask about, and otherwise builds one question. The answer becomes an UploadStart:
 * whether to go, the offset to start from and a new name if one was chosen. The session can end
 * during either wait, so the same check follows both.
 */
#include "transfer/UploadQuestion.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include "core/Questions.h"
#include "rules/LocalName.h"
#include "transfer/Batch.h"

namespace kesto {

namespace {

// The match is exact, case included, and the pointer leads into the caller's list, so it holds
// only while that list lives unchanged.
const ListingEntry* Find(const QVector<ListingEntry>& files, const QString& name) {
    for (const ListingEntry& e : files) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

QCoro::Task<UploadStart> DecideUpload(RemoteConnection& remote, ExistingFiles& existing,
                                      QString name, QString localPath, QVector<ListingEntry> listed,
                                      bool known, QString shown) {
    // The list is a by-value parameter kept in the coroutine across its waits, so this pointer
    // stays good; the connection and the ExistingFiles are references and must outlive the task.
    const ListingEntry* there = Find(listed, name);
    OperationState& c = remote.State();
    const int generation = c.SessionGeneration;
    // A remote file shorter than the local one may be resumed: the server's own count decides.
    // One the folder does not list may still have a cut upload of it kept under another name.
    const qint64 listedSize = there ? there->size : -1;
    const qint64 held = co_await remote.UploadResumePoint(name, localPath, listedSize);
    if (c.Quitting || c.SessionGeneration != generation || c.CancelRequested) {
        co_return UploadStart{false, 0, QString()};
    }
    if (!there && known && held <= 0) {
        co_return UploadStart{};
    }
    ExistingFileQuestion question;
    question.name = name;
    question.resumable = held > 0;
    QStringList lines;
    if (there) {
        lines << ReplaceRemoteQuestion(name, shown);
    } else if (!known) {
        lines << QStringLiteral(
                     "%1 may already exist on the server in %2: the folder could not be listed "
                     "whole. Replace it?")
                     .arg(VisibleName(name), VisibleName(shown));
    }
    if (held > 0) {
        const QLocale locale;
        const qint64 whole = QFileInfo(QDir(localPath).filePath(name)).size();
        lines << (there
                      ? QStringLiteral("The server holds %1 of its %2 bytes. Resume the upload?")
                            .arg(locale.toString(held), locale.toString(whole))
                      : QStringLiteral("An upload of %1 stopped after %2 of its %3 bytes. "
                                       "Resume the upload?")
                            .arg(VisibleName(name), locale.toString(held), locale.toString(whole)));
    }
    // Past the early return the text has at least one line: the file is listed, the listing is
    // incomplete, or bytes are held. Unlisted, incomplete and 4000 bytes held gives two.
    question.text = lines.join(QLatin1Char('\n'));
    // Captures its own copy of the list, so the check built on it does not depend on this
    // function's variables.
    auto taken = [listed](const QString& n) { return Find(listed, n) != nullptr; };
    question.newName = FreeName(name, taken);
    const NewNameCheck check = [taken, shown](const QString& n) {
        if (CheckLocalName(n) != LocalNameFault::None) {
            return QStringLiteral("%1 cannot be used: it is no file name inside the folder.")
                .arg(VisibleName(n));
        }
        if (taken(n)) {
            return QStringLiteral("%1 cannot be used: the server lists a file of that name in %2.")
                .arg(VisibleName(n), VisibleName(shown));
        }
        return QString();
    };
    const ExistingFileDecision d = co_await existing.Decide(question, check);
    if (c.Quitting || c.SessionGeneration != generation || c.CancelRequested) {
        co_return UploadStart{false, 0, QString()};
    }
    switch (d.action) {
        case ExistingAction::Overwrite:
            co_return UploadStart{};
        case ExistingAction::Resume:
            co_return UploadStart{true, held, QString()};
        case ExistingAction::Rename:
            // Held bytes count only for Resume: with 4000 held, Resume returns offset 4000, while
            // Rename starts at 0 under the new name.
            co_return UploadStart{true, 0, d.newName};
        case ExistingAction::Skip:
            break;
    }
    co_return UploadStart{false, 0, QString()};
}

}  // namespace kesto
