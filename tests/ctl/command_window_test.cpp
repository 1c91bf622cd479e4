// Many commands in flight at once, against a stand-in for the daemon that serves
// its inbox in turns and answers each turn in reverse order.

#include "ctl/command_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "support/fake_command_daemon.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeCommandDaemon;

// Command i names the site "i.example", so the stand-in's side can tell them apart.
CommandEnvelope numbered(size_t index) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::addBlocked;
    envelope.blocklist = std::vector<std::string>{std::to_string(index) + ".example"};
    return envelope;
}

size_t numberOf(const CommandEnvelope& envelope) { return std::stoul(envelope.blocklist->front()); }

// The answer names the command's site, so that an answer handed over with the
// wrong index shows.
std::optional<CommandResponse> success(const CommandEnvelope& envelope, size_t) {
    return CommandResponse::success(envelope.id, envelope.blocklist->front());
}

bool inboxEmpty(const VantryPaths& paths) { return fs::is_empty(paths.inboxDir()); }

struct CommandWindowTest : ::testing::Test {
    testing::TempRoot root;
    const VantryPaths& paths = root.paths();

    // What the window made and what it was given back, by command index.
    std::vector<size_t> made;
    std::multiset<size_t> answered;

    CommandWindow::Make make() {
        return [this](size_t index) {
            made.push_back(index);
            return numbered(index);
        };
    }
    CommandWindow::Answered keep() {
        return [this](size_t index, const CommandResponse& response) {
            answered.insert(index);
            EXPECT_EQ(response.info, numbered(index).blocklist->front());
            return true;
        };
    }
};

TEST_F(CommandWindowTest, EveryCommandGoesOnceWithAtMostTheWidthInFlight) {
    constexpr size_t count = 23;
    constexpr size_t width = 4;
    // The stand-in waits for a full window before its first turn, so a window wider
    // than allowed would be seen.
    FakeCommandDaemon daemon(paths, success, {.firstAt = width});
    const CommandChannel channel(paths, 5s);
    EXPECT_EQ(CommandWindow(channel, width).send(count, make(), keep()), std::nullopt);

    std::multiset<size_t> taken;
    for (const CommandEnvelope& envelope : daemon.received()) taken.insert(numberOf(envelope));
    std::multiset<size_t> all;
    for (size_t index = 0; index < count; ++index) all.insert(index);
    EXPECT_EQ(taken, all);
    EXPECT_EQ(answered, all);
    EXPECT_EQ(made.size(), count);
    EXPECT_EQ(daemon.mostInFlight(), width);
}

// A refusal sends nothing more: what the daemon had not taken is withdrawn, the
// answers of what it had are still handed over, and nothing is left in the inbox.
TEST_F(CommandWindowTest, ARefusalInTheMiddleEndsTheSendingAndWithdrawsWhatWasNotTaken) {
    constexpr size_t width = 4;
    size_t madeAtRefusal = 0;
    // One command a turn, so that others wait in the inbox when the refusal comes.
    FakeCommandDaemon daemon(paths,
                             [](const CommandEnvelope& envelope, size_t number) {
                                 return number == 5 ? CommandResponse::failure(envelope.id, "Refused.")
                                                    : success(envelope, number);
                             },
                             {.most = 1});
    const CommandChannel channel(paths, 5s);
    const auto stopAtRefusal = [&](size_t index, const CommandResponse& response) {
        answered.insert(index);
        if (response.ok) return true;
        madeAtRefusal = made.size();
        return false;
    };
    EXPECT_EQ(CommandWindow(channel, width).send(40, make(), stopAtRefusal), std::nullopt);

    ASSERT_GT(madeAtRefusal, 0u);
    EXPECT_EQ(made.size(), madeAtRefusal);
    EXPECT_LT(made.size(), 40u);
    // Every command made was either taken and answered, or withdrawn untaken.
    const std::vector<CommandEnvelope> received = daemon.received();
    std::multiset<size_t> taken;
    for (const CommandEnvelope& envelope : received) taken.insert(numberOf(envelope));
    EXPECT_EQ(taken, answered);
    EXPECT_GE(received.size(), 6u);
    EXPECT_LT(received.size(), made.size());  // some were withdrawn
    EXPECT_TRUE(inboxEmpty(paths));
}

// A daemon that works through a long turn takes one command after another and
// answers only at its end: it is not taken for one that stopped answering.
TEST_F(CommandWindowTest, CommandsTakenOneAfterAnotherKeepTheWaitGoingPastTheTimeout) {
    FakeCommandDaemon daemon(paths, success, {.firstAt = 4, .handling = 150ms});
    const CommandChannel channel(paths, 400ms);
    EXPECT_EQ(CommandWindow(channel, 4).send(6, make(), keep()), std::nullopt);
    EXPECT_EQ(answered.size(), 6u);
}

TEST_F(CommandWindowTest, ADaemonThatStopsAnsweringIsAStallThatSaysWhatMayStillTakeEffect) {
    struct Case {
        const char* name;
        bool takesNothing;  // the stand-in never takes a command
        CommandWindow::Stall stall;
    };
    for (const Case& c : {Case{"one answer missing", false, {0, 1}}, Case{"nothing taken", true, {3, 0}}}) {
        SCOPED_TRACE(c.name);
        answered.clear();
        made.clear();
        // The third command taken is never answered; the others are.
        FakeCommandDaemon daemon(paths, [](const CommandEnvelope& envelope, size_t number) {
            return number == 2 ? std::nullopt : success(envelope, number);
        });
        daemon.taking(!c.takesNothing);
        const CommandChannel channel(paths, 300ms);
        EXPECT_EQ(CommandWindow(channel, 3).send(8, make(), keep()), std::optional(c.stall));
        // Every other command went through: a missing answer holds one place of the
        // window, not the rest of the run.
        EXPECT_EQ(answered.size(), c.takesNothing ? 0u : 7u);
        EXPECT_EQ(made.size(), c.takesNothing ? 3u : 8u);
        EXPECT_TRUE(inboxEmpty(paths));
    }
}

}  // namespace
}  // namespace vantry::ctl
