#include "transfer/Batch.h"

#include <QListWidget>

#include "remote/RemoteDirectory.h"
#include "session/Engine.h"

namespace kesto {

BatchRow RemoteFileRow(const QListWidgetItem& item) {
    return {RemoteDirectory::FileNameOf(item), RemoteDirectory::FileSizeOf(item)};
}

Batch::Batch(Engine& engine) : e_(engine) {}

QVector<BatchRow> Batch::selectedRemoteFiles() const {
    QVector<BatchRow> rows;
    const QListWidget* list = e_.ui.RemoteHostFiles;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected()) {
            rows.append(RemoteFileRow(*list->item(i)));
        }
    }
    return rows;
}

QVector<BatchRow> Batch::selectedLocalFiles() const {
    QVector<BatchRow> rows;
    const QListWidget* list = e_.ui.LocalFiles;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected()) {
            rows.append({list->item(i)->text(), 0});
        }
    }
    return rows;
}

void Batch::TransferSelectedFiles() {
    Session& s = e_.session;
    const std::uint16_t direction = s.TransferDirection;
    if (direction != DirectionDownload && direction != DirectionUpload) {
        return;
    }
    OperationScope operation(e_);
    if (!operation.started()) {
        return;
    }
    const int generation = s.SessionGeneration;
    auto ended = [&] { return s.Quitting || s.SessionGeneration != generation; };

    // Taken once: selection changes while the batch runs do not change it.
    const QVector<BatchRow> rows =
        direction == DirectionDownload ? selectedRemoteFiles() : selectedLocalFiles();
    const int n = rows.size();

    e_.progress.SetProgressVisible(1);
    for (int k = 1; k <= n && !ended(); ++k) {
        const BatchRow& row = rows.at(k - 1);
        s.CurrentFile = k;
        s.FileCount = n;
        if (direction == DirectionDownload) {
            s.ExpectedSize = row.size;
            (void)e_.download.DownloadFile(row.name);
        } else {
            (void)e_.upload.UploadFile(row.name);
        }
    }
    if (s.Quitting) {
        return;
    }
    if (direction == DirectionDownload) {
        e_.RefreshLocalFiles();
    }
    e_.progress.SetProgressVisible(2);
}

}  // namespace kesto
