/*
 * Decides protection by name first, whatever the path, and then by where the bundle lies.
 */
#include "core/protected_apps.hpp"

#include <algorithm>
#include <string>

#include "core/display_text.hpp"
#include "core/unicode_text.hpp"

namespace vantry::ProtectedApps {

namespace {

bool startsWithAny(std::string_view path, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return path.starts_with(prefix); });
}

}  // namespace

bool isProtected(std::string_view name, std::optional<std::string_view> bundlePath) {
    const std::string key = lowercased(trimmingSpacesAndTabs(name));
    if (std::find(names.begin(), names.end(), key) != names.end()) return true;
    if (!bundlePath) return false;

    for (std::string_view open : openSystemLocations) {
        // Leaving here skips the prefix check, so an open location wins over a protected prefix
        // containing it. Its Utilities folder is excepted and goes on to that check.
        if (bundlePath->starts_with(open) && !bundlePath->substr(open.size()).starts_with("Utilities/")) {
            return false;
        }
    }
    return startsWithAny(*bundlePath, protectedPrefixes);
}

}  // namespace vantry::ProtectedApps
