#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// The parts in order with `separator` between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace vantry
