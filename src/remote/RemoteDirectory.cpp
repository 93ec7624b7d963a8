// Placeholder until the real implementation lands.
#include "remote/RemoteDirectory.h"

#include "session/Engine.h"

namespace kesto {

RemoteDirectory::RemoteDirectory(Engine& engine) : e_(engine) {}
void RemoteDirectory::ChangeRemoteDirectory(const QString&) {}
void RemoteDirectory::ShowListingEntry(const QString&, int, qint64) {}
void RemoteDirectory::DirectoryDoubleClicked() {}

}  // namespace kesto
