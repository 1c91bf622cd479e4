// vantryctl's command line over a temporary root with no daemon: exit statuses
// and messages that need no answer.

#include "ctl/vantryctl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "core/command_files.hpp"
#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "ctl/daemon_presence.hpp"
#include "support/fake_command_daemon.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;

struct VantryctlTest : ::testing::Test {
    testing::TempRoot root;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    bool asRoot = false;

    int run(const std::vector<std::string>& arguments) {
        out.str("");
        err.str("");
        Context context{root.paths(),           in,    out,   err, [] { return Moment{}; },
                        Calendar::named("UTC"), false, asRoot};
        return runVantryctl(arguments, context);
    }
};

TEST_F(VantryctlTest, UsageHelpAndCompletion) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string inOutput;  // in standard output on success, in standard error otherwise
    };
    const std::vector<Case> cases = {
        {{"pause", "--help"}, 0, "usage: vantryctl pause [--password-stdin] MINUTES\n"},
        {{"report", "-h"}, 0, "usage: vantryctl report [options] today|week|month\n"},
        // report and templates never wait for the daemon.
        {{"report", "today", "--timeout", "3"}, 2, "vantryctl report: unknown option --timeout\nusage:"},
        {{"status", "--timeout", "0"}, 2, "--timeout must be a whole number above 0"},
        {{"add", "--app"}, 2, "--app needs a value"},
        {{"notifications", "--help"}, 0, "usage: vantryctl notifications on|off\n"},
        {{"notifications", "quiet"}, 2, "notifications are on or off, not \"quiet\""},
        {{"browser-dns", "--help"}, 0, "usage: vantryctl browser-dns [--password-stdin] on|off\n"},
        {{"browser-dns", "maybe"}, 2, "browser-dns is on or off, not \"maybe\""},
        {{"use", "--help"}, 0, "usage: vantryctl use [--end] SITE|APP [MINUTES]\n"},
        {{"use", "reddit.com", "0"}, 2, "MINUTES must be a whole number above 0, not \"0\""},
        {{"use", "--end", "reddit.com", "5"}, 2, "--end takes no MINUTES"},
        {{"allowance", "reddit.com"}, 2, "usage: vantryctl allowance"},
        {{"allowance", "192.0.2.1", "20"}, 2, "\"192.0.2.1\" is not a host name"},
        {{"allowance", "reddit.com", "ten"}, 2, "MINUTES must be a whole number above 0, not \"ten\""},
        {{"--completion", "bash"}, 0, "complete -F _vantryctl vantryctl\n"},
        {{"--completion", "tcsh"}, 2, "--completion takes one shell: bash"},
        // A usage error is a line, the usage line and where the help is; never the whole help.
        {{"pause"},
         2,
         "vantryctl pause: missing arguments\nusage: vantryctl pause [--password-stdin] MINUTES\n"
         "see 'vantryctl pause --help'\n"},
        {{"help", "status"}, 0, "usage: vantryctl status\n"},
        {{"help", "update"}, 0, "usage: vantryctl update [options]\n"},
        {{"help", "stauts"},
         2,
         "unknown subcommand \"stauts\" \u2014 did you mean \"status\"?\nsee 'vantryctl --help'"},
        {{"stauts"}, 2, "did you mean \"status\"?"},
        {{"templ"}, 2, "did you mean \"templates\"?"},
        {{"-V"}, 0, "vantryctl 1.5.1\n"},
        {{"setup", "--no-www"}, 2, "nothing to block yet: give --site, --app or --template"},
        {{"setup", "--break", "12:00-12:00", "--site", "a.example"},
         2,
         "--break 12:00-12:00 starts and ends at the same time, a break all day long: give --all-day"},
        {{"update", "--break", "09:00-09:00"}, 2, "give --all-day if that is what you mean"},
        {{"delete-stats"}, 2, "this deletes the whole history: confirm with --yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments), c.exitStatus);
        const std::string output = c.exitStatus == 0 ? out.str() : err.str();
        EXPECT_NE(output.find(c.inOutput), std::string::npos) << output;
    }
}

TEST_F(VantryctlTest, NearMissesAreNotGuessedWildly) {
    EXPECT_EQ(run({"frobnicate"}), 2);
    EXPECT_EQ(err.str(), "vantryctl: unknown subcommand \"frobnicate\"\nsee 'vantryctl --help'\n");
}

// With --json, scripts read errors as JSON too.
TEST_F(VantryctlTest, ErrorsAreJSONWithJSON) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string error;
    };
    fs::create_directories(root.paths().inboxDir());
    for (const Case& c : std::vector<Case>{
             {{"pause", "--json"}, 2, "missing arguments"},
             {{"status", "--json", "--bogus"}, 2, "unknown option --bogus"},
             {{"report", "year", "--json"}, 2, "the range is today, week or month, not \"year\""}}) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments), c.exitStatus);
        EXPECT_EQ(json::parse(out.str()), (json::Json{{"error", c.error}, {"exit", c.exitStatus}}));
        EXPECT_EQ(err.str(), "");
    }
}

// Whether a daemon is there is known before any wait: a state file whose writer has gone, or
// that is long stale, means none is running; without a state file nothing is known.
TEST(DaemonPresenceTest, FromTheStateFileAndItsWriter) {
    const Moment now = momentFromSeconds(1'800'000'000);
    DaemonState state;
    state.updatedAt = adding(now, -30);
    DaemonState stale = state;
    stale.updatedAt = adding(now, -double(staleStateSeconds + 1));
    struct Case {
        std::string label;
        std::optional<DaemonState> state;
        std::optional<bool> writerRuns;
        DaemonPresence expected;
    };
    for (const Case& c : std::vector<Case>{
             {"no state file", std::nullopt, std::nullopt, DaemonPresence::running},
             {"fresh, writer unknown", state, std::nullopt, DaemonPresence::running},
             {"fresh, writer gone", state, false, DaemonPresence::stopped},
             {"stale, writer unknown", stale, std::nullopt, DaemonPresence::stopped},
             {"stale, writer runs (a slow daemon)", stale, true, DaemonPresence::running},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(daemonPresence(c.state, c.writerRuns, now), c.expected);
    }
}

// A stopped daemon is said to be so at once, and root is told to run vantryctl as the user.
TEST_F(VantryctlTest, AStoppedDaemonOrRootIsToldAtOnce) {
    fs::create_directories(root.paths().inboxDir());
    DaemonState state;
    state.phase = "focus";
    state.daemonVersion = "1.5.1";
    state.updatedAt = adding(Moment{}, -600);
    root.write(root.paths().stateFile(), json::encode(state.encode()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"resume"}), 3);
    EXPECT_EQ(err.str(),
              "vantryctl: vantryd is not running \u2014 start it with: sudo systemctl start vantryd\n");
    EXPECT_EQ(run({"status"}), 3);
    EXPECT_NE(out.str().find("vantryd:    vantryd is not running"), std::string::npos) << out.str();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // not the 15 s wait
    EXPECT_TRUE(fs::is_empty(root.paths().inboxDir()));

    asRoot = true;
    EXPECT_EQ(run({"verify"}), 1);
    EXPECT_EQ(err.str(),
              "vantryctl: run vantryctl as yourself, the user at the screen; the daemon takes no "
              "commands from root\n");
}

// Another user than the one at the console is told so, and what the state file says, rather than
// that nothing is set up.
TEST_F(VantryctlTest, StatusTellsAnotherUserTheTruth) {
    fs::create_directories(root.paths().inboxDir());
    fs::create_directories(root.paths().outboxDir());
    DaemonState state;
    state.configured = true;
    state.phase = "focus";
    state.daemonVersion = "1.5.1";
    state.dnsCapture = "on";
    root.write(root.paths().stateFile(), json::encode(state.encode()));
    testing::FakeCommandDaemon daemon(root.paths(), [](const CommandEnvelope& envelope, size_t) {
        return CommandResponse::failure(envelope.id, std::string(CommandFiles::notTheConsoleUser));
    });
    EXPECT_EQ(run({"status"}), 0);
    const std::string shown = out.str();
    EXPECT_NE(
        shown.find("vantryd:    running (version 1.5.1) \u2014 it takes commands only from the user at the "
                   "console, not from you\n"),
        std::string::npos)
        << shown;
    EXPECT_NE(shown.find("configured: yes\n"), std::string::npos) << shown;
    // Whatever the machine's resolver routes: with the capture on, no sub-domain is left out.
    EXPECT_NE(shown.find("dns:        every sub-domain of a blocked site"), std::string::npos) << shown;
}

// The status lines from what the daemon's last pass put in force (state.json): how far the block
// reaches with what falls short, the capture with its cause, and, for a user not at the console,
// who is.
TEST_F(VantryctlTest, StatusLinesFollowWhatThePassPutInForce) {
    using Reach = NameBlocking::Reach;
    fs::create_directories(root.paths().inboxDir());
    fs::create_directories(root.paths().outboxDir());
    const std::string noUpstream = "the DNS forwarder knows no DNS server beyond this machine";
    const std::string refused = "this machine cannot capture DNS (Operation not supported)";
    const std::string stopped = "systemd-resolved is not running (sudo systemctl start systemd-resolved)";
    struct Case {
        const char* label;
        std::string capture;
        NameBlocking blocking;
        bool otherUser;
        std::vector<std::string> lines;
        bool configured = true;
    };
    const std::vector<Case> cases = {
        {"captured",
         "on",
         {Reach::everyLookup},
         false,
         {"dns:        every sub-domain of a blocked site, for every program (DNS capture)\n",
          "capture:    on \u2014 every lookup on this machine passes the forwarder\n",
          "vantryd:    running (version 1.5.1)\n"}},
        {"no upstream, routed",
         "off",
         {Reach::routed, 3, 3, noUpstream},
         false,
         {"dns:        every sub-domain of a blocked site, for the programs that ask the system's resolver "
          "(DNS routing) \u2014 no DNS capture: " +
              noUpstream + "\n",
          "capture:    off \u2014 " + noUpstream + "\n"}},
        {"capture unavailable, routing stopped",
         "unavailable",
         {Reach::listedNames, 3, 0, refused, stopped},
         false,
         {"dns:        only the listed names, not their other sub-domains (hosts file) \u2014 no DNS "
          "routing: " +
              stopped + "; no DNS capture: " + refused + "\n",
          "capture:    unavailable \u2014 " + refused + "\n"}},
        {"nothing blocked",
         "off",
         {},
         false,
         {"dns:        nothing is blocked now\n", "capture:    off (nothing is blocked now)\n"}},
        {"another user",
         "on",
         {Reach::everyLookup},
         true,
         {"vantryd:    running (version 1.5.1) \u2014 it takes commands only from the user at the console "
          "(alice), not from you\n",
          "configured: yes\n",
          "dns:        every sub-domain of a blocked site, for every program (DNS capture)\n"}},
        {"another user, before the setup",
         "off",
         {},
         true,
         {"configured: no \u2014 the user at the console (alice) can set it up\n",
          "dns:        nothing is blocked now\n"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DaemonState state;
        state.configured = c.configured;
        state.phase = "focus";
        state.daemonVersion = "1.5.1";
        state.dnsCapture = c.capture;
        state.nameBlocking = c.blocking;
        state.consoleUser = "alice";
        root.write(root.paths().stateFile(), json::encode(state.encode()));
        const bool otherUser = c.otherUser;
        testing::FakeCommandDaemon daemon(root.paths(), [otherUser](const CommandEnvelope& envelope, size_t) {
            if (otherUser)
                return CommandResponse::failure(envelope.id, std::string(CommandFiles::notTheConsoleUser));
            return CommandResponse::success(envelope.id, "configured");
        });
        EXPECT_EQ(run({"status"}), 0);
        for (const std::string& line : c.lines)
            EXPECT_NE(out.str().find(line), std::string::npos) << line << out.str();
        EXPECT_EQ(run({"status", "--json"}), 0);
        const json::Json shown = json::parse(out.str());
        EXPECT_EQ(NameBlocking::decode(shown.at("nameBlocking")), c.blocking);
        EXPECT_EQ(shown.at("dnsRouting"), c.blocking.line());
    }
}

// Too large for the daemon to read: refused at once rather than waited out.
TEST_F(VantryctlTest, AnAddTooLargeForOneCommandFileFailsWithoutBeingSent) {
    // The inbox has to exist, because is_empty throws for a missing directory.
    fs::create_directories(root.paths().inboxDir());
    // The short timeout bounds the wait should the command be sent after all.
    std::vector<std::string> arguments = {"add", "--timeout", "1"};
    // The names alone come to 51,390 bytes: 17 fixed characters in each of 2500 names, plus 8,890
    // digits. With far fewer names the command might fit, and the refusal would not be reached.
    for (int index = 0; index < 2500; ++index)
        arguments.push_back("site-" + std::to_string(index) + ".example.com");
    // The command line itself is well formed, so the status is 1 and not the 2 of a usage error.
    EXPECT_EQ(run(arguments), 1);
    EXPECT_NE(err.str().find("vantryctl: the command would be a file of "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("add the others with further vantryctl add commands"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root.paths().inboxDir()));
}

}  // namespace
}  // namespace vantry::ctl
