/*
 * Trims labels at both ends only and substitutes the fallback when nothing is left: " \t" gives
 * the fallback, while " a b " gives "a b".
 */
#include "core/display_text.hpp"

namespace vantry {

std::string trimmingSpacesAndTabs(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string displayText(const std::optional<std::string>& name, std::string_view fallback) {
    if (!name) return std::string(fallback);
    std::string trimmed = trimmingSpacesAndTabs(*name);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

}  // namespace vantry
