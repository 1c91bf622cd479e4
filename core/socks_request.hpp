#pragma once

// Reads the host a SOCKS client asks its proxy to reach, from the bytes the client
// sends: SOCKS4 (a host name only in its 4a form) and SOCKS5 (the greeting, an
// optional user name and password, then the request). An address names nothing.
// Pure; any thread.

#include <cstdint>
#include <span>

#include "core/destination_name.hpp"

namespace vantry::SOCKSRequest {

// Whether a stream that begins with these bytes may be a SOCKS request.
bool mayBeRequest(std::span<const uint8_t> stream);

// `needMoreBytes` until the request is there; `none` for a request for an address,
// one that is malformed, or a SOCKS5 exchange this cannot follow (GSSAPI).
DestinationName read(std::span<const uint8_t> stream);

}  // namespace vantry::SOCKSRequest
