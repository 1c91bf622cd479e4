// The Linux reader of running applications over a temporary root: which processes are the user's,
// what is read about them, and when the desktop entries are read again.

#include "system/running_apps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using vantry::testing::TempRoot;
using Names = std::vector<std::string>;

// Must agree with the uid of "me" in the passwd file below, whose home directory holds the user's
// own desktop entries.
constexpr uid_t user = 4242;

struct RunningAppsTest : ::testing::Test {
    TempRoot root;
    // Declared after `root`, whose paths it is built from. It exists before SetUp writes the
    // files.
    RunningApps apps{root.paths()};

    void SetUp() override {
        root.write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\nme:x:4242:4242:Me:/home/me:/bin/sh\n");
        root.write("opt/discord/Discord", "");
        root.write("home/me/games/steam", "");
        fs::create_directories(root.path() / "usr/bin");
        // The target is absolute, so following the link through the kernel would lead out of the
        // temporary root.
        fs::create_symlink("/opt/discord/Discord", root.path() / "usr/bin/discord");
        root.write("usr/share/applications/discord.desktop",
                   "[Desktop Entry]\nType=Application\nName=Discord\nExec=discord %U\n");
        // The Exec path differs from the /home/me/games/steam that process 101 runs, so the entry
        // cannot be found by an equal path.
        root.write("usr/share/applications/steam.desktop",
                   "[Desktop Entry]\nType=Application\nName=Steam\nExec=/usr/games/steam "
                   "%U\nStartupWMClass=Steam\n");
    }

    // A process as /proc shows it.
    void process(pid_t pid, const std::string& executable, const std::string& uids,
                 const std::string& command) {
        const fs::path dir = root.path() / "proc" / std::to_string(pid);
        // The four ids are the real, effective, saved and file system uid, separated by tabs.
        root.write(dir / "status", "Name:\t" + command + "\nUid:\t" + uids + "\nGid:\t0\t0\t0\t0\n");
        root.write(dir / "comm", command + "\n");
        // The same for each process made here, root's included, so the cgroup cannot be what tells
        // the users apart.
        root.write(dir / "cgroup", "0::/user.slice/user-4242.slice/session-2.scope\n");
        // The link may dangle, as only its text is set here. Creating it throws if it exists, so a
        // test can make each pid only once.
        fs::create_symlink(executable, dir / "exe");
    }

    // Flattens each application to one line, such as "100 Discord /opt/discord/Discord : discord",
    // so that a comparison covers the order of applications and of their names, and a mismatch is
    // readable.
    std::vector<std::string> described(const std::vector<RunningApp>& found) {
        std::vector<std::string> lines;
        for (const RunningApp& app : found) {
            std::string line =
                std::to_string(app.pid) + " " + app.displayName + " " + app.executablePath + " :";
            for (const std::string& name : app.names) line += " " + name;
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(RunningAppsTest, ListsTheUsersApplicationsOnly) {
    process(100, "/opt/discord/Discord", "4242\t4242\t4242\t4242", "Discord");
    process(101, "/home/me/games/steam", "4242\t4242\t4242\t4242", "steam");
    process(102, "/opt/discord/Discord", "0\t0\t0\t0", "Discord");              // root's
    process(103, "/opt/discord/Discord", "4242\t0\t0\t0", "Discord");           // with root's rights
    process(104, "/opt/discord/Discord", "1000\t1000\t1000\t1000", "Discord");  // another user's
    root.write("proc/105/status", "Uid:\t4242\t4242\t4242\t4242\n");  // no executable: a kernel thread
    // An entry of /proc whose name is not a number must not disturb the listing.
    root.write("proc/self", "");

    EXPECT_EQ(described(apps.list(user)), (std::vector<std::string>{
                                              "100 Discord /opt/discord/Discord : discord",
                                              "101 Steam /home/me/games/steam : steam",
                                          }));
    // Root gets an empty list although process 102 runs entirely as uid 0.
    EXPECT_TRUE(apps.list(0).empty());
    // Pid 104 exists with just this executable, but belongs to uid 1000, so only 101 comes back.
    EXPECT_EQ(described(apps.identify(user, {{104, "/opt/discord/Discord"}, {101, "/home/me/games/steam"}})),
              std::vector<std::string>{"101 Steam /home/me/games/steam : steam"});
}

TEST_F(RunningAppsTest, TheUsersOwnEntriesComeFirstAndChangesAreReadAgain) {
    process(100, "/opt/discord/Discord", "4242\t4242\t4242\t4242", "Discord");
    root.write("home/me/.local/share/applications/discord.desktop",
               "[Desktop Entry]\nType=Application\nName=Chat\nExec=/opt/discord/Discord\n");
    // Both directories hold a discord.desktop; the user's file gives the display name, so Chat
    // replaces the system's Discord.
    EXPECT_EQ(described(apps.list(user)),
              std::vector<std::string>{"100 Chat /opt/discord/Discord : chat discord"});

    // Edited in place, the directory stays as it was: the entries are not read again.
    root.write("home/me/.local/share/applications/discord.desktop",
               "[Desktop Entry]\nType=Application\nName=Talk\nExec=/opt/discord/Discord\n");
    // Chat is still expected because TempRoot::write truncates the existing file. Renaming a new
    // file over it would have changed the directory's modification time.
    EXPECT_EQ(described(apps.list(user)),
              std::vector<std::string>{"100 Chat /opt/discord/Discord : chat discord"});

    // A new file in the user's directory: everything is read again.
    root.write("home/me/.local/share/applications/kde/extra.desktop",
               "[Desktop Entry]\nType=Application\nName=Extra\nExec=/opt/discord/Discord\n");
    // The earlier edit to Talk shows only now. Both of the user's entries run the same executable,
    // so their names are merged, with the first entry giving the display name. The file in the
    // subdirectory kde adds "kde-extra", its path joined with a dash.
    EXPECT_EQ(described(apps.list(user)),
              std::vector<std::string>{"100 Talk /opt/discord/Discord : talk extra discord kde-extra"});
    fs::remove_all(root.path() / "home/me/.local/share/applications");
    // With the user's directory gone, the system's entry applies again and no name from the
    // removed files may linger.
    EXPECT_EQ(described(apps.list(user)),
              std::vector<std::string>{"100 Discord /opt/discord/Discord : discord"});
}

TEST_F(RunningAppsTest, ReadsFlatpaksAndAppImages) {
    process(200, "/app/discord/Discord", "4242\t4242\t4242\t4242", "Discord");
    // The name given here equals the desktop file's name without its extension. That ties the
    // process to its entry, whose Exec line starts flatpak and not /app/discord/Discord.
    root.write("proc/200/root/.flatpak-info", "[Application]\nname=com.discordapp.Discord\n");
    root.write("var/lib/flatpak/exports/share/applications/com.discordapp.Discord.desktop",
               "[Desktop Entry]\nType=Application\nName=Discord (Flatpak)\n"
               "Exec=/usr/bin/flatpak run --command=discord com.discordapp.Discord\n");
    // The executable lies in a temporary mount, so the display name comes from the APPIMAGE
    // variable: Obsidian-1.4.16.AppImage without its extension.
    process(201, "/tmp/.mount_ObsidiAb12Cd/obsidian", "4242\t4242\t4242\t4242", "obsidian");
    using namespace std::string_literals;
    // Variables in environ are separated by NUL bytes. The s suffix keeps them in the string; a
    // plain literal would end at the first one.
    root.write("proc/201/environ", "HOME=/home/me\0APPIMAGE=/home/me/Obsidian-1.4.16.AppImage\0"s);
    // A pipe standing for the file is not read (nor waited on).
    fs::create_directories(root.path() / "proc/202/root");
    process(202, "/opt/tool", "4242\t4242\t4242\t4242", "tool");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((root.path() / "proc/202/root/.flatpak-info").c_str(), 0600), 0);

    // Names are expected in lower case, the display name's first. Process 202 has neither a
    // desktop entry nor readable Flatpak information and is still listed, as plain "tool".
    EXPECT_EQ(
        described(apps.list(user)),
        (std::vector<std::string>{
            "200 Discord (Flatpak) /app/discord/Discord : discord (flatpak) com.discordapp.discord discord",
            "201 Obsidian-1.4.16 /tmp/.mount_ObsidiAb12Cd/obsidian : obsidian-1.4.16 obsidian",
            "202 tool /opt/tool : tool",
        }));
}

}  // namespace
}  // namespace vantry
