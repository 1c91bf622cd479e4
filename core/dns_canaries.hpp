#pragma once

// Names that let a browser or the operating system look names up around the
// machine's resolver: the canary a browser checks before it turns DNS over HTTPS
// on by itself, the relay that hides lookups from the local resolver, and the name
// a client asks to discover the encrypted service of its resolver. While
// anything is blocked they are answered "no such domain" and routed to the local
// forwarder; they are never written to the hosts file nor counted as blocked sites.

#include <array>
#include <string_view>

namespace vantry {

inline constexpr std::array<std::string_view, 4> dnsCanaryNames = {
    "use-application-dns.net",
    "mask.icloud.com",
    "mask-h2.icloud.com",
    "_dns.resolver.arpa",
};

}  // namespace vantry
