// What `vantryctl list` shows of a configuration, as text and as JSON.

#include "ctl/list_command.hpp"

#include <gtest/gtest.h>

#include "support/blocked_apps.hpp"

namespace vantry::ctl {
namespace {

StoredConfig configured() {
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"news.example", "video.example"};
    const BlockedApp steam = testing::app("Steam");
    config.appBlocklist = {steam};
    config.breaks = {
        {.name = "Lunch", .start = "12:00", .end = "13:00", .days = std::vector<int64_t>{2, 3, 4, 5, 6}}};
    BlockRule evening;
    evening.name = "Evening";
    evening.enabled = false;
    evening.timing = RuleTiming::always();
    evening.websites = {"games.example"};
    evening.apps = {steam};
    config.rules = {evening};
    config.allowances = {{Allowance::Kind::site, "video.example", 20}};
    return config;
}

TEST(ListCommand, TextShowsEachSectionOrAll) {
    const StoredConfig config = configured();
    struct Case {
        std::string section;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"sites", "sites (2):\n  news.example\n  video.example\n"},
             {"apps", "apps (1):\n  Steam\n"},
             {"breaks", "breaks (1):\n  12:00-13:00, Mon,Tue,Wed,Thu,Fri: Lunch\n"},
             {"rules", "rules (1):\n  Evening (off), always: games.example; apps Steam\n"},
             {"allowances", "allowances (1):\n  video.example, 20 min a day\n"},
             {"allow", "allow (0)\n"},
         }) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(listText(config, c.section), c.text);
    }
    EXPECT_TRUE(listText(config, "").starts_with("sites (2):\n"));
    EXPECT_NE(listText(config, "").find("\nallow (0)\n"), std::string::npos);
    EXPECT_THROW(listText(config, "passwords"), UsageError);
}

TEST(ListCommand, JSONUsesTheConfigurationsOwnForm) {
    const StoredConfig config = configured();
    const json::Json sites = listJson(config, "sites");
    EXPECT_EQ(sites, (json::Json{{"sites", {"news.example", "video.example"}}}));
    const json::Json all = listJson(config, "");
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(all["allow"], json::Json::array());
    EXPECT_EQ(all["breaks"][0]["name"], "Lunch");
    EXPECT_FALSE(all.dump().find("password") != std::string::npos);
}

}  // namespace
}  // namespace vantry::ctl
