#include "ui/ProgressDisplay.h"

#include <QLabel>
#include <QWidget>
#include <ctime>

#include "ui/MainControls.h"

namespace kesto {

namespace {
// The status panel's width in the layout, when the panel has no size of its own yet.
constexpr int kPanelPixelsFallback = BarFullWidthTwips / 15;
}  // namespace

ProgressDisplay::ProgressDisplay(MainControls& ui, QObject* parent)
    : QObject(parent),
      ui_(ui),
      groupSeparator_(locale_.groupSeparator()),
      decimalPoint_(locale_.decimalPoint()) {
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, [this] { Flush(); });
}

template <typename Key, typename Format>
void ProgressDisplay::showCaption(QLabel* label, Shown<Key>& shown, const Key& key, Format format) {
    if (!label) {
        return;
    }
    // The caption was made from the same numbers: nothing to do. Only this display writes these
    // captions; the record is forgotten whenever the group is shown or hidden, so a caption is
    // always set afresh first.
    if (shown.valid && key == shown.key) {
        return;
    }
    shown.key = key;
    shown.valid = true;
    label->setText(format(key));
}

void ProgressDisplay::forgetCaptions() {
    currentFileShown_.valid = false;
    fileCountShown_.valid = false;
    throughputShown_.valid = false;
    timeShown_.valid = false;
    percentShown_.valid = false;
}

int ProgressDisplay::BarPixels(qint64 twips) const {
    const QWidget* panel = ui_.Shape2;
    const qint64 panelPixels =
        panel && panel->width() > 0 ? panel->width() : qint64(kPanelPixelsFallback);
    if (twips <= 0) {
        return 0;
    }
    // More bytes than expected grow the bar past the panel; a widget cannot grow without bound.
    const qint64 limit = QWIDGETSIZE_MAX;
    if (twips > limit) {
        return int(limit);
    }
    return int(std::min(limit, twips * panelPixels / BarFullWidthTwips));
}

void ProgressDisplay::setBarWidth(int pixels) {
    QWidget* bar = ui_.FileBar;
    if (bar && bar->width() != pixels) {
        bar->resize(pixels, bar->height());
    }
}

void ProgressDisplay::ShowProgress(const TransferFigures& figures) {
    figures_ = figures;
    pending_ = true;
    if (frame_.isActive()) {
        return;
    }
    if (!lastRender_.isValid() || lastRender_.elapsed() >= FrameMs) {
        Flush();
        return;
    }
    frame_.start(int(FrameMs - lastRender_.elapsed()));
}

void ProgressDisplay::Flush() {
    frame_.stop();
    if (!pending_) {
        return;
    }
    pending_ = false;
    lastRender_.start();
    render();
}

void ProgressDisplay::render() {
    const TransferFigures& f = figures_;
    // Both moments count in whole seconds, as a clock to the second shows them.
    const qint64 elapsed = f.started ? qint64(std::time(nullptr)) - f.startSeconds : 0;
    const ProgressValues v = f.fresh ? StartingProgressValues(f.currentFile, f.fileCount)
                                     : ComputeProgressValues(f.bytesDone, f.bytesTotal, elapsed,
                                                             f.currentFile, f.fileCount);
    auto number = [](int n) { return QString::number(n); };
    showCaption(ui_.CurrentFileNumber, currentFileShown_, v.currentFile, number);
    showCaption(ui_.TotalFileNumber, fileCountShown_, v.fileCount, number);
    showCaption(ui_.Throughput, throughputShown_, v.throughput, [this](const ThroughputDigits& d) {
        return FormatThroughput(d, groupSeparator_, decimalPoint_);
    });
    showCaption(ui_.TimeRemaining, timeShown_, v.timeRemaining,
                [](const TimeFields& t) { return FormatTimeRemaining(t); });
    setBarWidth(BarPixels(v.barWidthTwips));
    showCaption(ui_.PercentLabel, percentShown_, v.percent,
                [](qint64 p) { return FormatPercentValue(p); });
}

void ProgressDisplay::SetProgressVisible(ProgressShow show) {
    // The last figures of what just ended are shown before the group changes.
    Flush();
    forgetCaptions();
    if (show == ProgressShow::ThroughputOnly) {
        for (QLabel* label : {ui_.Label11, ui_.Throughput, ui_.Label13}) {
            if (label) {
                label->setVisible(true);
            }
        }
        return;
    }
    const bool visible = show == ProgressShow::Whole;
    for (QLabel* label : {ui_.FileNameTransferring, ui_.PercentLabel, ui_.Label14,
                          ui_.TimeRemaining, ui_.Label7, ui_.Label11, ui_.Label9, ui_.Label13,
                          ui_.CurrentFileNumber, ui_.TotalFileNumber, ui_.Throughput}) {
        if (label) {
            label->setVisible(visible);
        }
    }
    setBarWidth(0);
}

}  // namespace kesto
