#pragma once

// The name in the first bytes a client sends on a TCP connection, whatever it
// speaks: a TLS ClientHello, an HTTP/1.x request, or a SOCKS request. The stream's
// bytes are given from its start, as far as they have come. Pure; any thread.

#include <cstdint>
#include <span>

#include "core/destination_name.hpp"

namespace vantry::ConnectionOpening {

// `needMoreBytes` while the bytes could still become a request that names a host
// and are not yet enough to tell; `none` for anything else that names none.
DestinationName fromStream(std::span<const uint8_t> stream);

}  // namespace vantry::ConnectionOpening
