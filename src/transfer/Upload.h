#pragma once

// One local file into the current remote directory, in 255-byte blocks, one block per
// notification of the data socket.

#include <QFile>
#include <QString>

namespace kesto {

class Engine;

class Upload {
public:
    static constexpr qint64 UploadBlockSize = 255;

    explicit Upload(Engine& engine);

    // name: the local file name as LocalFiles lists it. True when the server confirmed the file.
    bool UploadFile(const QString& name);
    // PortOutData's handler.
    void UploadNotify();

private:
    Engine& e_;
};

}  // namespace kesto
