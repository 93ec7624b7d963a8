#pragma once

// The progress display: file n of m, throughput, time to finish, bar and percentage. Refreshed
// once per received chunk or sent block, so it must stay cheap.

#include <QtGlobal>

namespace kesto {

class Engine;

class Progress {
public:
    explicit Progress(Engine& engine);

    void UpdateTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    // 1 shows the whole progress group, 2 hides it; both set the bar's width to 0.
    void SetProgressVisible(int mode);
    // Label11, Throughput and Label13 alone, while a listing arrives.
    void ShowThroughputOnly();

private:
    Engine& e_;
};

}  // namespace kesto
