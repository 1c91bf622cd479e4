/*
 * Checks how a remote command is judged and turned into a local envelope: which actions need a
 * password, when a command is too old or too far ahead, and which fields pass into the envelope.
 * The envelope test builds a table of expected results from one full command, then runs a full or
 * a minimal command for each row and compares whole envelopes. Ids are fresh on each call, so they
 * are checked apart and copied into the expectation first.
 */
#include "core/app/remote_command_policy.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

const Moment now = *parseISO8601("2025-03-04T08:15:30Z");

TEST(RemoteCommandPolicyTest, RequiresPassword) {
    for (RemoteAction action : allRemoteActions) {
        SCOPED_TRACE(rawValue(action));
        // The loop covers the whole action list, so an action added there is expected to need no
        // password until it is named here.
        EXPECT_EQ(RemoteCommandPolicy::requiresPassword(action),
                  action == RemoteAction::pause || action == RemoteAction::update);
    }
}

TEST(RemoteCommandPolicyTest, IsStale) {
    struct Case {
        double age;  // seconds before now; negative: in the future
        bool stale;
    };
    // The default limit is 600 seconds in both directions and is itself still accepted: 600
    // passes, 600.5 does not. A command dated ahead of now is held to the same limit as an old
    // one.
    const Case cases[] = {{0, false},     {600, false}, {-600, false},  {600.5, true},
                          {-600.5, true}, {3600, true}, {-86400, true}, {599.9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(RemoteCommandPolicy::isStale(adding(now, -c.age), now), c.stale);
    }
    // The third argument replaces the default limit: 61 seconds is stale against 60, though it
    // would pass against 600, and exactly 60 seconds ahead is still accepted.
    EXPECT_TRUE(RemoteCommandPolicy::isStale(adding(now, -61), now, 60));
    EXPECT_FALSE(RemoteCommandPolicy::isStale(adding(now, 60), now, 60));
}

// Fills the optional fields whatever the action is, so that fields meant for other actions are
// present and have to be dropped. The added app gets a random id, so two calls do not give equal
// commands.
RemoteCommand fullCommand(RemoteAction action) {
    RemoteCommand command;
    command.id = "remote-1";
    command.action = action;
    command.createdAt = now;
    command.postponeMinutes = 15;
    command.pauseMinutes = 45;
    command.addSites = std::vector<std::string>{"add.com"};
    command.addApps =
        std::vector<BlockedApp>{BlockedApp{Uuid::random(), "Added", std::nullopt, std::nullopt}};
    command.blocklist = std::vector<std::string>{"list.com"};
    command.appBlocklist = std::vector<BlockedApp>{};
    BreakWindow window;
    window.start = "12:00";
    window.end = "12:30";
    command.breaks = std::vector<BreakWindow>{window};
    command.rules = std::vector<BlockRule>{BlockRule{}};
    command.focusName = "Focus";
    command.autoAddWWW = false;
    return command;
}

TEST(RemoteCommandPolicyTest, EnvelopeCarriesOnlyWhatTheActionReads) {
    const std::optional<std::string> password = "secret";
    struct Case {
        RemoteAction action;
        bool minimal;  // the command holds no optional field
        CommandEnvelope expected;
    };
    const RemoteCommand full = fullCommand(RemoteAction::update);

    std::vector<Case> cases;
    // Each row starts from a default envelope and sets only the fields that should arrive. Because
    // whole envelopes are compared later, a field that slips through, such as pauseMinutes 45 on
    // an endBreak, fails the row.
    auto add = [&](RemoteAction action, bool minimal, auto fill) {
        CommandEnvelope expected;
        fill(expected);
        cases.push_back({action, minimal, expected});
    };
    add(RemoteAction::postponeBreak, false, [](CommandEnvelope& e) {
        e.action = CommandAction::postponeBreak;
        e.postponeMinutes = 15;
    });
    // When the command gives no minutes the policy supplies them: 5 for a postponement here, and
    // 30 for a pause further down.
    add(RemoteAction::postponeBreak, true, [](CommandEnvelope& e) {
        e.action = CommandAction::postponeBreak;
        e.postponeMinutes = 5;
    });
    // The password is handed to every call in the loop below, yet it is expected only on pause and
    // update, the two actions that require one.
    add(RemoteAction::endBreak, false, [](CommandEnvelope& e) { e.action = CommandAction::endBreak; });
    add(RemoteAction::resume, false, [](CommandEnvelope& e) { e.action = CommandAction::resume; });
    add(RemoteAction::addBlocked, false, [&](CommandEnvelope& e) {
        e.action = CommandAction::addBlocked;
        e.blocklist = full.addSites;
        e.appBlocklist = full.addApps;
    });
    add(RemoteAction::addBlocked, true, [](CommandEnvelope& e) { e.action = CommandAction::addBlocked; });
    add(RemoteAction::pause, false, [&](CommandEnvelope& e) {
        e.action = CommandAction::pause;
        e.password = password;
        e.pauseMinutes = 45;
    });
    add(RemoteAction::pause, true, [&](CommandEnvelope& e) {
        e.action = CommandAction::pause;
        e.password = password;
        e.pauseMinutes = 30;
    });
    add(RemoteAction::update, false, [&](CommandEnvelope& e) {
        e.action = CommandAction::update;
        e.password = password;
        e.blocklist = full.blocklist;
        e.breaks = full.breaks;
        e.autoAddWWW = full.autoAddWWW;
        e.focusName = full.focusName;
        e.appBlocklist = full.appBlocklist;
        e.rules = full.rules;
    });
    // Absent lists and settings stay absent for an update; unlike the minutes, they get no
    // default.
    add(RemoteAction::update, true, [&](CommandEnvelope& e) {
        e.action = CommandAction::update;
        e.password = password;
    });

    for (Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.action)) + (c.minimal ? " without fields" : " with every field"));
        RemoteCommand command = c.minimal ? RemoteCommand{} : fullCommand(c.action);
        command.id = "remote-1";
        command.action = c.action;
        // appBlocklist needs no copying, since it is an empty list in both commands and holds no
        // ids.
        if (!c.minimal) {
            // The same ids as `full`, so the lists compare equal.
            command.addApps = full.addApps;
            command.breaks = full.breaks;
            command.rules = full.rules;
        }
        const CommandEnvelope envelope = RemoteCommandPolicy::envelope(command, password);
        EXPECT_NE(envelope.id, "remote-1");
        EXPECT_TRUE(Uuid::parse(envelope.id));
        // The id cannot be known beforehand, so it is taken over after the two checks above; the
        // next comparison then covers the remaining fields.
        c.expected.id = envelope.id;
        EXPECT_EQ(envelope, c.expected);
        // And it survives the trip through the inbox's file form.
        EXPECT_EQ(CommandEnvelope::decode(json::parse(json::encode(envelope.encode()))), envelope);
    }
}

TEST(RemoteCommandPolicyTest, AddAppsAloneLeavesTheBlocklistAbsent) {
    RemoteCommand command;
    command.action = RemoteAction::addBlocked;
    command.addApps = std::vector<BlockedApp>{BlockedApp{Uuid::random(), "Game", std::nullopt, std::nullopt}};
    const CommandEnvelope envelope = RemoteCommandPolicy::envelope(command, std::nullopt);
    // A missing addSites must not become an empty list: the field stays unset and its key is left
    // out of the encoded form, while the apps still pass through.
    EXPECT_FALSE(envelope.blocklist);
    EXPECT_EQ(envelope.appBlocklist, command.addApps);
    EXPECT_FALSE(envelope.encode().contains("blocklist"));
}

TEST(RemoteCommandPolicyTest, EachEnvelopeGetsItsOwnId) {
    RemoteCommand command;
    command.action = RemoteAction::endBreak;
    EXPECT_NE(RemoteCommandPolicy::envelope(command, std::nullopt).id,
              RemoteCommandPolicy::envelope(command, std::nullopt).id);
}

}  // namespace
}  // namespace vantry
