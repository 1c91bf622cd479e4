#include "core/protected_apps.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/display_text.hpp"
#include "core/unicode_text.hpp"

namespace vantry::ProtectedApps {

namespace {

// What a person needs to keep working and to undo a block, by the names its programs answer to
// (executable file names; command names are the first 15 characters of these, desktop entries'
// names and ids): the shells and terminals, the session and display stack, the tools that gain
// rights and install software, and this system itself. Closing one ends or freezes the session,
// kills the shell a command was typed in, or leaves no way back in. Applications that merely come
// with the system (browsers, editors, games) stay blockable wherever they are installed. On the
// machine itself, every shell /etc/shells lists and every terminal emulator a desktop entry
// declares are protected too (RunningApp::isProtected).
constexpr auto protectedNames = std::to_array<std::string_view>({
    // This system itself.
    "vantry",
    "vantryd",
    "vantryctl",
    // Shells.
    "sh",
    "bash",
    "rbash",
    "dash",
    "zsh",
    "fish",
    "ksh",
    "ksh93",
    "mksh",
    "pdksh",
    "lksh",
    "tcsh",
    "csh",
    "ash",
    "yash",
    "busybox",
    "nu",
    "elvish",
    "xonsh",
    "screen",
    "tmux",
    "tmux: server",
    "tmux: client",
    // Terminal emulators (their executables, desktop entry names and ids).
    "terminal",
    "console",
    "gnome-terminal",
    "gnome-terminal-server",
    "gnome-terminal-",
    "org.gnome.terminal",
    "gnome-console",
    "kgx",
    "org.gnome.console",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "xterm",
    "uxterm",
    "koi8rxterm",
    "lxterm",
    "x-terminal-emulator",
    "xfce4-terminal",
    "xfce4-terminal.wrapper",
    "lxterminal",
    "qterminal",
    "mate-terminal",
    "mate-terminal.wrapper",
    "terminator",
    "tilix",
    "com.gexperts.tilix",
    "guake",
    "tilda",
    "sakura",
    "terminology",
    "alacritty",
    "kitty",
    "foot",
    "footclient",
    "wezterm",
    "wezterm-gui",
    "rxvt",
    "urxvt",
    "rxvt-unicode",
    "st",
    "eterm",
    "cool-retro-term",
    "deepin-terminal",
    "ptyxis",
    "blackbox",
    "contour",
    "ghostty",
    // Logging in, and the service manager with its per-user instance and the message bus.
    "login",
    "agetty",
    "getty",
    "sshd",
    "ssh",
    "systemd",
    "systemd-logind",
    "systemd-userdbd",
    "(sd-pam)",
    "dbus-daemon",
    "dbus-broker",
    "dbus-broker-launch",
    "dbus-launch",
    // Gaining rights.
    "sudo",
    "sudoedit",
    "su",
    "doas",
    "pkexec",
    "polkitd",
    "run0",
    // Display servers.
    "xorg",
    "x",
    "xwayland",
    "xinit",
    "startx",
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
    "xfsettingsd",
    "ksmserver",
    "startplasma-x11",
    "startplasma-wayland",
    "plasma_session",
    "cinnamon",
    "cinnamon-session",
    "muffin",
    "mate-session",
    "marco",
    "mate-panel",
    "lxsession",
    "lxqt-session",
    "lxpanel",
    "openbox",
    "budgie-wm",
    "budgie-panel",
    "sway",
    "swaybg",
    "hyprland",
    "weston",
    "labwc",
    "wayfire",
    "river",
    "niri",
    "i3",
    "i3bar",
    "awesome",
    "bspwm",
    "xmonad",
    "fluxbox",
    "icewm",
    "enlightenment",
    "cosmic-comp",
    "cosmic-session",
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
    "sddm-greeter",
    "lightdm",
    "lightdm-gtk-greeter",
    "xdm",
    "lxdm",
    "greetd",
    // Sound.
    "pipewire",
    "pipewire-pulse",
    "wireplumber",
    "pulseaudio",
    // Authentication agents and keyrings.
    "polkit-gnome-authentication-agent-1",
    "polkit-kde-authentication-agent-1",
    "polkit-mate-authentication-agent-1",
    "xfce-polkit",
    "lxpolkit",
    "lxqt-policykit-agent",
    "gnome-keyring-daemon",
    "gnome-keyring-d",
    "kwalletd5",
    "kwalletd6",
    "ksecretd",
    "ssh-agent",
    "gpg-agent",
    "seahorse",
    // Screen lockers.
    "kscreenlocker_greet",
    "xfce4-screensaver",
    "light-locker",
    "xscreensaver",
    "swaylock",
    "i3lock",
    "xsecurelock",
    "gnome-screensaver",
    "mate-screensaver",
    "cinnamon-screensaver",
    "hyprlock",
    // Installing and removing software.
    "apt",
    "apt-get",
    "aptitude",
    "dpkg",
    "synaptic",
    "packagekitd",
    "pkcon",
    "gnome-software",
    "org.gnome.software",
    "plasma-discover",
    "org.kde.discover",
    "update-manager",
    "gnome-packagekit",
    "gpk-update-viewer",
    "dnf",
    "yum",
    "rpm",
    "zypper",
    "pacman",
    "flatpak",
    "snap",
    "snapd",
    "snap-store",
    // Seeing and ending what runs.
    "gnome-system-monitor",
    "plasma-systemmonitor",
    "ksysguard",
    "xfce4-taskmanager",
    "top",
    "htop",
    "btop",
    "ps",
    "kill",
    "pkill",
    "killall",
    "systemctl",
    "journalctl",
    // Settings.
    "gnome-control-center",
    "systemsettings",
    "xfce4-settings-manager",
});

// Sorted once, for a binary search: the blocker asks about every name of every process.
constexpr auto sortedNames = [] {
    auto names = protectedNames;
    std::sort(names.begin(), names.end());
    return names;
}();

}  // namespace

std::span<const std::string_view> names() { return sortedNames; }

bool isProtected(std::string_view name, std::optional<std::string_view> bundlePath) {
    const auto listed = [](std::string_view candidate) {
        const std::string key = lowercased(trimmingSpacesAndTabs(candidate));
        return std::binary_search(sortedNames.begin(), sortedNames.end(), std::string_view(key));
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
