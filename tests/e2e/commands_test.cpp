// The command channel of the real daemon, driven as the companion app drives it:
// the test plays the console user, reads the setup token, drops command files
// into the inbox and reads the answers from the outbox.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/daemon_state.hpp"
#include "e2e/sandbox.hpp"
#include "support/temp_root.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

// Setup stores it, the later pauses present it, and the first test ends by searching the daemon's
// output for it, so it has to be text the daemon would not print for any other reason.
constexpr const char* password = "correct horse battery";

// Plays the client's side of the channel. envelope() numbers a command, send() carries it through
// inbox and outbox, and stateWritten() with stateAfter() follow the state file, which is rewritten
// separately from the answer. Take stateWritten() before sending: a time taken after the answer
// could already be that of the rewrite being waited for.
class CommandsTest : public SandboxTest {
  protected:
    // Ids run E2E-1, E2E-2 and so on within one test. send() derives the answer's file name from
    // the id and leaves old answers in place, so a reused id would find the earlier answer at
    // once.
    CommandEnvelope envelope(CommandAction action) {
        CommandEnvelope result;
        result.id = "E2E-" + std::to_string(++_sent);
        result.action = action;
        return result;
    }

    // Drops the command as the console user would (a file of theirs appearing in
    // the inbox whole) and waits for the answer.
    CommandResponse send(const CommandEnvelope& command) {
        const std::filesystem::path staged = sandbox->root() / "tmp" / ("staged-" + command.id);
        sandbox->write("/tmp/staged-" + command.id, json::encode(command.encode()));
        // The owner is set before the rename, because the daemon may pick the file up as soon as
        // it has its inbox name. Staging under the same sandbox root lets the rename move the file
        // in one step, with its owner.
        EXPECT_EQ(::chown(staged.c_str(), consoleUserId, consoleUserId), 0);
        const std::filesystem::path answer = sandbox->paths().outboxDir() / ("resp-" + command.id + ".json");
        std::filesystem::rename(staged, sandbox->paths().inboxDir() / ("cmd-" + command.id + ".json"));
        // Command E2E-1 goes in as cmd-E2E-1.json and is answered in resp-E2E-1.json. On time-out
        // the failure is recorded without stopping the test, since the fatal gtest assertions
        // cannot be used in a function that returns a value; the caller gets an empty response.
        if (!sandbox->waitFor([&] { return std::filesystem::exists(answer); }, 30)) {
            ADD_FAILURE() << "no answer to " << command.id << "\n" << sandbox->daemonOutput();
            return {};
        }
        return CommandResponse::decode(json::parseFile(answer));
    }

    std::string hosts() const { return sandbox->read("/etc/hosts"); }
    bool hostsBlock(const std::string& domain) const {
        return hosts().find("0.0.0.0 " + domain + "\n") != std::string::npos;
    }

    // Nothing when the file's time cannot be read, for instance before the first state is written;
    // stateAfter() then accepts whichever state appears first.
    std::optional<std::filesystem::file_time_type> stateWritten() const {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(sandbox->paths().stateFile(), error);
        if (error) return std::nullopt;
        return written;
    }

    // Waits for state.json to be rewritten after `before` and to satisfy `condition`;
    // the record then, or nothing on time-out.
    std::optional<DaemonState> stateAfter(
        std::optional<std::filesystem::file_time_type> before,
        const std::function<bool(const DaemonState&)>& condition = [](const DaemonState&) {
            return true;
        }) const {
        std::optional<DaemonState> state;
        const bool seen = sandbox->waitFor(
            [&] {
                const auto written = stateWritten();
                // An equal time counts as the old file, so only a strictly later write is
                // accepted.
                if (!written || (before && *written <= *before)) return false;
                try {
                    state = DaemonState::load(sandbox->paths().stateFile());
                } catch (const std::exception&) {
                    // A state that does not load counts as not there yet and is tried again at the
                    // next poll.
                    return false;
                }
                return condition(*state);
            },
            45);
        // `state` may still hold a record the condition turned down, so the result of the wait
        // decides, not whether `state` is filled.
        if (!seen) return std::nullopt;
        return state;
    }

  private:
    int _sent = 0;
};

TEST_F(CommandsTest, SetUpThroughTheInboxThenPauseResumeAddPostponeAndEnd) {
    const VantryPaths& paths = sandbox->paths();
    sandbox->setConsoleOwner(consoleUserId);
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("] setup token issued to console user 4242\n", 30))
        << sandbox->daemonOutput();
    const std::string token = sandbox->read(VantryPaths::system().setupTokenFile());
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(testing::modeOf(paths.setupTokenFile()), 0400u);

    // One short break, six hours ahead in the zone the daemon shares with this test,
    // so that the whole test runs in focus time.
    const Calendar calendar = Calendar::current();
    const Moment breakStart =
        std::chrono::floor<std::chrono::minutes>(wallClockNow() + std::chrono::hours(6));
    const auto parts = calendar.components(breakStart);
    char start[6];
    char end[6];
    std::snprintf(start, sizeof start, "%02d:%02d", parts.hour, parts.minute);
    const auto endParts = calendar.components(breakStart + std::chrono::minutes(15));
    std::snprintf(end, sizeof end, "%02d:%02d", endParts.hour, endParts.minute);

    CommandEnvelope setup = envelope(CommandAction::setup);
    setup.setupToken = token;
    setup.newPassword = password;
    setup.blocklist = std::vector<std::string>{"Focus.example"};
    BreakWindow window;
    window.name = "Stretch";
    window.start = start;
    window.end = end;
    setup.breaks = std::vector<BreakWindow>{window};
    CommandResponse response = send(setup);
    ASSERT_TRUE(response.ok) << response.error.value_or("") << "\n" << sandbox->daemonOutput();
    EXPECT_TRUE(hostsBlock("focus.example")) << hosts();
    EXPECT_FALSE(std::filesystem::exists(paths.setupTokenFile()));

    // A wrong password changes nothing.
    CommandEnvelope pause = envelope(CommandAction::pause);
    pause.password = "not the password";
    pause.pauseMinutes = 5;
    response = send(pause);
    EXPECT_EQ(response.error, "Incorrect password.");
    EXPECT_TRUE(hostsBlock("focus.example"));

    pause = envelope(CommandAction::pause);
    pause.password = password;
    pause.pauseMinutes = 5;
    auto before = stateWritten();
    response = send(pause);
    EXPECT_EQ(response.info, "Blocking paused for 5 minutes.") << response.error.value_or("");
    EXPECT_FALSE(hostsBlock("focus.example")) << hosts();
    EXPECT_TRUE(std::filesystem::exists(paths.pauseFile()));
    // The pause makes the heartbeat due; the state shows the setup too (a paused
    // daemon reports the schedule's phase).
    std::optional<DaemonState> state = stateAfter(before);
    ASSERT_TRUE(state.has_value()) << sandbox->daemonOutput();
    EXPECT_TRUE(state->configured);
    EXPECT_EQ(state->phase, "focus");
    EXPECT_EQ(state->phaseEndsAt, breakStart);

    before = stateWritten();
    response = send(envelope(CommandAction::resume));
    EXPECT_EQ(response.info, "Blocking resumed.");
    EXPECT_TRUE(hostsBlock("focus.example")) << hosts();
    EXPECT_FALSE(std::filesystem::exists(paths.pauseFile()));
    EXPECT_TRUE(stateAfter(before).has_value());

    CommandEnvelope add = envelope(CommandAction::addBlocked);
    add.blocklist = std::vector<std::string>{"https://added.example/page", "focus.example"};
    before = stateWritten();
    response = send(add);
    EXPECT_EQ(response.info, "Added 1 site and 0 apps.");
    EXPECT_TRUE(hostsBlock("added.example")) << hosts();
    EXPECT_TRUE(hostsBlock("focus.example"));
    EXPECT_TRUE(stateAfter(before).has_value());

    CommandEnvelope postpone = envelope(CommandAction::postponeBreak);
    postpone.postponeMinutes = 30;
    before = stateWritten();
    response = send(postpone);
    EXPECT_EQ(response.info, "Postponed by 30 minutes.");
    state = stateAfter(before, [&](const DaemonState& s) { return s.phaseEndsAt != breakStart; });
    ASSERT_TRUE(state.has_value()) << sandbox->daemonOutput();
    EXPECT_EQ(state->phaseEndsAt, breakStart + std::chrono::minutes(30));
    EXPECT_TRUE(hostsBlock("focus.example"));

    // endBreak in focus while paused ends the pause and blocks at once.
    pause = envelope(CommandAction::pause);
    pause.password = password;
    pause.pauseMinutes = 60;
    response = send(pause);
    ASSERT_TRUE(response.ok) << response.error.value_or("");
    EXPECT_FALSE(hostsBlock("added.example"));
    before = stateWritten();
    response = send(envelope(CommandAction::endBreak));
    EXPECT_EQ(response.info, "Blocking started.");
    EXPECT_TRUE(hostsBlock("added.example")) << hosts();
    EXPECT_TRUE(hostsBlock("focus.example"));
    EXPECT_TRUE(stateAfter(before).has_value());
    EXPECT_TRUE(sandbox->waitForOutput("] pause cleared by the user \u2014 blocking started\n", 10));

    // Nothing is left behind in the inbox; every command was answered.
    EXPECT_TRUE(std::filesystem::is_empty(paths.inboxDir()));
    const std::string output = sandbox->daemonOutput();
    EXPECT_EQ(output.find(password), std::string::npos);
    EXPECT_EQ(output.find(token), std::string::npos);
}

// Sends by hand instead of through send(), which always gives the file to the console user.
TEST_F(CommandsTest, AnotherUsersCommandIsRefusedWhileSomeoneIsLoggedIn) {
    sandbox->setConsoleOwner(consoleUserId);
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("] setup token issued to console user 4242\n", 30))
        << sandbox->daemonOutput();

    const VantryPaths& paths = sandbox->paths();
    CommandEnvelope ping = envelope(CommandAction::ping);
    sandbox->write("/tmp/other", json::encode(ping.encode()));
    const std::filesystem::path staged = sandbox->root() / "tmp/other";
    ASSERT_EQ(::chown(staged.c_str(), consoleUserId + 1, consoleUserId + 1), 0);
    // The envelope inside carries the id E2E-1 while the file is named "other"; the refusal is
    // expected under the name taken from the file.
    std::filesystem::rename(staged, paths.inboxDir() / "cmd-other.json");
    const std::filesystem::path answer = paths.outboxDir() / "resp-other.json";
    ASSERT_TRUE(sandbox->waitFor([&] { return std::filesystem::exists(answer); }, 30))
        << sandbox->daemonOutput();
    const CommandResponse response = CommandResponse::decode(json::parseFile(answer));
    EXPECT_EQ(response.id, "other");
    EXPECT_EQ(response.error, "Commands are only accepted from the logged-in user.");

    // The refusal leaves the channel working for the console user, and no setup has been done in
    // this test, so the ping reports that.
    EXPECT_EQ(send(envelope(CommandAction::ping)).info, "unconfigured");
}

}  // namespace
}  // namespace vantry::e2e
