// One libFuzzer executable per check: NIMBREL_FUZZ_CHECK names it. A finding is thrown out of
// the entry, which ends the process as a crash, and libFuzzer keeps the input.
#include "Harnesses.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nimbrel::fuzz::NIMBREL_FUZZ_CHECK(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
