#include "core/protected_apps.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(ProtectedApps, NamesAreDistinctAndLowerCase) {
    const std::set<std::string_view> distinct(ProtectedApps::names.begin(), ProtectedApps::names.end());
    EXPECT_EQ(distinct.size(), ProtectedApps::names.size());
    for (std::string_view name : ProtectedApps::names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos);
    }
}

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

}  // namespace
}  // namespace vantry
