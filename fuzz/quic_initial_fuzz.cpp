// Untrusted input: the first UDP datagrams of a flow to port 443, read as QUIC
// Initials (the server name of the ClientHello in their CRYPTO frames). The input
// is cut into up to four datagrams, each preceded by its length in two bytes (what
// is left over is the last one). The reader must stay inside the datagrams and give
// names only in canonical form.
#include <cstdint>
#include <span>
#include <vector>

#include "core/quic_initial.hpp"
#include "daemon/platform/linux/libcrypto_cipher.hpp"
#include "fuzz/opening_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vantry::LibcryptoCipher cipher;
    std::span<const uint8_t> input(data, size);
    std::vector<std::span<const uint8_t>> datagrams;
    while (!input.empty() && datagrams.size() < 4) {
        if (input.size() < 2) break;
        const size_t length = std::min<size_t>((size_t(input[0]) << 8) | input[1], input.size() - 2);
        datagrams.push_back(input.subspan(2, length));
        input = input.subspan(2 + length);
    }
    vantry::fuzzing::checkName(vantry::QUICInitial::read(datagrams, cipher));
    return 0;
}
