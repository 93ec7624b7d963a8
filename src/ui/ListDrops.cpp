/*
 * Takes over drag and drop for the four lists through one event filter on their viewports. A drag
 * is judged while it moves and again when dropped; the drop is then sorted into folders and files,
 * and each group leaves as a queued signal. Remote entries travel as a RemoteEntriesMime object,
 * recognised by its class, while local files travel as URLs.
 */
#include "ui/ListDrops.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMap>
#include <QTreeView>
#include <QUrl>

#include "ui/LocalFolderModel.h"
#include "ui/MainControls.h"

namespace kesto {

// The data under the type stays empty: receivers cast to this class and read entries(), which
// works only within the same process.
RemoteEntriesMime::RemoteEntriesMime(QVector<ListingEntry> entries) : entries_(std::move(entries)) {
    // A type of its own, so the lists see the drag for what it is; no other program takes it.
    setData(QString::fromLatin1(Type), QByteArray());
}

ListDrops::ListDrops(MainControls& ui, LocalFolderModel& folders, QObject* parent)
    : QObject(parent), ui_(ui), folders_(folders) {
    for (QAbstractItemView* list : {static_cast<QAbstractItemView*>(ui_.RemoteHostDirectory),
                                    static_cast<QAbstractItemView*>(ui_.RemoteHostFiles),
                                    static_cast<QAbstractItemView*>(ui_.LocalDirectory),
                                    static_cast<QAbstractItemView*>(ui_.LocalFiles)}) {
        list->setDragEnabled(true);
        list->setDragDropMode(QAbstractItemView::DragOnly);
        list->setDefaultDropAction(Qt::CopyAction);
        // Drag events arrive at the viewport, not at the list around it, so the viewport must
        // accept drops and carry the filter. DragOnly leaves the list's own drop handling out.
        list->viewport()->setAcceptDrops(true);
        list->viewport()->installEventFilter(this);
    }
}

bool ListDrops::accepts(QObject* target, const QMimeData* mime) const {
    const bool remoteTarget =
        target == ui_.RemoteHostDirectory->viewport() || target == ui_.RemoteHostFiles->viewport();
    if (remoteTarget) {
        // Remote entries are refused on the remote side, so a drag between the two remote lists
        // does nothing. Otherwise one local file among the URLs is enough; drop skips the rest.
        if (qobject_cast<const RemoteEntriesMime*>(mime) != nullptr || !mime->hasUrls()) {
            return false;
        }
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                return true;
            }
        }
        return false;
    }
    const auto* remote = qobject_cast<const RemoteEntriesMime*>(mime);
    return remote != nullptr && !remote->entries().isEmpty();
}

bool ListDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so this cast serves both events.
            // Returning true keeps them from the view, which would otherwise judge the drag by its
            // own rules.
            auto* move = static_cast<QDragMoveEvent*>(event);
            if (accepts(watched, move->mimeData())) {
                move->setDropAction(Qt::CopyAction);
                move->accept();
            } else {
                move->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* dropped = static_cast<QDropEvent*>(event);
            if (!accepts(watched, dropped->mimeData())) {
                dropped->ignore();
                return true;
            }
            dropped->setDropAction(Qt::CopyAction);
            dropped->accept();
            drop(watched, dropped);
            return true;
        }
        case QEvent::DragLeave:
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

void ListDrops::drop(QObject* target, const QDropEvent* event) {
    // The command starts once the drag has ended: a transfer waits for the server, and the
    // desktop's drag must not wait for it.
    auto later = [this](auto&& emitIt) {
        // These calls run after the event and its mime data are gone, so the lambdas passed in
        // must capture their values by copy.
        QMetaObject::invokeMethod(this, std::forward<decltype(emitIt)>(emitIt),
                                  Qt::QueuedConnection);
    };
    if (const auto* remote = qobject_cast<const RemoteEntriesMime*>(event->mimeData())) {
        // The folder shown is the target unless the drop hits a row of the local tree; blank space
        // below the rows counts as the folder shown. The position is already in viewport
        // coordinates, as indexAt expects.
        QString folder = ui_.LocalPath;
        if (target == ui_.LocalDirectory->viewport()) {
            const QModelIndex at = ui_.LocalDirectory->indexAt(event->position().toPoint());
            if (at.isValid()) {
                folder = folders_.filePath(at);
            }
        }
        // Each folder gets a signal of its own, while files share one, queued last: two folders
        // and three files make three signals.
        QVector<ListingEntry> files;
        for (const ListingEntry& e : remote->entries()) {
            if (e.kind == EntryDirectory) {
                later([this, e, folder] { emit folderDownloadDropped(e, folder); });
            } else if (e.kind == EntryFile) {
                files.append(e);
            }
        }
        if (!files.isEmpty()) {
            later([this, files, folder] { emit downloadDropped(files, folder); });
        }
        return;
    }
    // Local files, by the folder they lie in, in the order dropped; folders whole.
    QStringList folderOrder;
    // The map sorts its keys, so folderOrder keeps the order of dropping. Files /b/x, /a/y and
    // /b/z give x and z from /b first, then y from /a.
    QMap<QString, QStringList> byFolder;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        // Folders are queued at once and so go ahead of the files; a path that is neither folder
        // nor file, such as one that no longer exists, is passed over.
        if (info.isDir()) {
            const QString path = info.absoluteFilePath();
            later([this, path] { emit folderUploadDropped(path); });
        } else if (info.isFile()) {
            const QString folder = info.absolutePath();
            if (!byFolder.contains(folder)) {
                folderOrder.append(folder);
            }
            byFolder[folder].append(info.fileName());
        }
    }
    for (const QString& folder : std::as_const(folderOrder)) {
        const QStringList names = byFolder.value(folder);
        later([this, names, folder] { emit uploadDropped(names, folder); });
    }
}

}  // namespace kesto
