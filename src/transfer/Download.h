#pragma once

// One remote file into the local directory, in image type over a passive data connection.

#include <QString>

namespace kesto {

class Engine;

class Download {
public:
    explicit Download(Engine& engine);

    // name: the remote name as listed (whole, also when longer than 20 characters). True when
    // the file is in place in the local directory.
    bool DownloadFile(const QString& name);

private:
    Engine& e_;
};

}  // namespace kesto
