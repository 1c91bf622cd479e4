#include "core/app/indicator_autostart.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(IndicatorAutostartTest, TheUsersEntryFollowsTheXdgRules) {
    struct Case {
        const char* configHome;
        const char* home;
        std::optional<std::filesystem::path> entry;
    };
    const std::vector<Case> cases = {
        {"/home/ann/.cfg", "/home/ann", "/home/ann/.cfg/autostart/vantry-indicator.desktop"},
        {nullptr, "/home/ann", "/home/ann/.config/autostart/vantry-indicator.desktop"},
        // A relative or empty XDG_CONFIG_HOME is ignored.
        {"cfg", "/home/ann", "/home/ann/.config/autostart/vantry-indicator.desktop"},
        {"", "/home/ann", "/home/ann/.config/autostart/vantry-indicator.desktop"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " " +
                     (c.home ? c.home : "(unset)"));
        EXPECT_EQ(IndicatorAutostart::userEntry(c.configHome, c.home), c.entry);
    }
}

TEST(IndicatorAutostartTest, AHiddenEntryIsOtherwiseTheSame) {
    const std::string on = IndicatorAutostart::entry(true);
    const std::string off = IndicatorAutostart::entry(false);
    EXPECT_EQ(on.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(on.find("\nExec=vantry-indicator\n"), std::string::npos);
    EXPECT_EQ(on.find("Hidden"), std::string::npos);
    EXPECT_NE(off.find("\nHidden=true\n"), std::string::npos);
    EXPECT_NE(off.find("\nX-GNOME-Autostart-enabled=false\n"), std::string::npos);
    EXPECT_NE(on.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
}

}  // namespace
}  // namespace vantry
