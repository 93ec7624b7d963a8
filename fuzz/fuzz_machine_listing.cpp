/*
 * Hands each fuzzer input to the MLSD listing check, aborting on failure.
 */
#include <cstddef>
#include <cstdint>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kesto::fuzz::RunFuzzCheck(kesto::fuzz::CheckMachineListing, data, size);
}
