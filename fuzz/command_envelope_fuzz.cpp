// Command files come from any local user: decoding an envelope must never crash
// or hang, must fail only by DecodeError, and whatever decodes must survive an
// encode-decode round trip unchanged (so no optional field loses its absence).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantry;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CommandEnvelope envelope;
    try {
        envelope = CommandEnvelope::decode(json::parse(bytes));
    } catch (const json::DecodeError&) {
        return 0;
    }
    const json::Json encoded = envelope.encode();
    check(encoded.contains("id") && encoded.contains("action"));
    check(commandAction(rawValue(envelope.action)) == envelope.action);
    const CommandEnvelope again = CommandEnvelope::decode(json::parse(json::encode(encoded)));
    check(again == envelope);

    // The daemon answers under the decoded id; that answer must encode and read back.
    const CommandResponse response = CommandResponse::failure(envelope.id, "Malformed command");
    check(CommandResponse::decode(json::parse(json::encode(response.encode()))) == response);
    return 0;
}
