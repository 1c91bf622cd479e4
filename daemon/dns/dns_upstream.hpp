#pragma once

// One upstream DNS server as configured: what the forwarder is handed and the VPN
// interceptor and the resolver configuration produce.

#include <optional>
#include <string>

namespace vantry {

// Reached on port 53.
struct DNSUpstream {
    // An IPv4 address, or an IPv6 address optionally followed by "%" and an
    // interface name (a scope).
    std::string server;
    // When present and not empty, the interface queries must leave through.
    std::optional<std::string> interfaceName;
    bool operator==(const DNSUpstream&) const = default;
};

}  // namespace vantry
