// Turning desktop notifications on and off: no password either way, since they neither loosen
// nor tighten the block; the setting is stored in config.json and kept through updates.

#include "command_fixture.hpp"
#include "core/stored_config.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

// Sends the notification switch through the command handlers and compares three things: the
// answer, the configuration held in memory and the one read back from disk. `turning` adds no
// password, so a success shows that none is asked for. Within a test the state carries over from
// one command to the next, so their order matters.
struct NotificationSettingTest : CommandFixture {
    CommandEnvelope turning(std::optional<bool> on) {
        CommandEnvelope command = envelope(CommandAction::setNotifications);
        command.notifications = on;
        return command;
    }
    bool storedSetting() const { return StoredConfig::load(root.paths().configFile()).notifications; }
};

TEST_F(NotificationSettingTest, OnAndOffWithoutAPasswordAndStored) {
    expectFailure(handle(turning(false)), "Vantry is not configured yet \u2014 run Setup first.");
    configure();
    expectFailure(handle(turning(std::nullopt)), "Malformed command");

    struct Step {
        bool on;
        const char* answer;
        std::vector<std::string> logged;
    };
    // Each answer depends on the state the step before left, beginning with on after
    // `configure()`. Asking for the state already in force succeeds but logs nothing.
    const std::vector<Step> steps = {
        {true, "Notifications are already on.", {}},
        {false, "Notifications turned off.", {"desktop notifications turned off"}},
        {false, "Notifications are already off.", {}},
        {true, "Notifications turned on.", {"desktop notifications turned on"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        logs.clear();
        expectSuccess(handle(turning(step.on)), step.answer);
        EXPECT_EQ(config().notifications, step.on);
        EXPECT_EQ(storedSetting(), step.on);
        EXPECT_EQ(commandLines(), step.logged);
    }
    EXPECT_EQ(failedAttempts(), 0u);
}

TEST_F(NotificationSettingTest, KeptThroughAnUpdate) {
    configure();
    expectSuccess(handle(turning(false)), "Notifications turned off.");
    CommandEnvelope update = withPassword(CommandAction::update);
    // Only the blocklist is filled in here, so the off has to come from the configuration already
    // in force.
    update.blocklist = std::vector<std::string>{"example.com"};
    expectSuccess(handle(update));
    EXPECT_FALSE(config().notifications);
    EXPECT_FALSE(storedSetting());
}

}  // namespace
}  // namespace vantry
