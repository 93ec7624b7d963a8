/*
 * Decides whether a file can be stored or read under a local name, and asks what to do when a
 * download meets a file or a stopped download. The checks come in two kinds: some tell the user
 * the reason themselves and return a bare result, others stay silent and return a flag or a text
 * for the caller to use. The silent ones also serve the question, where they pick the free name
 * offered and judge the one typed.
 */
#include "remote/LocalTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "core/PartialFile.h"
#include "core/Questions.h"
#include "rules/LocalName.h"
#include "rules/RemoteName.h"

namespace kesto {

std::optional<QString> DownloadNameFor(EngineView& view, const QString& name,
                                       const QString& localPath) {
    const std::optional<QString> local = LocalNameFor(name);
    if (!local) {
        view.ShowMessage(LocalNameRefusal(name));
        return std::nullopt;
    }
    // The next listing or command would overwrite the download, or the download the hotlist.
    if (IsWorkFile(localPath, *local)) {
        view.ShowMessage(WorkFileRefusal(name));
        return std::nullopt;
    }
    if (IsPartialFileName(*local)) {
        view.ShowMessage(
            QStringLiteral("%1 cannot be stored: the name is kept for partial downloads.")
                .arg(VisibleName(name)));
        return std::nullopt;
    }
    return local;
}

bool UploadSourceUsable(EngineView& view, const QString& name, const QString& localPath) {
    if (IsWorkFile(localPath, name)) {
        view.ShowMessage(WorkFileRefusal(name));
        return false;
    }
    const QString path = QDir(localPath).filePath(name);
    QFile probe(path);
    // Opening the file is the real test of read access. A folder fails isFile first, and the probe
    // closes itself on return.
    if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly)) {
        view.ShowMessage(QStringLiteral("Cannot read the local file ") + VisibleName(path));
        return false;
    }
    return true;
}

bool LocalExists(const QString& path) {
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so the link itself is asked
    // for too.
    return info.exists() || info.isSymLink();
}

bool RefusedFolder(EngineView& view, const QString& name, const QString& target) {
    // isDir() follows links, so a link to a folder is refused as well.
    if (!QFileInfo(target).isDir()) {
        return false;
    }
    // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    view.ShowMessage(QStringLiteral("%1 cannot be stored: %2 is a folder.")
                         .arg(VisibleName(name), VisibleName(QDir::toNativeSeparators(target))));
    return true;
}

bool LocalNameTaken(const QString& localPath, const QString& name) {
    return IsWorkFile(localPath, name) || IsPartialFileName(name) ||
           LocalExists(LocalTargetPath(localPath, name));
}

// Looks at the disk anew at each call: a name that was free when it was offered is refused if
// something has appeared there since.
QString LocalRenameRefusal(const QString& localPath, const QString& name) {
    const QString refusal = LocalNameRefusal(name);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    if (LocalNameTaken(localPath, name)) {
        return QStringLiteral("%1 cannot be used: that name is taken in %2.")
            .arg(VisibleName(name), VisibleName(QDir::toNativeSeparators(localPath)));
    }
    return QString();
}

// The strings are taken by value because the coroutine keeps its own copies while it waits;
// `existing` is a reference and must outlive the wait.
QCoro::Task<ExistingFileDecision> DecideExistingLocal(ExistingFiles& existing, QString localPath,
                                                      QString localName, bool there,
                                                      QString resumeText, bool resumable) {
    ExistingFileQuestion question;
    question.name = localName;
    question.resumable = resumable;
    QStringList lines;
    if (there) {
        const QFileInfo info(LocalTargetPath(localPath, localName));
        lines << QStringLiteral("%1 already exists in %2. Replace it?")
                     .arg(VisibleName(info.fileName()),
                          VisibleName(QDir::toNativeSeparators(info.path())));
    }
    // The two lines are independent: a file in place and a stopped download together give a
    // question of two lines, either alone gives one.
    if (!resumeText.isEmpty()) {
        lines << resumeText;
    }
    question.text = lines.join(QLatin1Char('\n'));
    question.newName = FreeName(
        localName, [&localPath](const QString& n) { return LocalNameTaken(localPath, n); });
    // Made before the co_await: GCC 12 gets some of its temporaries wrong (Waits.h).
    const NewNameCheck check = [localPath](const QString& n) {
        return LocalRenameRefusal(localPath, n);
    };
    const ExistingFileDecision decision = co_await existing.Decide(question, check);
    co_return decision;
}

}  // namespace kesto
