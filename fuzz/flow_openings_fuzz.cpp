// Untrusted input: the packets a local program sends as it opens connections, in the
// order the queue hands them over, each preceded by its length in two bytes. Reading
// the packets' headers and putting the flows together must stay inside the bytes,
// hold no more flows than allowed, and give names only in canonical form.
#include <cstdint>
#include <span>

#include "core/flow_openings.hpp"
#include "daemon/platform/linux/libcrypto_cipher.hpp"
#include "fuzz/opening_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vantry::LibcryptoCipher cipher;
    vantry::FlowOpenings flows(cipher);
    std::span<const uint8_t> input(data, size);
    while (input.size() >= 2) {
        const size_t length = std::min<size_t>((size_t(input[0]) << 8) | input[1], input.size() - 2);
        if (const auto packet = vantry::IPPacket::read(input.subspan(2, length))) {
            vantry::fuzzing::checkName(flows.add(*packet));
        }
        input = input.subspan(2 + length);
    }
    vantry::fuzzing::check(flows.held() <= vantry::FlowOpenings::maxFlows);
    return 0;
}
