#pragma once

// Applications that may never be blocked: the companion app and the system's
// own components, whose loss would leave the user unable to work or to undo
// the block. The system's everyday applications stay blockable.

#include <array>
#include <optional>
#include <string_view>

namespace vantry {
namespace ProtectedApps {

// Lower-case application names that are always protected, wherever they live.
inline constexpr std::array<std::string_view, 17> names{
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
inline constexpr std::array<std::string_view, 2> openSystemLocations{
    "/System/Applications/",
    "/System/Cryptexes/App/System/Applications/",
};

// Locations whose applications are protected (after the open ones above).
inline constexpr std::array<std::string_view, 5> protectedPrefixes{
    "/System/", "/usr/", "/bin/", "/sbin/", "/Library/Apple/",
};

// Whether the application with this name (trimmed of spaces and tabs, any
// letter case) and optional bundle path must never be blocked.
bool isProtected(std::string_view name, std::optional<std::string_view> bundlePath);

}  // namespace ProtectedApps
}  // namespace vantry
