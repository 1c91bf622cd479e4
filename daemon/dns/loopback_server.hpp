#pragma once

// Which upstream server texts name this machine's own loopback, where a query
// sent "upstream" would only come back to the forwarder itself.

#include <string_view>

namespace vantry {

// True for an IPv4 address in 127.0.0.0/8, the IPv6 loopback ::1, and an
// IPv4-mapped 127.x (::ffff:127.0.0.1, in any letter case), with or without an
// IPv6 scope after "%". A text that is no address is not loopback.
bool isLoopbackServer(std::string_view server);

}  // namespace vantry
