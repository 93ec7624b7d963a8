#pragma once

// TRANSFER: the selected files of the list that had the focus last, one after the other, as one
// operation (another remote command meanwhile is refused).

#include <QString>
#include <QVector>

class QListWidgetItem;

namespace kesto {

class Engine;

// One file of a batch: the name to request or send, and for remote files the listed size.
struct BatchRow {
    QString name;
    qint64 size = 0;
};

// Reads a RemoteHostFiles item back: the whole name (kept in the item's data when the text
// shows only its first 20 characters) and the listed size.
[[nodiscard]] BatchRow RemoteFileRow(const QListWidgetItem& item);

class Batch {
  public:
    explicit Batch(Engine& engine);

    // The TRANSFER command.
    void TransferSelectedFiles();

  private:
    [[nodiscard]] QVector<BatchRow> selectedRemoteFiles() const;
    [[nodiscard]] QVector<BatchRow> selectedLocalFiles() const;

    Engine& e_;
};

}  // namespace kesto
