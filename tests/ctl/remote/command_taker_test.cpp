#include "ctl/remote/command_taker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/app/remote_command_policy.hpp"
#include "ctl/remote/remote_topics.hpp"
#include "ctl/remote/signed_message.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

const Moment now = *parseISO8601("2026-05-06T10:00:00Z");

struct Device {
    GroupKey groupKey = GroupKey::generate();
    DeviceKey deviceKey = DeviceKey::generate();
    testing::TempRoot root;
    ReplayWindow taken{root.path() / "taken.json"};
    std::vector<CommandEnvelope> carried;
    std::function<CommandResponse(const CommandEnvelope&)> daemon = [](const CommandEnvelope& envelope) {
        return CommandResponse{envelope.id, true, std::nullopt, "Blocking paused for 5 minutes."};
    };
    std::vector<std::string> log;
    CommandTaker taker{"home",
                       "laptop",
                       groupKey.publicKey(),
                       deviceKey,
                       taken,
                       [this](const CommandEnvelope& envelope) {
                           carried.push_back(envelope);
                           return daemon(envelope);
                       },
                       [this](const std::string& line) { log.push_back(line); }};

    std::string signedCommand(const RemoteCommand& command, bool withPassword) const {
        CommandMessage message{command, {}};
        if (withPassword)
            message.sealedPasswords["laptop"] = DeviceKey::seal(deviceKey.publicKey(), "correct horse");
        const std::string topic = RemoteTopics::groupCommands("home");
        return SignedMessage::wire(groupKey, topic, message.body());
    }
};

RemoteCommand command(RemoteAction action, std::string id) {
    RemoteCommand made;
    made.id = std::move(id);
    made.action = action;
    made.createdAt = adding(now, -30);
    made.pauseMinutes = 5;
    made.addSites = std::vector<std::string>{"x.example"};
    made.blocklist = std::vector<std::string>{"y.example"};
    return made;
}

// Each action reaches the daemon as the envelope the policy makes of it, the password opened
// on this device for the two that loosen the block and left out of the others, and the
// daemon's answer goes back under the command's id.
TEST(CommandTakerTest, EachActionBecomesItsEnvelope) {
    Device device;
    for (const RemoteAction action : allRemoteActions) {
        SCOPED_TRACE(rawValue(action));
        const RemoteCommand sent = command(action, "ID-" + std::string(rawValue(action)));
        const bool loosens = RemoteCommandPolicy::requiresPassword(action);
        const std::optional<ResultMessage> result =
            device.taker.take(RemoteTopics::groupCommands("home"), device.signedCommand(sent, loosens), now);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->device, "laptop");
        EXPECT_EQ(result->result,
                  (RemoteCommandResult{1, sent.id, true, "Blocking paused for 5 minutes.", now}));
        ASSERT_FALSE(device.carried.empty());
        CommandEnvelope expected = RemoteCommandPolicy::envelope(
            sent, loosens ? std::optional<std::string>("correct horse") : std::nullopt);
        expected.id = device.carried.back().id;
        EXPECT_EQ(device.carried.back(), expected);
        EXPECT_TRUE(device.taken.seen(sent.id));
    }
    EXPECT_EQ(device.carried.size(), allRemoteActions.size());
}

TEST(CommandTakerTest, AnswersRefusalsAndFailuresAndNeverCarriesOutTwice) {
    Device device;
    const std::string topic = RemoteTopics::groupCommands("home");
    const std::string addBlocked = device.signedCommand(command(RemoteAction::addBlocked, "A"), false);
    ASSERT_TRUE(device.taker.take(topic, addBlocked, now));
    // Delivered again (the broker, a replay): neither carried out nor answered.
    EXPECT_FALSE(device.taker.take(topic, addBlocked, now));
    EXPECT_EQ(device.carried.size(), 1u);
    EXPECT_EQ(device.log.back(), "remote: dropping a message on " + topic + " (already taken) — command A");

    // The daemon's refusal and a daemon that does not answer both go back to the sender.
    device.daemon = [](const CommandEnvelope& envelope) {
        return CommandResponse{envelope.id, false, "Incorrect password.", std::nullopt};
    };
    std::optional<ResultMessage> refused =
        device.taker.take(topic, device.signedCommand(command(RemoteAction::pause, "P"), true), now);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->result.ok);
    EXPECT_EQ(refused->result.message, "Incorrect password.");
    device.daemon = [](const CommandEnvelope&) -> CommandResponse {
        throw std::runtime_error("vantryd did not answer");
    };
    refused = device.taker.take(topic, device.signedCommand(command(RemoteAction::resume, "R"), false), now);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, (RemoteCommandResult{1, "R", false, "vantryd did not answer", now}));

    // A pause without a password for this device is answered without reaching the daemon.
    const size_t before = device.carried.size();
    refused = device.taker.take(topic, device.signedCommand(command(RemoteAction::pause, "Q"), false), now);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result.message, "The command carries no password for this device.");
    EXPECT_EQ(device.carried.size(), before);
    // Nor does a stranger's message reach it, and nothing is answered.
    EXPECT_FALSE(device.taker.take(topic, R"({"id":"X","action":"pause"})", now));
    EXPECT_EQ(device.carried.size(), before);
    // A stream of them is one line a minute, with a count.
    const size_t lines = device.log.size();
    EXPECT_FALSE(device.taker.take(topic, "junk", adding(now, 10)));
    EXPECT_EQ(device.log.size(), lines);
    EXPECT_FALSE(device.taker.take(topic, "junk", adding(now, 61)));
    ASSERT_EQ(device.log.size(), lines + 1);
    EXPECT_EQ(device.log.back(), "remote: dropping a message on " + topic +
                                     " (not signed with the group's key) — 1 more since the last such line");
}

}  // namespace
}  // namespace vantry::ctl
