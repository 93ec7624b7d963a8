// Placeholder until the real implementation lands.
#include "transfer/Progress.h"

#include "session/Engine.h"

namespace kesto {

Progress::Progress(Engine& engine) : e_(engine) {}
void Progress::UpdateTransferProgress(qint64, qint64) {}
void Progress::SetProgressVisible(int) {}
void Progress::ShowThroughputOnly() {}

}  // namespace kesto
