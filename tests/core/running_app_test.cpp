// What a running process answers to: the names gathered from what was read about it, and which
// blocked applications name it.

#include "core/running_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

using Names = std::vector<std::string>;

// Leaves out the path unless a test gives one, so that matching by name and matching by path can
// be tried apart.
BlockedApp blocked(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp app;
    app.name = std::move(name);
    app.bundlePath = std::move(bundlePath);
    return app;
}

// Holds two entries that are reached in different ways. Discord is tied to an executable path,
// while the Firefox entry has no executable and can be found by its id alone. The spaces around
// its name are deliberate: the expected names below are trimmed.
DesktopCatalog catalog() {
    DesktopCatalog made;
    DesktopEntry discord;
    discord.fileId = "discord";
    discord.name = "Discord";
    made.add(discord, {"/opt/discord/Discord"});
    DesktopEntry flatpak;
    flatpak.fileId = "org.mozilla.firefox";
    flatpak.name = " Firefox Web Browser ";
    made.add(flatpak, {});
    return made;
}

TEST(RunningApp, Identify) {
    using namespace std::string_literals;
    struct Case {
        std::string label;
        ProcessFacts facts;
        std::string displayName;
        Names names;
    };
    // The first source that applies gives the display name, and the names follow in order of
    // discovery, in lower case and without repeats. For the flatpak they are the entry's name, the
    // application id, the last piece of the executable path and the command. For Discord all of
    // these collapse into one. The s suffix keeps the zero byte that ends an environment entry,
    // since a plain literal would stop before it.
    const std::vector<Case> cases{
        {"a desktop entry",
         {.executablePath = "/opt/discord/Discord", .command = "Discord\n"},
         "Discord",
         {"discord"}},
        {"no entry", {.executablePath = "/home/me/games/steam", .command = "steam\n"}, "steam", {"steam"}},
        {"a command name of its own",
         {.executablePath = "/usr/lib/firefox-esr/firefox-esr", .command = "Web Content\n"},
         "firefox-esr",
         {"firefox-esr", "web content"}},
        {"a flatpak",
         {.executablePath = "/app/lib/firefox/firefox",
          .command = "firefox-bin",
          .flatpakInfo = "[Application]\nname=org.mozilla.firefox\n"},
         "Firefox Web Browser",
         {"firefox web browser", "org.mozilla.firefox", "firefox", "firefox-bin"}},
        {"a flatpak known by its cgroup",
         {.executablePath = "/usr/bin/bwrap",
          .command = "bwrap",
          .cgroup = "0::/user.slice/app-flatpak-org.mozilla.firefox-99.scope\n"},
         "Firefox Web Browser",
         {"firefox web browser", "org.mozilla.firefox", "bwrap"}},
        {"a snap",
         {.executablePath = "/snap/spotify/80/usr/share/spotify/spotify", .command = "spotify"},
         "spotify",
         {"spotify"}},
        {"a snap known by its cgroup",
         {.executablePath = "/usr/lib/chromium/chrome",
          .cgroup = "0::/user.slice/snap.chromium.chromium-1.scope\n"},
         "chromium",
         {"chromium", "chrome"}},
        {"an AppImage",
         {.executablePath = "/tmp/.mount_ObsidiAb12Cd/obsidian",
          .command = "obsidian",
          .environment = "APPIMAGE=/home/me/Obsidian-1.4.16.AppImage\0"s},
         "Obsidian-1.4.16",
         {"obsidian-1.4.16", "obsidian"}},
        {"an environment outside an AppImage is not read for names",
         {.executablePath = "/usr/bin/tool", .environment = "APPIMAGE=/x/Other.AppImage\0"s},
         "tool",
         {"tool"}},
    };
    const DesktopCatalog entries = catalog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunningApp app = RunningApp::identify(c.facts, entries);
        EXPECT_EQ(app.executablePath, c.facts.executablePath);
        EXPECT_EQ(app.displayName, c.displayName);
        EXPECT_EQ(app.names, c.names);
    }
}

TEST(RunningApp, AnswersTo) {
    // The names are already in lower case, the form that identify produces.
    const RunningApp discord{.pid = 7,
                             .executablePath = "/opt/discord/Discord",
                             .displayName = "Discord",
                             .names = {"discord", "com.discordapp.discord"}};
    struct Case {
        BlockedApp app;
        bool expected;
    };
    // Chat is not among the names, so those cases rest on the path alone. A blocked path matches
    // the executable itself or a folder above it, compared by whole pieces: /opt/discord covers
    // /opt/discord/Discord, but /opt/disc does not, though it is a prefix as text.
    const std::vector<Case> cases{
        {blocked("Discord"), true},
        {blocked("  DISCORD\t"), true},
        {blocked("com.discordapp.Discord"), true},
        {blocked("disc"), false},
        {blocked(""), false},
        {blocked("Chat", "/opt/discord"), true},
        {blocked("Chat", "/opt/discord/"), true},
        {blocked("Chat", "/opt/discord/Discord"), true},
        {blocked("Chat", "/opt/disc"), false},
        {blocked("Chat", "/opt/discord/Discord/more"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.name + " @ " + c.app.bundlePath.value_or("(none)"));
        EXPECT_EQ(discord.answersTo(c.app), c.expected);
    }
}

TEST(RunningApp, ProtectedByAnyOfItsNames) {
    // One protected name among several is enough. The extra parentheses are needed because the
    // preprocessor would otherwise split the macro argument at the commas inside the braces.
    EXPECT_TRUE(
        (RunningApp{.displayName = "GNOME Shell", .names = {"gnome shell", "gnome-shell"}}.isProtected()));
    EXPECT_TRUE((RunningApp{.displayName = "vantryctl", .names = {"vantryctl"}}.isProtected()));
    EXPECT_FALSE((RunningApp{.displayName = "Discord", .names = {"discord"}}.isProtected()));
}

// A terminal or a login shell is protected by what it is, whatever it is called.
TEST(RunningApp, TerminalsAndLoginShellsAreSessionTools) {
    DesktopCatalog made;
    DesktopEntry tabs;
    tabs.fileId = "com.example.Tabs";
    tabs.name = "Tabs";
    tabs.terminalEmulator = true;
    made.add(tabs, {"/opt/tabs/tabs"});
    DesktopEntry game;
    game.fileId = "steam";
    game.name = "Steam";
    made.add(game, {"/usr/games/steam"});

    const RunningApp terminal =
        RunningApp::identify({.pid = 1, .executablePath = "/opt/tabs/tabs", .command = "tabs"}, made);
    const RunningApp shell = RunningApp::identify(
        {.pid = 2, .executablePath = "/usr/local/bin/myshell", .command = "myshell", .loginShell = true},
        made);
    const RunningApp steam =
        RunningApp::identify({.pid = 3, .executablePath = "/usr/games/steam", .command = "steam"}, made);
    EXPECT_TRUE(terminal.sessionTool);
    EXPECT_TRUE(terminal.isProtected());
    EXPECT_TRUE(shell.isProtected());
    EXPECT_FALSE(steam.isProtected());
    EXPECT_TRUE(steam.answersTo(blocked("Steam")));
}

TEST(RunningApp, OwnerFromStatus) {
    struct Case {
        std::string status;
        std::optional<uid_t> expected;
    };
    // The first two numbers on the line are the real and the effective user, and an owner is
    // reported only when they agree. So 1000 and 1000 give 1000, 0 and 0 give root, and 1000 and 0
    // give nothing. A missing line, a missing second number or text in place of a number also
    // gives nothing.
    const std::vector<Case> cases{
        {"Name:\tsteam\nUmask:\t0002\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n", 1000},
        {"Uid:\t0\t0\t0\t0\n", 0},
        {"Uid:\t1000\t0\t0\t0\n", std::nullopt},  // running with root's rights
        {"Uid:\t0\t1000\t0\t0\n", std::nullopt},
        {"Uid:\tx\t1000\n", std::nullopt},
        {"Uid:\t1000\n", std::nullopt},
        {"Name:\tx\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ProcessFacts::ownerFromStatus(c.status), c.expected);
    }
}

}  // namespace
}  // namespace vantry
