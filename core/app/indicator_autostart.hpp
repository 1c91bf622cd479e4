#pragma once

// How the panel indicator starts with the user's session: an XDG autostart entry. The package
// installs the entry for everyone in /etc/xdg/autostart; a user turns the indicator off (or on
// again) with an entry of the same name in their own autostart folder, which takes precedence.

#include <filesystem>
#include <optional>
#include <string>

namespace vantry::IndicatorAutostart {

inline constexpr const char* fileName = "vantry-indicator.desktop";
// The name the running indicator holds on the session bus, one per session.
inline constexpr const char* busName = "tavo.brimwell.vantry.Indicator";

// The entry's text; a disabled entry is marked Hidden, which tells the session not to start it.
std::string entry(bool enabled);

// The user's own entry: in $XDG_CONFIG_HOME/autostart, else in $HOME/.config/autostart; nothing
// when neither is an absolute path.
std::optional<std::filesystem::path> userEntry(const char* configHome, const char* home);

}  // namespace vantry::IndicatorAutostart
