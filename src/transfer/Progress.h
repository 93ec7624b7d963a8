#pragma once

// The progress display: file n of m, throughput, time to finish, bar and percentage. Refreshed
// once per received chunk or sent block, so it must stay cheap: a caption is only set when its
// text changes and the bar is only resized when its width changes.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include "transfer/ProgressMath.h"

class QLabel;

namespace kesto {

class Engine;

class Progress {
  public:
    explicit Progress(Engine& engine);

    // bytesDone of bytesTotal moved since session.TransferStart (0 total: a listing or an empty
    // file, no fraction). Reads CurrentFile and FileCount of the session.
    void UpdateTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    // 1 shows the whole progress group, 2 hides it; both set the bar's width to 0. Other modes
    // do nothing.
    void SetProgressVisible(int mode);
    // Label11, Throughput and Label13 alone, while a listing arrives.
    void ShowThroughputOnly();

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

    [[nodiscard]] qint64 elapsedSeconds();
    void setBarWidth(int pixels);
    // Sets the caption made by format() unless it was made from the same key: most updates
    // change only the throughput, and a caption that stays costs a comparison, not a text.
    template <typename Key, typename Format>
    static void showCaption(QLabel* label, Shown<Key>& shown, const Key& key, Format format);
    void forgetCaptions();

    Engine& e_;
    QLocale locale_;
    // The locale's separators, looked up once rather than at every chunk.
    QString groupSeparator_;
    QString decimalPoint_;
    Shown<int> currentFileShown_;
    Shown<int> fileCountShown_;
    Shown<ThroughputDigits> throughputShown_;
    Shown<TimeFields> timeShown_;
    Shown<qint64> percentShown_;
    // TransferStart in seconds since the epoch, worked out once per transfer: converting a local
    // time costs more than the rest of an update.
    QDateTime startSeen_;
    qint64 startSeconds_ = 0;
};

}  // namespace kesto
