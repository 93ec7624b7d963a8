#pragma once

// TRANSFER: the selected files of the list that had the focus last, one after the other.

namespace kesto {

class Engine;

class Batch {
public:
    explicit Batch(Engine& engine);

    void TransferSelectedFiles();

private:
    Engine& e_;
};

}  // namespace kesto
