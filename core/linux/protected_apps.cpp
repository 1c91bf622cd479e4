#include "core/protected_apps.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/display_text.hpp"
#include "core/unicode_text.hpp"

namespace vantry::ProtectedApps {

namespace {

// The session and display stack, by the names its programs answer to (executable file names;
// command names are the first 15 characters of these): closing one ends or freezes the session,
// or leaves the screen without a way back in. Applications that merely come with the system
// (browsers, editors, terminals) stay blockable wherever they are installed.
constexpr auto protectedNames = std::to_array<std::string_view>({
    // This system itself.
    "vantry",
    "vantryd",
    "vantryctl",
    // The service manager and its per-user instance, the message bus.
    "systemd",
    "(sd-pam)",
    "dbus-daemon",
    "dbus-broker",
    "dbus-broker-launch",
    // Display servers.
    "xorg",
    "x",
    "xwayland",
    // Desktop shells, compositors and window managers.
    "gnome-shell",
    "mutter",
    "kwin_x11",
    "kwin_wayland",
    "kwin_wayland_wrapper",
    "plasmashell",
    "xfwm4",
    "xfce4-session",
    "xfce4-panel",
    "xfdesktop",
    "ksmserver",
    "startplasma-x11",
    "startplasma-wayland",
    "plasma_session",
    // Session managers.
    "gnome-session",
    "gnome-session-binary",
    "gnome-session-b",
    "gnome-session-service",
    "gnome-session-c",
    // Display managers and the sessions they start.
    "gdm",
    "gdm3",
    "gdm-session-worker",
    "gdm-x-session",
    "gdm-wayland-session",
    "sddm",
    "sddm-helper",
    "lightdm",
    // Sound.
    "pipewire",
    "pipewire-pulse",
    "wireplumber",
    "pulseaudio",
    // Authentication agents.
    "polkit-gnome-authentication-agent-1",
    "polkit-kde-authentication-agent-1",
    "polkit-mate-authentication-agent-1",
    "xfce-polkit",
    "lxpolkit",
    "lxqt-policykit-agent",
    // Screen lockers.
    "kscreenlocker_greet",
    "xfce4-screensaver",
    "light-locker",
    "xscreensaver",
    "swaylock",
    "i3lock",
});

}  // namespace

std::span<const std::string_view> names() { return protectedNames; }

bool isProtected(std::string_view name, std::optional<std::string_view> bundlePath) {
    const auto listed = [](std::string_view candidate) {
        const std::string key = lowercased(trimmingSpacesAndTabs(candidate));
        return std::find(protectedNames.begin(), protectedNames.end(), key) != protectedNames.end();
    };
    if (listed(name)) return true;
    // A path given for the application names it by its last piece ("/usr/bin/Xwayland").
    if (!bundlePath) return false;
    std::string_view path = *bundlePath;
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return listed(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace vantry::ProtectedApps
