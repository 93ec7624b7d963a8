// Placeholder until the real implementation lands.
#include "transfer/TextRead.h"

#include "session/Engine.h"

namespace kesto {

TextRead::TextRead(Engine& engine) : e_(engine) {}
void TextRead::ReadFile() {}
void TextRead::ReadRemoteTextFile(const QString&) {}

}  // namespace kesto
