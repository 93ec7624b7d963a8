#pragma once

// The progress display of the main window: file n of m, throughput, time to finish, bar and
// percentage, made from the engine's figures. The engine hands over figures at every block; the
// captions are made from the newest ones at most once a frame while a transfer runs, and once
// more whenever the group is shown or hidden, so painting never slows a transfer. A caption is
// only set when the numbers behind it change, and the bar only resized when its width changes.

#include <QElapsedTimer>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/EngineView.h"
#include "rules/ProgressMath.h"

class QLabel;

namespace kesto {

struct MainControls;

class ProgressDisplay : public QObject {
    Q_OBJECT
  public:
    static constexpr int FrameMs = 16;

    explicit ProgressDisplay(MainControls& ui, QObject* parent = nullptr);

    void ShowProgress(const TransferFigures& figures);
    void SetProgressVisible(ProgressShow show);
    // Makes the captions from the newest figures now, if any wait.
    void Flush();

    // The bar's width in pixels for a width in twips of the layout: the full 8415 twips are the
    // status panel's width.
    [[nodiscard]] int BarPixels(qint64 twips) const;

  private:
    // The numbers the caption was last made from.
    template <typename Key>
    struct Shown {
        Key key{};
        bool valid = false;
    };

    void render();
    void setBarWidth(int pixels);
    template <typename Key, typename Format>
    static void showCaption(QLabel* label, Shown<Key>& shown, const Key& key, Format format);
    void forgetCaptions();

    MainControls& ui_;
    QLocale locale_;
    // The locale's separators, looked up once rather than at every refresh.
    QString groupSeparator_;
    QString decimalPoint_;
    TransferFigures figures_;
    bool pending_ = false;
    QElapsedTimer lastRender_;
    QTimer frame_;
    Shown<int> currentFileShown_;
    Shown<int> fileCountShown_;
    Shown<ThroughputDigits> throughputShown_;
    Shown<TimeFields> timeShown_;
    Shown<qint64> percentShown_;
};

}  // namespace kesto
