// Untrusted input: a reply from an upstream DNS server, relayed while anything is
// blocked. Taking the ECH configurations out must stay inside the reply, make it
// shorter, and leave nothing more to take out.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/ech_removal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    if (!vantry::ECHRemoval::withoutECH(std::span<const uint8_t>(data, size), out)) return 0;
    std::vector<uint8_t> again;
    if (out.size() >= size || vantry::ECHRemoval::withoutECH(out, again)) std::abort();
    return 0;
}
