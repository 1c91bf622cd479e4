#pragma once

// Reads the host an HTTP/1.x request is for from its first bytes: a CONNECT's
// authority (what a proxy is asked to reach), an absolute URI's host (a request to
// a proxy), or else the Host header. Only the first `maxHeaderLength` bytes are
// looked at: a request whose headers are longer names nothing. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/destination_name.hpp"

namespace vantry::HTTPRequestTarget {

inline constexpr size_t maxHeaderLength = 8192;

// Whether a stream that begins with these bytes may be an HTTP request: a method
// (upper-case letters) followed by a space, as far as there are bytes.
bool mayBeRequest(std::span<const uint8_t> stream);

// `needMoreBytes` until the request line (for CONNECT and absolute URIs) or the
// whole header section is there; `none` for anything that is not an HTTP/1.x
// request, a request without a host, or a host that is an address.
DestinationName read(std::span<const uint8_t> stream);

}  // namespace vantry::HTTPRequestTarget
