#pragma once

// Whether a URL or a host name falls under a set of blocked domains: the domain
// itself or any sub-domain of it.

#include <optional>
#include <string>
#include <string_view>

#include "core/domain_set.hpp"

namespace vantry {
namespace BlockedURL {

// The lower-case host of an http or https URL, without brackets, port, user
// information or trailing dots; nothing for other schemes or texts without "://".
std::optional<std::string> host(std::string_view url);

// The domain of `domains` that covers `host` (lower-cased): the host itself, or
// else the longest member of which the host is a sub-domain. Runs in time
// proportional to the host's length, whatever the size of the set, and allocates
// only for the answer.
std::optional<std::string> matchingDomain(std::string_view host, const DomainSet& domains);

// Whether some domain of `domains` covers `host`. Never allocates for ASCII hosts.
bool matches(std::string_view host, const DomainSet& domains);

// Whether the URL's host is covered; false when the URL has no http(s) host.
bool isBlocked(std::string_view url, const DomainSet& domains);

}  // namespace BlockedURL
}  // namespace vantry
