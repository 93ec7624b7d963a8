#pragma once

// Moving through the remote tree: the directory change, the path from PWD, the listing over a
// passive data connection into FTPDATA.TMP, and the two remote lists rebuilt from it.

#include <QString>

namespace kesto {

class Engine;

class RemoteDirectory {
public:
    explicit RemoteDirectory(Engine& engine);

    // ".." goes to the parent (CDUP), "" stays (no command), anything else is sent with CWD.
    void ChangeRemoteDirectory(const QString& dir);
    // Adds one entry's item to RemoteHostDirectory (kind 1) or RemoteHostFiles (kind 2).
    void ShowListingEntry(const QString& name, int kind, qint64 size);
    // RemoteHostDirectory's double click: the throughput labels, the change, the group hidden.
    void DirectoryDoubleClicked();

private:
    Engine& e_;
};

}  // namespace kesto
