/*
 * Shows the transfer queue as a flat table and turns the user's commands into signals. QueueModel
 * keeps the items in row order together with a map from item id to row; Show and Drop must change
 * both in step, since Show finds the row to update through the map. QueuePane displays the model
 * and emits the chosen ids or a plain request, leaving the transfers and the model's items
 * untouched itself.
 */
#include "ui/QueuePane.h"

#include <QAction>
#include <QHeaderView>
#include <QLocale>

#include "rules/LocalName.h"

namespace kesto {

namespace {

QString StateText(const TransferItem& item) {
    switch (item.state) {
        case TransferItem::Waiting:
            return QStringLiteral("Waiting");
        case TransferItem::Running:
            // The attempt number appears from the second try on: attempts of 1 reads "Running", 2
            // reads "Running (attempt 2)".
            return item.attempts > 1 ? QStringLiteral("Running (attempt %1)").arg(item.attempts)
                                     : QStringLiteral("Running");
        case TransferItem::Done:
            return QStringLiteral("Done");
        case TransferItem::Failed:
            // simplified() folds line breaks and runs of spaces into single spaces, so a reason of
            // several lines fits one row.
            return item.reason.isEmpty() ? QStringLiteral("Failed")
                                         : QStringLiteral("Failed: ") + item.reason.simplified();
        case TransferItem::Cancelled:
            return QStringLiteral("Cancelled");
    }
    return QString();
}

}  // namespace

QString QueueModel::CellText(const TransferItem& item, int column) {
    const QLocale locale;
    switch (column) {
        case Direction:
            return item.download ? QStringLiteral("Download") : QStringLiteral("Upload");
        case RemotePath:
            return VisibleName(item.remotePath);
        case LocalPath:
            return VisibleName(item.localPath);
        case Size:
            return locale.formattedDataSize(item.size);
        case Progress:
            if (item.state == TransferItem::Waiting) {
                return QString();
            }
            // Integer percentage capped at 100: 50 of 200 bytes gives 25%, and 300 of 200 gives
            // 100% rather than 150%. Without a positive size there is nothing to divide by, so the
            // amount moved is shown instead.
            return item.size > 0 ? QStringLiteral("%1%").arg(std::min<qint64>(
                                       100, item.done * 100 / std::max<qint64>(1, item.size)))
                                 : locale.formattedDataSize(item.done);
        case Rate:
            return item.state == TransferItem::Running && item.rate > 0
                       ? locale.formattedDataSize(item.rate) + QStringLiteral("/s")
                       : QString();
        case State:
            return StateText(item);
        default:
            return QString();
    }
}

// Updates items whose id is already listed in place and appends the others in the order given.
// Rows keep their positions, so the view's selection survives a refresh; items absent from the
// list stay, as only Drop removes them.
void QueueModel::Show(const QVector<TransferItem>& items) {
    QVector<TransferItem> added;
    for (const TransferItem& item : items) {
        const auto at = rows_.constFind(item.id);
        if (at == rows_.constEnd()) {
            // Collected first, so that the new rows are announced to the view as one insertion.
            added << item;
            continue;
        }
        items_[*at] = item;
        emit dataChanged(index(*at, 0), index(*at, ColumnCount - 1));
    }
    if (added.isEmpty()) {
        return;
    }
    // The last row is inclusive: two items added to three existing rows announce rows 3 to 4. The
    // items may only be appended between this call and endInsertRows().
    beginInsertRows(QModelIndex(), items_.size(), items_.size() + added.size() - 1);
    for (const TransferItem& item : std::as_const(added)) {
        // Recorded before the append, when the size still equals the row the item is about to
        // take.
        rows_.insert(item.id, items_.size());
        items_ << item;
    }
    endInsertRows();
}

void QueueModel::Drop(const QVector<int>& ids) {
    if (ids.isEmpty()) {
        return;
    }
    // A full reset spares announcing each removed range, but the view loses its selection and
    // current row. Ids that aren't listed are ignored.
    beginResetModel();
    QVector<TransferItem> kept;
    for (const TransferItem& item : std::as_const(items_)) {
        if (!ids.contains(item.id)) {
            kept << item;
        }
    }
    items_ = std::move(kept);
    // Rows after a removed one move up, so the map is rebuilt whole. Dropping id 7 from 4, 7, 9
    // moves 9 from row 2 to row 1.
    rows_.clear();
    for (int i = 0; i < items_.size(); ++i) {
        rows_.insert(items_.at(i).id, i);
    }
    endResetModel();
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    // Items have no children; a valid parent must report 0, or the tree view would find the whole
    // list again beneath each row.
    return parent.isValid() ? 0 : int(items_.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size()) {
        return {};
    }
    const TransferItem& item = items_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return CellText(item, index.column());
        case Qt::ToolTipRole:
            // Paths and states can be longer than their column, so the tooltip repeats the cell's
            // text in full.
            return index.column() == State || index.column() == RemotePath ||
                           index.column() == LocalPath
                       ? CellText(item, index.column())
                       : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == Size || index.column() == Progress || index.column() == Rate
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant();
        case IdRole:
            return item.id;
        default:
            return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case Direction:
            return QStringLiteral("Direction");
        case RemotePath:
            return QStringLiteral("Remote path");
        case LocalPath:
            return QStringLiteral("Local path");
        case Size:
            return QStringLiteral("Size");
        case Progress:
            return QStringLiteral("Progress");
        case Rate:
            return QStringLiteral("Rate");
        case State:
            return QStringLiteral("State");
        default:
            return {};
    }
}

QueuePane::QueuePane(QWidget* parent) : QTreeView(parent), model_(this) {
    setObjectName(QStringLiteral("TransferQueue"));
    setAccessibleName(QStringLiteral("TransferQueue"));
    setRootIsDecorated(false);
    // Lets the view take one row's height for the rest instead of measuring each, which holds
    // because a cell is a single line.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setModel(&model_);
    header()->setStretchLastSection(true);
    // Taken by a click, not by Tab: the keyboard goes through the lists of old as it always has.
    setFocusPolicy(Qt::ClickFocus);

    auto make = [this](const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        // Adding the action to the widget is what puts it in the context menu and lets its
        // shortcut work here.
        addAction(action);
        return action;
    };
    CancelSelected = make("QueueCancel", QStringLiteral("&Cancel"));
    CancelSelected->setShortcut(QKeySequence::Delete);
    // Delete cancels transfers only while this view itself has the focus; a wider context would
    // also catch the key pressed elsewhere in the window.
    CancelSelected->setShortcutContext(Qt::WidgetShortcut);
    CancelAll = make("QueueCancelAll", QStringLiteral("Cancel &All"));
    RetryFailed = make("QueueRetryFailed", QStringLiteral("&Retry Failed"));
    RemoveFinished = make("QueueRemoveFinished", QStringLiteral("Re&move Finished"));
    setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(CancelSelected, &QAction::triggered, this, [this] {
        // With nothing selected no signal goes out, so receivers of cancelChosen get at least one
        // id.
        const QVector<int> ids = SelectedIds();
        if (!ids.isEmpty()) {
            emit cancelChosen(ids);
        }
    });
    connect(CancelAll, &QAction::triggered, this, [this] { emit cancelAllChosen(); });
    connect(RetryFailed, &QAction::triggered, this, [this] { emit retryFailedChosen(); });
    connect(RemoveFinished, &QAction::triggered, this, [this] { emit removeFinishedChosen(); });
}

// Gives ids rather than rows, since a row number goes stale once Drop moves the rows.
QVector<int> QueuePane::SelectedIds() const {
    QVector<int> ids;
    const QModelIndexList rows = selectionModel()->selectedRows();
    for (const QModelIndex& row : rows) {
        ids << model_.ItemAt(row.row()).id;
    }
    // The selection comes in no dependable order, so the ids are sorted ascending.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace kesto
