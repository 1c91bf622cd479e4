// Flatpak ids, snap names and AppImage names from the texts read about a process.

#include "core/app_package.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

using Names = std::vector<std::string>;

TEST(AppPackage, FlatpakIdFromInfo) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // A name counts only under [Application], so the one under [Instance] is passed over. Spaces
    // around the key and the value are trimmed, and an empty value gives no id.
    const std::vector<Case> cases{
        {"[Application]\nname=com.discordapp.Discord\nruntime=runtime/org.freedesktop.Platform/x86_64/"
         "23.08\n",
         "com.discordapp.Discord"},
        {"[Instance]\nname=not-this\n[Application]\n# comment\n name = org.mozilla.firefox \n",
         "org.mozilla.firefox"},
        {"[Runtime]\nname=org.freedesktop.Platform\n", std::nullopt},  // a runtime, not an application
        {"[Application]\nname=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppPackage::flatpakIdFromInfo(c.text), c.expected);
    }
}

TEST(AppPackage, IdsFromCgroups) {
    struct Case {
        std::string cgroup;
        std::optional<std::string> flatpak;
        std::optional<std::string> snap;
    };
    // This is the cgroup v2 form, which starts with "0::". The v1 row below cuts off those three
    // characters with substr(3) to put the same path behind its own hierarchy prefix.
    const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    // Each text goes through both readers, so a row for one kind also proves that the other finds
    // nothing. The flatpak id ends before the last hyphen and its number, and systemd's escape
    // \x2d is turned back into a hyphen, so My\x2dApp gives My-App. A snap unit needs a further
    // piece after the snap name, which snap.nameonly.scope lacks.
    const std::vector<Case> cases{
        {user + "app-flatpak-com.discordapp.Discord-24816.scope\n", "com.discordapp.Discord", std::nullopt},
        {user + "app-flatpak-org.example.My\\x2dApp-77.scope\n", "org.example.My-App", std::nullopt},
        {user + "app-flatpak-org.example.Tool-x.scope\n", std::nullopt, std::nullopt},  // no instance number
        {user + "snap.firefox.firefox-2f5c0a4e-1b7e-4d1e-9f7e-0c1f1e7a2b3c.scope\n", std::nullopt, "firefox"},
        {"0::/system.slice/snap.lxd.daemon.service\n", std::nullopt, "lxd"},
        {user + "snap.nameonly.scope\n", std::nullopt, std::nullopt},
        // cgroup v1: one line per hierarchy.
        {"12:pids:/user.slice\n1:name=systemd:" + user.substr(3) + "snap.discord.discord-1.scope\n",
         std::nullopt, "discord"},
        {user + "app-gnome-org.gnome.Terminal-4242.scope\n", std::nullopt, std::nullopt},
        {user + "vte-spawn-1234.scope\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cgroup);
        EXPECT_EQ(AppPackage::flatpakIdFromCgroup(c.cgroup), c.flatpak);
        EXPECT_EQ(AppPackage::snapNameFromCgroup(c.cgroup), c.snap);
    }
}

TEST(AppPackage, SnapNameFromPath) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // The name is the piece right after a leading /snap/, whatever revision follows, be it 187 or
    // current. An empty name is refused, and so is a snap directory that is not at the root.
    const std::vector<Case> cases{
        {"/snap/discord/187/usr/share/discord/Discord", "discord"},
        {"/snap/firefox/current/usr/lib/firefox/firefox", "firefox"},
        {"/snap/bin/discord", std::nullopt},  // snapd's launcher
        {"/snap/discord", std::nullopt},
        {"/snap//1/x", std::nullopt},
        {"/home/me/snap/discord/187/x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppPackage::snapNameFromPath(c.path), c.expected);
    }
}

TEST(AppPackage, AppImageMountsAndNames) {
    struct Mount {
        std::string path;
        bool expected;
    };
    // The .mount_ piece needs at least one more character after its prefix and a path beneath it,
    // which is why the text file in a home directory does not match.
    const std::vector<Mount> mounts{
        {"/tmp/.mount_DiscorAb12Cd/usr/bin/discord", true},
        {"/run/user/1000/.mount_ObsidiXy9/obsidian", true},
        {"/tmp/.mount_/usr/bin/x", false},
        {"/tmp/.mount_Discor", false},  // the mount point itself
        {"/home/me/.mount_notes.txt", false},
        {"/usr/bin/discord", false},
    };
    for (const Mount& c : mounts) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppPackage::isInAppImageMount(c.path), c.expected);
    }

    struct Environment {
        std::string text;
        Names expected;
    };
    using namespace std::string_literals;
    // Entries are separated by NUL bytes, so the literals need the s suffix: a plain literal would
    // be cut at its first NUL when made into a string. The file name without its extension comes
    // first, then the same name without version and architecture, so Krita-v5.2-x86_64 also gives
    // Krita. When nothing is cut, as in my-viewer, the name is listed once. The variable's name
    // must match whole, so NOTAPPIMAGE yields nothing.
    const std::vector<Environment> environments{
        {"HOME=/home/me\0APPIMAGE=/home/me/Apps/Obsidian-1.4.16.AppImage\0APPDIR=/tmp/.mount_Obsidi\0"s,
         {"Obsidian-1.4.16", "Obsidian"}},
        {"APPIMAGE=/opt/Discord_x86_64.appimage"s, {"Discord_x86_64", "Discord"}},
        {"APPIMAGE=/opt/Krita-v5.2-x86_64.AppImage"s, {"Krita-v5.2-x86_64", "Krita"}},
        {"APPIMAGE=/opt/my-viewer.AppImage"s, {"my-viewer"}},
        {"APPIMAGE=Tool"s, {"Tool"}},
        {"NOTAPPIMAGE=/x/y.AppImage\0"s, {}},
        {"APPIMAGE=/x/\0"s, {}},
        {""s, {}},
    };
    for (const Environment& c : environments) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppPackage::appImageNames(c.text), c.expected);
    }
}

}  // namespace
}  // namespace vantry
