#pragma once

// The transfer queue pane below the lists: one row per file the engine reported (direction,
// remote and local path, size, progress, rate, state; a failed file with its reason), kept as
// the engine tells it (ShowQueueItems, DropQueueItems) and nothing more. Its commands, in its
// context menu: cancel the selected files (also the Delete key), cancel all, retry the failed,
// remove the finished; each goes to the engine as a signal.

#include <QAbstractTableModel>
#include <QHash>
#include <QTreeView>
#include <QVector>

#include "core/TransferItem.h"

class QAction;

namespace kesto {

class QueueModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Direction, RemotePath, LocalPath, Size, Progress, Rate, State, ColumnCount };
    // The item's id, for the commands.
    static constexpr int IdRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void Show(const QVector<TransferItem>& items);
    void Drop(const QVector<int>& ids);
    [[nodiscard]] const TransferItem& ItemAt(int row) const { return items_.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The texts of a row's cells.
    [[nodiscard]] static QString CellText(const TransferItem& item, int column);

  private:
    QVector<TransferItem> items_;
    QHash<int, int> rows_;  // id → row
};

class QueuePane : public QTreeView {
    Q_OBJECT
  public:
    explicit QueuePane(QWidget* parent = nullptr);

    [[nodiscard]] QueueModel& model() { return model_; }
    // The ids of the selected rows, in the order shown.
    [[nodiscard]] QVector<int> SelectedIds() const;

    QAction* CancelSelected = nullptr;
    QAction* CancelAll = nullptr;
    QAction* RetryFailed = nullptr;
    QAction* RemoveFinished = nullptr;

  signals:
    void cancelChosen(const QVector<int>& ids);
    void cancelAllChosen();
    void retryFailedChosen();
    void removeFinishedChosen();

  private:
    QueueModel model_;
};

}  // namespace kesto
