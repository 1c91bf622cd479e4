#include "core/blocklist_additions.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp result;
    result.name = std::move(name);
    result.bundlePath = std::move(bundlePath);
    return result;
}

std::vector<std::string> namesOf(const std::vector<BlockedApp>& apps) {
    std::vector<std::string> names;
    for (const BlockedApp& entry : apps) names.push_back(entry.name);
    return names;
}

TEST(BlocklistAdditionsTest, OnlyAppendsWhatIsNew) {
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"zeta.example", "alpha.example"};
    config.appBlocklist = {app("Game", "/Applications/Game.app"), app("Chat")};
    config.focusName = "Focus";

    BlockedApp longName = app("  " + std::string(65, 'L') + " ");
    longName.bundleID = "com.example.long";
    StoredConfig result = config;
    BlocklistAdditions additions(result);
    const BlocklistAdditions::Added added =
        additions.add({"ALPHA.example", "https://beta.example/x", "beta.example", "not valid", "mid.example"},
                      {app("Other game", "/applications/GAME.app"), app("chat"), app("Vantry"), app(" "),
                       longName, app("Video", "/Applications/Video.app")});
    EXPECT_EQ(added.sites, 2u);
    EXPECT_EQ(added.apps, 2u);

    EXPECT_EQ(result.blocklist,
              (std::vector<std::string>{"zeta.example", "alpha.example", "beta.example", "mid.example"}));
    EXPECT_EQ(namesOf(result.appBlocklist),
              (std::vector<std::string>{"Game", "Chat", std::string(60, 'L'), "Video"}));
    EXPECT_EQ(result.appBlocklist[2].id, longName.id);
    EXPECT_EQ(result.appBlocklist[2].bundleID, "com.example.long");
    EXPECT_EQ(result.focusName, "Focus");
    EXPECT_EQ(result.version, config.version);

    // Undone: as it was, and what was added may be added again.
    additions.undo();
    EXPECT_EQ(result, config);
    EXPECT_FALSE(additions.total().any());
    EXPECT_EQ(additions.add({"mid.example", "zeta.example"}, {app("Video")}).sites, 1u);
    EXPECT_EQ(additions.total().apps, 1u);

    // Nothing new: nothing counted, nothing changed.
    StoredConfig same = config;
    BlocklistAdditions again(same);
    EXPECT_FALSE(again.add({"zeta.example"}, {app("CHAT")}).any());
    EXPECT_EQ(same, config);
}

// Batch after batch, each sees what the ones before it added, so the counts of a run of
// commands add up to what the run added; the list grows past any size reserved for it.
TEST(BlocklistAdditionsTest, LaterBatchesSeeEarlierOnes) {
    StoredConfig result = StoredConfig::empty();
    result.blocklist = {"listed.example"};
    BlocklistAdditions additions(result);
    EXPECT_EQ(additions.add({"a.example", "b.example"}, {}).sites, 2u);
    EXPECT_EQ(additions.add({"b.example", "listed.example", "c.example"}, {app("Game")}).sites, 1u);
    const BlocklistAdditions::Added third = additions.add({"A.example", "www.c.example/x"}, {app("game")});
    EXPECT_EQ(third.sites, 1u);  // a "www." name is a name of its own in the list
    EXPECT_EQ(third.apps, 0u);
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i) many.push_back("site" + std::to_string(i) + ".example");
    EXPECT_EQ(additions.add(many, {}).sites, many.size());
    EXPECT_EQ(additions.add(many, {}).sites, 0u);
    EXPECT_EQ(additions.total().sites, 4u + many.size());
    EXPECT_EQ(result.blocklist.size(), 5u + many.size());
    EXPECT_EQ(
        std::vector<std::string>(result.blocklist.begin(), result.blocklist.begin() + 5),
        (std::vector<std::string>{"listed.example", "a.example", "b.example", "c.example", "www.c.example"}));
    EXPECT_EQ(namesOf(result.appBlocklist), std::vector<std::string>{"Game"});
}

}  // namespace
}  // namespace vantry
