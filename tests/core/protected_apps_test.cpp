#include "core/protected_apps.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(ProtectedApps, NamesAreDistinctAndLowerCase) {
    const std::span<const std::string_view> names = ProtectedApps::names();
    const std::set<std::string_view> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (std::string_view name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos);
    }
}

// Each system protects its own session; the cases of the other one do not apply.
#if defined(__APPLE__)
TEST(ProtectedApps, IsProtected) {
    struct Case {
        std::string name;
        std::optional<std::string> bundlePath;
        bool expected;
    };
    const std::vector<Case> cases{
        // By name, wherever the application lives.
        {"Finder", std::nullopt, true},
        {"  Terminal\t", std::nullopt, true},
        {"TERMINAL", "/Applications/Terminal.app", true},
        {"vantry", std::nullopt, true},
        {"VanTry", "/Users/me/Applications/VanTry.app", true},
        {"System Settings", "/System/Applications/System Settings.app", true},
        {"Keychain Access", "/Applications/Keychain Access.app", true},
        {"Terminal\n", std::nullopt, false},  // only spaces and tabs are trimmed
        {"Term inal", std::nullopt, false},
        // Open system locations, except their Utilities folders.
        {"Chess", "/System/Applications/Chess.app", false},
        {"Safari", "/System/Cryptexes/App/System/Applications/Safari.app", false},
        {"Grapher", "/System/Applications/Utilities/Grapher.app", true},
        {"Tool", "/System/Cryptexes/App/System/Applications/Utilities/Tool.app", true},
        {"Odd", "/System/Applications/UtilitiesExtra.app", false},
        // Protected locations.
        {"Helper", "/System/Library/CoreServices/Helper.app", true},
        {"Helper", "/System/ApplicationsExtra/Helper.app", true},
        {"Tool", "/usr/local/Tool.app", true},
        {"Tool", "/bin/Tool.app", true},
        {"Tool", "/sbin/Tool.app", true},
        {"Agent", "/Library/Apple/System/Agent.app", true},
        // Everything else.
        {"Slack", "/Applications/Slack.app", false},
        {"Slack", "/Library/Application Support/Slack.app", false},
        {"Slack", "/system/library/Slack.app", false},  // prefixes are case-sensitive
        {"Slack", "/usrlocal/Slack.app", false},
        {"Slack", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " @ " + c.bundlePath.value_or("(none)"));
        const std::optional<std::string_view> path =
            c.bundlePath ? std::optional<std::string_view>(*c.bundlePath) : std::nullopt;
        EXPECT_EQ(ProtectedApps::isProtected(c.name, path), c.expected);
    }
}
#else
TEST(ProtectedApps, IsProtected) {
    struct Case {
        std::string name;
        std::optional<std::string> path;
        bool expected;
    };
    const std::vector<Case> cases{
        // The session and display stack, and this system itself, by name.
        {"gnome-shell", std::nullopt, true},
        {"  Xwayland\t", std::nullopt, true},
        {"Xorg", std::nullopt, true},
        {"KWIN_WAYLAND", std::nullopt, true},
        {"plasmashell", std::nullopt, true},
        {"systemd", std::nullopt, true},
        {"dbus-daemon", std::nullopt, true},
        {"gdm", std::nullopt, true},
        {"pipewire", std::nullopt, true},
        {"gnome-session-binary", std::nullopt, true},
        {"vantryd", std::nullopt, true},
        {"vantryctl", std::nullopt, true},
        {"vantry", std::nullopt, true},
        // Shells, terminals, logging in, gaining rights and installing software: the way back.
        {"bash", std::nullopt, true},
        {"zsh", std::nullopt, true},
        {"fish", std::nullopt, true},
        {"dash", std::nullopt, true},
        {"gnome-terminal-server", std::nullopt, true},
        {"Terminal", std::nullopt, true},
        {"konsole", std::nullopt, true},
        {"xterm", std::nullopt, true},
        {"Alacritty", std::nullopt, true},
        {"tmux", std::nullopt, true},
        {"login", std::nullopt, true},
        {"sshd", std::nullopt, true},
        {"sudo", std::nullopt, true},
        {"su", std::nullopt, true},
        {"pkexec", std::nullopt, true},
        {"apt", std::nullopt, true},
        {"synaptic", std::nullopt, true},
        {"gnome-software", std::nullopt, true},
        {"gnome-keyring-daemon", std::nullopt, true},
        {"swaylock", std::nullopt, true},
        {"sway", std::nullopt, true},
        {"Anything", "/usr/bin/zsh", true},
        // Or by the last piece of a path given with any name.
        {"Anything", "/usr/bin/gnome-shell", true},
        {"Anything", "/usr/bin/Xwayland/", true},
        {"Anything", "gnome-shell", true},
        // The system's everyday applications, wherever they are installed.
        {"Firefox", "/usr/lib/firefox-esr", false},
        {"firefox-esr", "/usr/lib/firefox-esr/firefox-esr", false},
        {"Discord", "/usr/share/discord/Discord", false},
        {"Steam", std::nullopt, false},
        {"steam", "/usr/games/steam", false},
        {"bashful", std::nullopt, false},
        {"Anything", "/usr/bin/bash-game", false},
        {"Finder", std::nullopt, false},
        {"Anything", "/usr/bin", false},
        {"gnome-shell-extension", std::nullopt, false},
        {"gnome-shell\n", std::nullopt, false},  // only spaces and tabs are trimmed
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " @ " + c.path.value_or("(none)"));
        const std::optional<std::string_view> path =
            c.path ? std::optional<std::string_view>(*c.path) : std::nullopt;
        EXPECT_EQ(ProtectedApps::isProtected(c.name, path), c.expected);
    }
}
#endif

}  // namespace
}  // namespace vantry
