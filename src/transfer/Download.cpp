// Placeholder until the real implementation lands.
#include "transfer/Download.h"

#include "session/Engine.h"

namespace kesto {

Download::Download(Engine& engine) : e_(engine) {}
bool Download::DownloadFile(const QString&) { return false; }

}  // namespace kesto
