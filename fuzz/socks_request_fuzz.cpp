// Untrusted input: a TCP stream's first bytes read as a SOCKS request (its host),
// as any program on the machine may send it. The reader must stay inside the bytes,
// give names only in canonical form, and never take back an answer once it has one.
#include <cstdint>
#include <span>

#include "core/socks_request.hpp"
#include "fuzz/opening_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantry::fuzzing::checkStream(std::span<const uint8_t>(data, size), [](std::span<const uint8_t> stream) {
        return vantry::SOCKSRequest::read(stream);
    });
    return 0;
}
