#include "transfer/Progress.h"

#include <QLabel>
#include <QWidget>
#include <ctime>

#include "session/Engine.h"
#include "transfer/ProgressMath.h"

namespace kesto {

namespace {
// The status panel's width in the layout, when the panel has no size of its own yet.
constexpr int kPanelPixelsFallback = BarFullWidthTwips / 15;
}  // namespace

Progress::Progress(Engine& engine)
    : e_(engine),
      groupSeparator_(locale_.groupSeparator()),
      decimalPoint_(locale_.decimalPoint()) {}

template <typename Key, typename Format>
void Progress::showCaption(QLabel* label, Shown<Key>& shown, const Key& key, Format format) {
    if (!label) {
        return;
    }
    // The caption was made from the same numbers in this transfer: nothing to do. Only this
    // display writes these captions; the record is forgotten whenever a transfer starts and
    // whenever the group is shown or hidden, so a caption is always set afresh first.
    if (shown.valid && key == shown.key) {
        return;
    }
    shown.key = key;
    shown.valid = true;
    label->setText(format(key));
}

void Progress::forgetCaptions() {
    currentFileShown_.valid = false;
    fileCountShown_.valid = false;
    throughputShown_.valid = false;
    timeShown_.valid = false;
    percentShown_.valid = false;
}

int Progress::BarPixels(qint64 twips) const {
    const QWidget* panel = e_.ui.Shape2;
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

void Progress::setBarWidth(int pixels) {
    QWidget* bar = e_.ui.FileBar;
    if (bar && bar->width() != pixels) {
        bar->resize(pixels, bar->height());
    }
}

qint64 Progress::elapsedSeconds() {
    const QDateTime& start = e_.session.TransferStart;
    if (!start.isValid()) {
        return 0;
    }
    if (start != startSeen_) {
        startSeen_ = start;
        startSeconds_ = start.toSecsSinceEpoch();
        forgetCaptions();
    }
    // Both moments count in whole seconds, as a clock to the second shows them; time() reads the
    // seconds without the sub-second work of a precise clock.
    return qint64(std::time(nullptr)) - startSeconds_;
}

void Progress::UpdateTransferProgress(qint64 bytesDone, qint64 bytesTotal) {
    const Session& s = e_.session;
    const ProgressValues v =
        ComputeProgressValues(bytesDone, bytesTotal, elapsedSeconds(), s.CurrentFile, s.FileCount);
    const MainControls& ui = e_.ui;
    auto number = [](int n) { return QString::number(n); };
    showCaption(ui.CurrentFileNumber, currentFileShown_, v.currentFile, number);
    showCaption(ui.TotalFileNumber, fileCountShown_, v.fileCount, number);
    showCaption(ui.Throughput, throughputShown_, v.throughput, [this](const ThroughputDigits& d) {
        return FormatThroughput(d, groupSeparator_, decimalPoint_);
    });
    showCaption(ui.TimeRemaining, timeShown_, v.timeRemaining,
                [](const TimeFields& t) { return FormatTimeRemaining(t); });
    setBarWidth(BarPixels(v.barWidthTwips));
    showCaption(ui.PercentLabel, percentShown_, v.percent,
                [](qint64 p) { return FormatPercentValue(p); });
}

void Progress::SetProgressVisible(int mode) {
    if (mode != 1 && mode != 2) {
        return;
    }
    forgetCaptions();
    const MainControls& ui = e_.ui;
    const bool show = mode == 1;
    for (QLabel* label : {ui.FileNameTransferring, ui.PercentLabel, ui.Label14, ui.TimeRemaining,
                          ui.Label7, ui.Label11, ui.Label9, ui.Label13, ui.CurrentFileNumber,
                          ui.TotalFileNumber, ui.Throughput}) {
        if (label) {
            label->setVisible(show);
        }
    }
    setBarWidth(0);
}

void Progress::ShowThroughputOnly() {
    forgetCaptions();
    const MainControls& ui = e_.ui;
    for (QLabel* label : {ui.Label11, ui.Throughput, ui.Label13}) {
        if (label) {
            label->setVisible(true);
        }
    }
}

}  // namespace kesto
