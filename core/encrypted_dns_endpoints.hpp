#pragma once

// The well-known services that carry DNS over HTTPS or TLS past the machine's
// resolver: their host names, which the forwarder answers "no such domain" (with
// every sub-domain) while anything is blocked, and their resolvers' own addresses,
// to which the packet filter refuses the encrypted-DNS ports meanwhile, so that a
// provider given by address does not work either. Read from a list shipped with the
// package that an administrator may extend: entries separated by white space or line
// breaks, each a host name (or a URL, whose host counts) or an IP address; "#" starts a
// comment that runs to the end of the line.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ip_address.hpp"

namespace vantry {

struct EncryptedDNSEndpoints {
    std::vector<std::string> names;    // canonical host names, sorted, each once
    std::vector<IPAddress> addresses;  // sorted, each once
    // The lines, numbered from 1, with an entry that is neither a host name nor an
    // address a resolver may have (a loopback or unspecified address never is).
    std::vector<size_t> rejectedLines;
    // Why the list could not be read, when it could not.
    std::optional<std::error_code> unreadable;

    static EncryptedDNSEndpoints parse(std::string_view text);
    // The list in `file`; an empty one with `unreadable` set when the file cannot be read.
    static EncryptedDNSEndpoints read(const std::filesystem::path& file);

    // The names that carry lookups past the resolver while anything is blocked: the DNS
    // canaries and `names`, sorted, each once.
    std::vector<std::string> bypassNames() const;
};

}  // namespace vantry
