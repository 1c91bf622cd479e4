// The desktop catalogue: precedence between directories, hidden entries, and which entries a
// process is launched by.

#include "core/desktop_catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantry {
namespace {

// Sets just the id and the name. Everything else keeps its default, so a test states only the
// fields it depends on.
DesktopEntry entry(std::string id, std::string name) {
    DesktopEntry made;
    made.fileId = std::move(id);
    made.name = std::move(name);
    return made;
}

// Turns the matches into "id=name" strings in the order the catalogue returns them. The name is
// included because two entries with the same id can be told apart only by it.
std::vector<std::string> idsLaunching(const DesktopCatalog& catalog, const DesktopCatalog::Process& process) {
    std::vector<std::string> ids;
    for (const DesktopEntry* found : catalog.launching(process))
        ids.push_back(found->fileId + "=" + found->name);
    return ids;
}

TEST(DesktopCatalog, FirstDirectoryWinsAndHiddenEntriesMask) {
    DesktopCatalog catalog;
    catalog.add(entry("discord", "My Discord"), {"/opt/discord/Discord"});  // the user's own
    catalog.add(entry("discord", "Discord"), {"/opt/discord/Discord"});
    // Added before the visible entry of the same id, so it claims the id and the later one is
    // dropped rather than shown.
    DesktopEntry hidden = entry("steam", "Steam");
    hidden.hidden = true;
    catalog.add(hidden, {"/usr/games/steam"});
    catalog.add(entry("steam", "Steam"), {"/usr/games/steam"});

    // Four additions leave one entry: the second discord is a duplicate, and a hidden entry isn't
    // counted.
    EXPECT_EQ(catalog.size(), 1u);
    EXPECT_EQ(idsLaunching(catalog, {.executablePath = "/opt/discord/Discord"}),
              std::vector<std::string>{"discord=My Discord"});
    EXPECT_TRUE(idsLaunching(catalog, {.executablePath = "/usr/games/steam"}).empty());
}

TEST(DesktopCatalog, Launching) {
    DesktopCatalog catalog;
    DesktopEntry steam = entry("steam", "Steam");
    // Differs only in case from the process name that the window class case passes.
    steam.startupWMClass = "Steam";
    catalog.add(steam, {"/usr/games/steam"});
    // The program here is flatpak itself, not the application, so the running application's own
    // path can't lead to this entry; its flatpak id does.
    catalog.add(entry("com.discordapp.Discord", "Discord"), {"/usr/bin/flatpak"});
    // With no program given, a path can't find this entry. The snap name has to equal the part of
    // the id before the underscore, so "firefox" matches and "fire" doesn't.
    catalog.add(entry("firefox_firefox", "Firefox"), {});
    catalog.add(entry("firefox-esr", "Firefox ESR"), {"/usr/lib/firefox-esr/firefox-esr"});
    // Shares its program with the next entry. Both are returned, in the order they were added.
    catalog.add(entry("writer", "Writer"), {"/usr/lib/office/soffice.bin"});
    catalog.add(entry("calc", "Calc"), {"/usr/lib/office/soffice.bin"});

    struct Case {
        std::string label;
        DesktopCatalog::Process process;
        std::vector<std::string> expected;
    };
    // Fields a case leaves out keep their defaults, so it tests one way of matching at a time. The
    // exception is the case that gives both path and name: both lead to steam, yet it must appear
    // once.
    const std::vector<Case> cases{
        {"by the program",
         {.executablePath = "/usr/lib/firefox-esr/firefox-esr"},
         {"firefox-esr=Firefox ESR"}},
        {"every entry of a shared program, in order",
         {.executablePath = "/usr/lib/office/soffice.bin"},
         {"writer=Writer", "calc=Calc"}},
        {"by the window class",
         {.executablePath = "/home/me/games/steam", .names = {"steam"}},
         {"steam=Steam"}},
        {"by the flatpak id",
         {.executablePath = "/app/discord/Discord", .flatpakId = "com.discordapp.Discord"},
         {"com.discordapp.Discord=Discord"}},
        {"flatpak ids keep their case", {.flatpakId = "com.discordapp.discord"}, {}},
        {"by the snap", {.snapName = "firefox"}, {"firefox_firefox=Firefox"}},
        {"a snap name is a whole prefix", {.snapName = "fire"}, {}},
        {"once however found", {.executablePath = "/usr/games/steam", .names = {"steam"}}, {"steam=Steam"}},
        {"nothing", {.executablePath = "/usr/bin/true", .names = {"true"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(idsLaunching(catalog, c.process), c.expected);
    }
}

}  // namespace
}  // namespace vantry
