// Desktop entries: which keys are read from which group, and how an Exec line is split into the
// program it starts.

#include "core/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

using Words = std::vector<std::string>;

// An unclosed quote makes the whole line unusable and gives no value, whereas an empty line is
// valid and gives an empty list.
TEST(DesktopEntry, ExecWords) {
    struct Case {
        std::string exec;
        std::optional<Words> expected;
    };
    // A field code that is a word of its own vanishes with its word, but inside a word only the
    // code goes, so --file=%f leaves --file=. A doubled percent sign gives one. An empty pair of
    // quotes still counts as a word. Within quotes a backslash protects a quote, a backslash, a
    // dollar sign or a backtick.
    const std::vector<Case> cases{
        {"/opt/discord/Discord", Words{"/opt/discord/Discord"}},
        {"steam %U", Words{"steam"}},
        {"firefox-esr %u --new-window", Words{"firefox-esr", "--new-window"}},
        {"app --file=%f --icon %i %c %k", Words{"app", "--file=", "--icon"}},
        {"printf 100%% done", Words{"printf", "100%", "done"}},
        {"\"/opt/My App/run\" --flag", Words{"/opt/My App/run", "--flag"}},
        {"\"/opt/say \\\"hi\\\"/bin\" \"\"", Words{"/opt/say \"hi\"/bin", ""}},
        {"\"/opt/a\\\\b\\$c\\`d\"", Words{"/opt/a\\b$c`d"}},
        {"  spaced\t out  ", Words{"spaced", "out"}},
        {"", Words{}},
        {"%U", Words{}},
        {"\"/opt/unclosed", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopEntry::execWords(c.exec), c.expected);
    }
}

TEST(DesktopEntry, ProgramSkipsEnvironmentPrefixesAndLaunchers) {
    struct Case {
        Words exec;
        std::optional<std::string> expected;
    };
    // With env, -u takes the next word as its argument; without that rule WAYLAND_DISPLAY would
    // pass for the program. Then -i is skipped and steam is left. Assignments are skipped even
    // without env in front, and env is recognised by its full path too. If nothing remains after
    // the prefixes, there is no program.
    const std::vector<Case> cases{
        {{"/opt/discord/Discord"}, "/opt/discord/Discord"},
        {{"env", "GDK_BACKEND=x11", "BAMF=1", "/snap/bin/code", "--force"}, "/snap/bin/code"},
        {{"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-i", "steam"}, "steam"},
        {{"LANG=C", "tool"}, "tool"},
        {{"env", "A=1"}, std::nullopt},
        {{}, std::nullopt},
        // A launcher of something else is not the application...
        {{"/usr/bin/flatpak", "run", "--command=discord", "com.discordapp.Discord"}, std::nullopt},
        {{"sh", "-c", "exec foo"}, std::nullopt},
        {{"env", "X=1", "python3", "/usr/share/app/app.py"}, std::nullopt},
        {{"python3.11", "/usr/share/app/app.py"}, std::nullopt},
        // ...but is when the entry starts it alone.
        {{"python3.11"}, "python3.11"},
        {{"=x", "tool"}, "=x"},  // no name before '=': not an assignment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.exec));
        // Sets the words directly, so splitting an Exec line plays no part in this test.
        DesktopEntry entry;
        entry.exec = c.exec;
        EXPECT_EQ(entry.program(), c.expected);
    }
}

TEST(DesktopEntry, ParsesTheApplicationGroup) {
    const std::optional<DesktopEntry> entry = DesktopEntry::parse("discord", R"([Desktop Entry]
# a comment
Name[de]=Diskord
Name = Discord
Name[fr]=Discorde
GenericName=Chat
Type=Application
Exec=env GDK_SCALE=2 "/opt/discord/Discord" %U
TryExec=/opt/discord/Discord
StartupWMClass=discord
NoDisplay=true
Categories=Network;InstantMessaging;

[Desktop Action new]
Name=New Window
Exec=/opt/other --new
Hidden=true
)");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fileId, "discord");
    EXPECT_EQ(entry->name, "Discord");
    EXPECT_EQ(entry->exec, (Words{"env", "GDK_SCALE=2", "/opt/discord/Discord"}));
    EXPECT_EQ(entry->program(), "/opt/discord/Discord");
    EXPECT_EQ(entry->tryExec, "/opt/discord/Discord");
    EXPECT_EQ(entry->startupWMClass, "discord");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);  // the action's keys belong to the action
    EXPECT_FALSE(entry->terminalEmulator);
}

TEST(DesktopEntry, TerminalEmulatorCategory) {
    struct Case {
        std::string categories;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{"GTK;System;TerminalEmulator;", true},
                                           {"TerminalEmulator", true},
                                           {"System;TerminalEmulators;", false},
                                           {"Terminal;Emulator;", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.categories);
        const std::optional<DesktopEntry> entry = DesktopEntry::parse(
            "t", "[Desktop Entry]\nType=Application\nName=T\nCategories=" + c.categories + "\n");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->terminalEmulator, c.expected);
    }
}

TEST(DesktopEntry, ValuesAreUnescapedBeforeTheExecQuoting) {
    // In the file, a quote inside a quoted Exec argument is written \\" and a space \s.
    const std::optional<DesktopEntry> entry =
        DesktopEntry::parse("x",
                            "[Desktop Entry]\nType=Application\nName=Two\\sWords\n"
                            "Exec=\"/opt/a \\\\\"b\\\\\"\"\\s%f\nStartupWMClass=\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Two Words");
    // Unescaping first turns the doubled backslash into a single one and \s into a space, and only
    // then does the quoting apply: \" gives a quote inside the argument, and %f is dropped. In the
    // other order the first inner quote would end the argument early.
    EXPECT_EQ(entry->exec, Words{"/opt/a \"b\""});
    EXPECT_EQ(entry->startupWMClass, std::nullopt);  // empty is absent
}

TEST(DesktopEntry, OnlyApplicationsWithANameAreEntries) {
    struct Case {
        std::string label;
        std::string text;
        bool parsed;
        bool hidden;
    };
    // Hidden entries still parse, since the catalogue needs them to mask others. The value must be
    // exactly "true" in lower case. A translated name can't stand in for the plain one, keys
    // outside the group don't count, and a repeated group isn't joined to the first, so its name
    // is not found. Windows line ends are accepted.
    const std::vector<Case> cases{
        {"application", "[Desktop Entry]\nType=Application\nName=A\n", true, false},
        {"hidden", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n", true, true},
        {"hidden only when true", "[Desktop Entry]\nType=Application\nName=A\nHidden=True\n", true, false},
        {"a link", "[Desktop Entry]\nType=Link\nName=A\nURL=https://example.com\n", false, false},
        {"no type", "[Desktop Entry]\nName=A\n", false, false},
        {"no name", "[Desktop Entry]\nType=Application\nName[de]=A\n", false, false},
        {"another group first", "[Other]\nType=Application\nName=A\n", false, false},
        {"keys before any group", "Type=Application\nName=A\n[Desktop Entry]\n", false, false},
        {"the group twice", "[Desktop Entry]\nType=Application\n[Desktop Entry]\nName=A\n", false, false},
        {"carriage returns", "[Desktop Entry]\r\nType=Application\r\nName=A\r\n", true, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<DesktopEntry> entry = DesktopEntry::parse("id", c.text);
        EXPECT_EQ(entry.has_value(), c.parsed);
        // The check above doesn't stop the test, so this guards the dereference. For cases that
        // don't parse, the hidden column has no effect.
        if (entry) {
            EXPECT_EQ(entry->hidden, c.hidden);
        }
    }
}

TEST(DesktopEntry, FileIds) {
    EXPECT_EQ(DesktopEntry::fileIdOf("org.gnome.Nautilus.desktop"), "org.gnome.Nautilus");
    // An entry in a subdirectory gets the directory as part of its id, with a dash for the slash.
    // A name without the .desktop suffix passes through unchanged.
    EXPECT_EQ(DesktopEntry::fileIdOf("kde4/dolphin.desktop"), "kde4-dolphin");
    EXPECT_EQ(DesktopEntry::fileIdOf("plain"), "plain");
}

}  // namespace
}  // namespace vantry
