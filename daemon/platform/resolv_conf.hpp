#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// The addresses of the "nameserver" lines of a resolv.conf text, in order.
std::vector<std::string> parseResolvConfNameservers(std::string_view text);

// Whether every server is systemd-resolved's local stub (127.0.0.53, or 127.0.0.54 that passes
// lookups through): resolved's own servers are then listed in its uplink file, not here. False
// for no server at all.
bool onlyResolvedStub(const std::vector<std::string>& servers);

}  // namespace vantry
