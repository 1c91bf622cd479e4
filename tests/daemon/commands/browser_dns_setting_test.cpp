// Turning the browsers' encrypted-DNS lock off loosens the block and needs the password;
// turning it on only tightens it and needs none. The setting is stored in config.json.

#include "command_fixture.hpp"
#include "core/stored_config.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

// Sends the command that turns the lock on or off and compares the answer, the setting in memory,
// the setting read back from disk and the log lines. The steps share one daemon, so each starts
// from the setting the step before left, and their order matters.
struct BrowserDNSSettingTest : CommandFixture {
    CommandEnvelope turning(std::optional<bool> on, std::optional<std::string> given = std::nullopt) {
        CommandEnvelope command = envelope(CommandAction::setBrowserDNSLock);
        command.lockBrowserDNS = on;
        command.password = std::move(given);
        return command;
    }
    bool storedSetting() const { return StoredConfig::load(root.paths().configFile()).lockBrowserDNS; }
};

TEST_F(BrowserDNSSettingTest, OffNeedsThePasswordOnDoesNot) {
    // Before setup even the right password does not help.
    expectFailure(handle(turning(false, password)), "Vantry is not configured yet \u2014 run Setup first.");
    configure();
    // A command that names neither on nor off is refused before any password is counted as wrong.
    expectFailure(handle(turning(std::nullopt)), "Malformed command");

    struct Step {
        bool on;
        std::optional<std::string> given;
        bool ok;
        const char* answer;
        std::vector<std::string> logged;
    };
    // A fresh configuration has the lock on, so the first step finds nothing to do. Steps that
    // change nothing still succeed, but log no line.
    const std::vector<Step> steps = {
        {true, std::nullopt, true, "Encrypted DNS is already locked off in the browsers.", {}},
        {false, std::nullopt, false, "Incorrect password.", {}},
        {false, "wrong horse", false, "Incorrect password.", {}},
        {false,
         password,
         true,
         "Browsers may use encrypted DNS again.",
         {"browser encrypted DNS lock turned off"}},
        {false, password, true, "Browsers may already use encrypted DNS.", {}},
        {true,
         std::nullopt,
         true,
         "Encrypted DNS locked off in the browsers.",
         {"browser encrypted DNS lock turned on"}},
    };
    // Moves on only after an accepted step, so a refused one must leave both memory and file as
    // they were.
    bool expected = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        logs.clear();
        const CommandResponse response = handle(turning(step.on, step.given));
        if (step.ok) {
            expectSuccess(response, step.answer);
            expected = step.on;
        } else {
            expectFailure(response, step.answer);
        }
        EXPECT_EQ(config().lockBrowserDNS, expected);
        EXPECT_EQ(storedSetting(), expected);
        EXPECT_EQ(commandLines(), step.logged);
    }
    // One for the missing password and one for the wrong one; the two refusals before the steps do
    // not count.
    EXPECT_EQ(failedAttempts(), 2u);
}

}  // namespace
}  // namespace vantry
