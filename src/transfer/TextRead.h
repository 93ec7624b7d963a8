#pragma once

// READFILE: the first selected remote file in ASCII type into FTPDATA.TMP, opened in the viewer.

#include <QString>

namespace kesto {

class Engine;

class TextRead {
public:
    explicit TextRead(Engine& engine);

    // The READFILE menu command.
    void ReadFile();
    void ReadRemoteTextFile(const QString& name);

private:
    Engine& e_;
};

}  // namespace kesto
