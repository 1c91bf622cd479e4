/*
 * Decides whether an application must not be blocked, first by its name and then by where its
 * bundle lies. A listed name settles the matter whatever the path, and without a path the name is
 * all there is to go by.
 */
#include "core/protected_apps.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/display_text.hpp"
#include "core/unicode_text.hpp"

namespace vantry::ProtectedApps {

namespace {

// Entries must be lower case, because the looked-up name is lower-cased before the comparison. The
// size must match the number of entries: a larger one would add empty strings, which an empty name
// would match.
constexpr std::array<std::string_view, 17> protectedNames{
    "vantry",
    "finder",
    "dock",
    "loginwindow",
    "systemuiserver",
    "windowserver",
    "controlcenter",
    "notificationcenter",
    "spotlight",
    "coreservicesuiagent",
    "system settings",
    "system preferences",
    "activity monitor",
    "terminal",
    "console",
    "installer",
    "keychain access",
};

// System folders whose applications may be blocked, except in their
// "Utilities/" sub-folders.
constexpr std::array<std::string_view, 2> openSystemLocations{
    "/System/Applications/",
    "/System/Cryptexes/App/System/Applications/",
};

// Locations whose applications are protected (after the open ones above).
constexpr std::array<std::string_view, 5> protectedPrefixes{
    "/System/", "/usr/", "/bin/", "/sbin/", "/Library/Apple/",
};

bool startsWithAny(std::string_view path, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return path.starts_with(prefix); });
}

}  // namespace

std::span<const std::string_view> names() { return protectedNames; }

bool isProtected(std::string_view name, std::optional<std::string_view> bundlePath) {
    const std::string key = lowercased(trimmingSpacesAndTabs(name));
    if (std::find(protectedNames.begin(), protectedNames.end(), key) != protectedNames.end()) return true;
    if (!bundlePath) return false;

    // The open folders lie under "/System/" and so must be tested before the protected prefixes.
    // "/System/Applications/Chess.app" returns here as not protected, while a bundle in
    // "/System/Applications/Utilities/" falls through and is caught by "/System/".
    for (std::string_view open : openSystemLocations) {
        if (bundlePath->starts_with(open) && !bundlePath->substr(open.size()).starts_with("Utilities/")) {
            return false;
        }
    }
    return startsWithAny(*bundlePath, protectedPrefixes);
}

}  // namespace vantry::ProtectedApps
