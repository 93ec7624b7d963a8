// Placeholder until the real implementation lands.
#include "transfer/Batch.h"

#include "session/Engine.h"

namespace kesto {

Batch::Batch(Engine& engine) : e_(engine) {}
void Batch::TransferSelectedFiles() {}

}  // namespace kesto
