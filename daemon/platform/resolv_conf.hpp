#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// The addresses of the "nameserver" lines of a resolv.conf text, in order.
std::vector<std::string> parseResolvConfNameservers(std::string_view text);

}  // namespace vantry
