#pragma once

#include <string_view>

namespace vantry {

// The version shown in the usage text, the start-up line, state.json and the status report.
inline constexpr std::string_view vantryVersion = "1.5.1";

}  // namespace vantry
