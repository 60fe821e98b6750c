// The libFuzzer entry of one import target; CMake names the target.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return QV_FUZZ_TARGET(data, size); }
