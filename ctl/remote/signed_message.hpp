#pragma once

// A message as it travels on the group's topics: a body (the canonical text of a record,
// RemoteMessages) and the group key's signature over a fixed label, the topic and the body,
// so that a body can neither be altered nor moved to another topic (a command for one
// device re-published to another, an answer passed off as a command). On the wire it is the
// compact JSON object {"body": TEXT, "signature": BASE64}.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ctl/remote/group_key.hpp"

namespace vantry::ctl::SignedMessage {

// Larger messages are dropped unread.
inline constexpr size_t largestMessage = 256 * 1024;

std::string wire(const GroupKey& key, std::string_view topic, std::string_view body);

// The body of `wire` when it is a signed message whose signature verifies for `topic`
// under `key`; nothing for anything else (unsigned, signed by another key, altered, too large).
std::optional<std::string> verifiedBody(std::string_view wire, std::string_view topic,
                                        const GroupKey::PublicKey& key);

}  // namespace vantry::ctl::SignedMessage
