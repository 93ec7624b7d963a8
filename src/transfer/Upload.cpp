// Placeholder until the real implementation lands.
#include "transfer/Upload.h"

#include "session/Engine.h"

namespace kesto {

Upload::Upload(Engine& engine) : e_(engine) {}
bool Upload::UploadFile(const QString&) { return false; }
void Upload::UploadNotify() {}

}  // namespace kesto
