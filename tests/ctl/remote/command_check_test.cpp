#include "ctl/remote/command_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ctl/remote/remote_messages.hpp"
#include "ctl/remote/remote_topics.hpp"
#include "ctl/remote/signed_message.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

const Moment now = *parseISO8601("2026-05-06T10:00:00Z");

RemoteCommand command(RemoteAction action, Moment createdAt = now) {
    RemoteCommand made;
    made.id = "C0FFEE-1";
    made.action = action;
    made.createdAt = createdAt;
    made.addSites = std::vector<std::string>{"x.example"};
    return made;
}

struct Group {
    GroupKey key = GroupKey::generate();
    DeviceKey laptop = DeviceKey::generate();
    testing::TempRoot root;
    ReplayWindow taken{root.path() / "seen.json"};
    const std::string topic = RemoteTopics::groupCommands("home");

    CommandCheck check(const std::string& message, const std::string& on) const {
        return CommandCheck::check(message, on, {"laptop", key.publicKey(), laptop, taken}, now);
    }
};

TEST(CommandCheckTest, SignatureAgeReplayAndPassword) {
    Group group;
    group.taken.record("SEEN-1", now, now);
    const GroupKey stranger = GroupKey::generate();
    const DeviceKey desktop = DeviceKey::generate();
    const auto signedBy = [&](const GroupKey& key, const CommandMessage& message,
                              const std::string& topic = RemoteTopics::groupCommands("home")) {
        return SignedMessage::wire(key, topic, message.body());
    };
    const auto withPassword = [&](RemoteAction action, const DeviceKey::PublicKey& to) {
        CommandMessage message{command(action), {}};
        message.sealedPasswords["laptop"] = DeviceKey::seal(to, "correct horse");
        return message;
    };
    struct Case {
        std::string name;
        std::string message;
        std::string topic;
        std::string refusal;  // empty: accepted
        bool answered;        // a refusal the sender hears of
        std::optional<std::string> password;
    };
    const std::string group_ = RemoteTopics::groupCommands("home");
    const std::string mine = RemoteTopics::deviceCommands("home", "laptop");
    std::string altered = signedBy(group.key, {command(RemoteAction::addBlocked), {}});
    altered.replace(altered.find("x.example"), 9, "y.example");
    CommandMessage replayed{command(RemoteAction::addBlocked), {}};
    replayed.command.id = "SEEN-1";
    const std::string spaced = SignedMessage::wire(
        group.key, group_,
        json::encode(json::parse(CommandMessage{command(RemoteAction::endBreak), {}}.body())));
    json::Json unknown = json::parse(CommandMessage{command(RemoteAction::endBreak), {}}.body());
    unknown["command"]["unlock"] = true;
    const std::string unknownField = SignedMessage::wire(group.key, group_, canonicalText(unknown));
    const Case cases[] = {
        {"good", signedBy(group.key, {command(RemoteAction::addBlocked), {}}), group_, "", false,
         std::nullopt},
        {"good, to this device alone", signedBy(group.key, {command(RemoteAction::resume), {}}, mine), mine,
         "", false, std::nullopt},
        {"wrong key", signedBy(stranger, {command(RemoteAction::addBlocked), {}}), group_,
         "not signed with the group's key", false, std::nullopt},
        {"altered field", altered, group_, "not signed with the group's key", false, std::nullopt},
        {"moved to another device's topic",
         signedBy(group.key, {command(RemoteAction::resume), {}},
                  RemoteTopics::deviceCommands("home", "desk")),
         mine, "not signed with the group's key", false, std::nullopt},
        {"unsigned", CommandMessage{command(RemoteAction::endBreak), {}}.body(), group_,
         "not signed with the group's key", false, std::nullopt},
        {"not JSON", "pause 480", group_, "not signed with the group's key", false, std::nullopt},
        {"signed text not in canonical form", spaced, group_,
         "signed but not a command (not in canonical form)", false, std::nullopt},
        {"signed, with a field no record has", unknownField, group_,
         "signed but not a command (not in canonical form)", false, std::nullopt},
        {"replayed id", signedBy(group.key, replayed), group_, "already taken", false, std::nullopt},
        {"stale", signedBy(group.key, {command(RemoteAction::addBlocked, adding(now, -600.5)), {}}), group_,
         "stale: created 2026-05-06 09:49:59 +0000", true, std::nullopt},
        {"future-dated", signedBy(group.key, {command(RemoteAction::addBlocked, adding(now, 601)), {}}),
         group_, "stale: created 2026-05-06 10:10:01 +0000", true, std::nullopt},
        {"ten minutes old is fresh",
         signedBy(group.key, {command(RemoteAction::endBreak, adding(now, -600)), {}}), group_, "", false,
         std::nullopt},
        {"pause, password sealed to this device",
         signedBy(group.key, withPassword(RemoteAction::pause, group.laptop.publicKey())), group_, "", false,
         "correct horse"},
        {"update, password sealed to this device",
         signedBy(group.key, withPassword(RemoteAction::update, group.laptop.publicKey())), group_, "", false,
         "correct horse"},
        {"pause without a password", signedBy(group.key, {command(RemoteAction::pause), {}}), group_,
         "no password sealed to this device", true, std::nullopt},
        {"pause, password sealed to another device",
         signedBy(group.key, withPassword(RemoteAction::pause, desktop.publicKey())), group_,
         "the password sealed to this device does not open with its key", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandCheck outcome = group.check(c.message, c.topic);
        EXPECT_EQ(outcome.refusal, c.refusal);
        EXPECT_EQ(outcome.accepted(), c.refusal.empty());
        EXPECT_EQ(!outcome.answer.empty(), c.answered);
        EXPECT_EQ(outcome.password, c.password);
    }
}

TEST(CommandCheckTest, TakenIdsOutliveTheProcessAndAgeOut) {
    testing::TempRoot root;
    const auto file = root.path() / "state" / "seen.json";
    {
        ReplayWindow taken(file);
        taken.record("A", now, now);
        taken.record("B", adding(now, 300), now);
    }
    ReplayWindow reread(file);
    EXPECT_TRUE(reread.seen("A"));
    EXPECT_TRUE(reread.seen("B"));
    EXPECT_FALSE(reread.seen("C"));
    EXPECT_EQ(testing::modeOf(file), 0600u);
    // Ten minutes and a second later A could only be stale; B, dated ahead, is still kept.
    reread.record("C", adding(now, 601), adding(now, 601));
    EXPECT_FALSE(reread.seen("A"));
    EXPECT_TRUE(reread.seen("B"));
    EXPECT_TRUE(ReplayWindow(file).seen("C"));

    root.write("state/damaged.json", "{\"ids\": [");
    ::chmod((root.path() / "state/damaged.json").c_str(), 0600);
    EXPECT_THROW(ReplayWindow(root.path() / "state/damaged.json"), std::runtime_error);
}

TEST(CommandCheckTest, SealedPasswordOpensOnlyWithItsDevicesKey) {
    const DeviceKey laptop = DeviceKey::generate();
    const DeviceKey desktop = DeviceKey::generate();
    const std::string passwords[] = {"correct horse", "", std::string(300, 'p'), "\xc3\xa9t\xc3\xa9"};
    for (const std::string& password : passwords) {
        std::vector<uint8_t> sealed = DeviceKey::seal(laptop.publicKey(), password);
        EXPECT_EQ(laptop.open(sealed), password);
        EXPECT_EQ(desktop.open(sealed), std::nullopt);
        sealed.back() ^= 1;
        EXPECT_EQ(laptop.open(sealed), std::nullopt);
    }
    EXPECT_EQ(laptop.open(std::vector<uint8_t>(10, 0)), std::nullopt);
    // Two seals of one text differ: nothing on the broker shows that two passwords are equal.
    EXPECT_NE(DeviceKey::seal(laptop.publicKey(), "same"), DeviceKey::seal(laptop.publicKey(), "same"));
}

TEST(CommandCheckTest, KeyFilesAreReadOnlyWhenPrivate) {
    testing::TempRoot root;
    const auto groupFile = root.path() / "config" / "group.key";
    const auto deviceFile = root.path() / "config" / "device.key";
    const GroupKey group = GroupKey::generate();
    const DeviceKey device = DeviceKey::generate();
    group.save(groupFile);
    device.save(deviceFile);
    EXPECT_EQ(testing::modeOf(groupFile), 0600u);
    EXPECT_EQ(testing::modeOf(groupFile.parent_path()), 0700u);
    EXPECT_EQ(GroupKey::load(groupFile).publicKey(), group.publicKey());
    EXPECT_EQ(DeviceKey::load(deviceFile).publicKey(), device.publicKey());

    struct Case {
        mode_t mode;
        bool loads;
    };
    for (const Case& c :
         {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false}, Case{0620, false}}) {
        SCOPED_TRACE(c.mode);
        ::chmod(groupFile.c_str(), c.mode);
        if (c.loads) {
            EXPECT_NO_THROW(GroupKey::load(groupFile));
        } else {
            try {
                GroupKey::load(groupFile);
                ADD_FAILURE() << "loaded";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("chmod 600 " + groupFile.string()),
                          std::string::npos)
                    << error.what();
            }
        }
    }
    ::chmod(groupFile.c_str(), 0600);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(groupFile.c_str(), 4242, 4242), 0);
        EXPECT_THROW(GroupKey::load(groupFile), std::runtime_error);
        ASSERT_EQ(::chown(groupFile.c_str(), 0, 0), 0);
    }
    root.write("config/other.key", "{\"signingKey\": \"AAAA\"}");
    ::chmod((root.path() / "config/other.key").c_str(), 0600);
    EXPECT_THROW(GroupKey::load(root.path() / "config/other.key"), std::runtime_error);
    EXPECT_THROW(DeviceKey::load(groupFile), std::runtime_error);
}

}  // namespace
}  // namespace vantry::ctl
