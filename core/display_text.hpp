#pragma once

// User-supplied labels: trimmed of spaces and tabs (line breaks are kept, so a
// label made of a line break is shown as such) with a fixed text when nothing is left.

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

std::string trimmingSpacesAndTabs(std::string_view text);
// The trimmed name, or `fallback` when the name is absent or trims to nothing.
std::string displayText(const std::optional<std::string>& name, std::string_view fallback);

}  // namespace vantry
