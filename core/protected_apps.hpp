#pragma once

// Applications that may never be blocked: the companion app and the system's
// own components, whose loss would leave the user unable to work or to undo
// the block. The system's everyday applications stay blockable. Each operating
// system has its own set (core/linux/, core/darwin/).

#include <optional>
#include <span>
#include <string_view>

namespace vantry {
namespace ProtectedApps {

// Lower-case application names that are always protected, wherever they live.
std::span<const std::string_view> names();

// Whether the application with this name (trimmed of spaces and tabs, any
// letter case) and optional bundle path must never be blocked.
bool isProtected(std::string_view name, std::optional<std::string_view> bundlePath);

}  // namespace ProtectedApps
}  // namespace vantry
