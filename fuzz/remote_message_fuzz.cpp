// Messages on a group's topics come from anyone who can publish to the broker: a signed
// message, and the three bodies a member of the group may sign, must never crash or hang,
// must fail only by giving nothing (an unverified message) or DecodeError (a body).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ctl/remote/group_key.hpp"
#include "ctl/remote/remote_messages.hpp"
#include "ctl/remote/signed_message.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

template <class Message>
void readBody(std::string_view bytes) {
    try {
        Message::fromBody(bytes);
    } catch (const vantry::json::DecodeError&) {
        return;  // the one way a body may be refused
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantry::ctl;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // No key signed this input: nothing may verify.
    static const GroupKey::PublicKey key = GroupKey::generate().publicKey();
    check(!SignedMessage::verifiedBody(bytes, "vantry/home/commands", key));
    readBody<CommandMessage>(bytes);
    readBody<StateMessage>(bytes);
    readBody<ResultMessage>(bytes);
    return 0;
}
