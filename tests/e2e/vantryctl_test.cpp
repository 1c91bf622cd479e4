// vantryctl against the real daemon in the sandbox, run as the console user:
// setup from a template, status, blocking, add, pause and resume, a report over
// the statistics, uninstall; and its exit statuses for bad usage and a daemon
// that does not answer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "core/atomic_file.hpp"
#include "core/calendar.hpp"
#include "core/daemon_state.hpp"
#include "core/hosts_file.hpp"
#include "core/json_coding.hpp"
#include "core/schedule_engine.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

// Commands go through the real client as an ordinary user, while effects are read from the hosts
// file, the saved configuration and the daemon's DNS answers, not just from what the client
// prints.
class VantryctlTest : public SandboxTest {
  protected:
    // The argument list is taken by value, so putting the program's path in front leaves the
    // caller's list alone. The input becomes the client's standard input, which is where passwords
    // and lists come from.
    CommandResult ctl(std::vector<std::string> arguments, const std::string& input = "") const {
        arguments.insert(arguments.begin(), "/opt/vantry/vantryctl");
        return sandbox->run(arguments, input, consoleUserId);
    }
    CommandResult lookup(const std::string& name) const {
        return sandbox->runBesideDaemon({"kdig", "@127.0.0.1", "+short", name});
    }
    std::string hosts() const { return sandbox->read("/etc/hosts"); }
    // The console owner is set before the start, so the daemon has a user to issue the setup token
    // to. The awaited text spells out that user's id and must change together with consoleUserId.
    // It returns nothing because ASSERT macros need a void function.
    void startAndWaitForToken() const {
        sandbox->setConsoleOwner(consoleUserId);
        sandbox->startDaemon();
        ASSERT_TRUE(sandbox->waitForOutput("setup token issued to console user 4242", 20))
            << sandbox->daemonOutput();
    }

    // Ends in a newline because passwords are read as lines; two of them joined give the current
    // password and then the new one.
    const std::string password = "correct horse\n";
};

// Days count from 1 for Sunday to 7 for Saturday, and 8 wraps to Sunday. The number must be at
// least 1, as 0 would index before the array.
std::string weekdayName(int weekday) {
    static const char* const names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    return names[(weekday - 1) % 7];
}

TEST_F(VantryctlTest, SetUpDriveReportAndUninstall) {
    startAndWaitForToken();
    const Calendar calendar = Calendar::named("UTC");
    // The workday template's lunch break only three days from now: focus today.
    const std::string otherDay = weekdayName((calendar.weekday(wallClockNow()) + 2) % 7 + 1);
    const CommandResult setup = ctl({"setup", "--template", "workday", "--days", otherDay,
                                     "--no-free-outside", "--site", "blocked.example", "--password-stdin"},
                                    password);
    ASSERT_EQ(setup.exitStatus, 0) << setup.out << setup.err;
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();

    const StoredConfig config = StoredConfig::load(sandbox->paths().configFile());
    ASSERT_FALSE(config.breaks.empty());
    EXPECT_EQ(config.blocklist, std::vector<std::string>{"blocked.example"});
    EXPECT_EQ(config.focusName, std::optional<std::string>("Work"));  // the template's suggestion
    ASSERT_TRUE(ScheduleEngine::phase(wallClockNow(), config.breaks, {}, calendar).isFocus());
    EXPECT_NE(hosts().find("0.0.0.0 blocked.example"), std::string::npos);

    // The first heartbeat after setup is due within 15 ticks; until then status says what it can.
    ASSERT_TRUE(sandbox->waitFor(
        [&] { return ctl({"status"}).out.find("phase:      focus") != std::string::npos; }, 40));
    const CommandResult status = ctl({"status", "--json"});
    ASSERT_EQ(status.exitStatus, 0) << status.err;
    const json::Json state = json::parse(status.out);
    EXPECT_EQ(state["answering"], true);
    EXPECT_EQ(state["configured"], true);
    EXPECT_EQ(state["phase"], "focus");

    for (const char* name : {"blocked.example", "www.blocked.example", "deep.blocked.example"}) {
        const CommandResult answer = lookup(name);
        ASSERT_EQ(answer.exitStatus, 0) << answer.err;
        EXPECT_EQ(answer.out, "0.0.0.0\n") << name;
    }

    const CommandResult add = ctl({"add", "other.example", "BLOCKED.example", "--app", "Game"});
    EXPECT_EQ(add.exitStatus, 0) << add.err;
    EXPECT_EQ(add.out, "Added 1 site and 1 app.\n");
    EXPECT_TRUE(
        sandbox->waitFor([&] { return hosts().find("0.0.0.0 other.example") != std::string::npos; }, 10));

    // A whole part of the configuration replaced from a file, and the password changed on the way.
    sandbox->write("/tmp/update.json",
                   R"({"blocklist": ["blocked.example", "third.example"], "autoAddWWW": false})");
    const CommandResult update =
        ctl({"update", "--file", "/tmp/update.json", "--new-password", "--password-stdin"},
            password + "a new password\n");
    EXPECT_EQ(update.exitStatus, 0) << update.err;
    const StoredConfig updated = StoredConfig::load(sandbox->paths().configFile());
    EXPECT_EQ(updated.blocklist, (std::vector<std::string>{"blocked.example", "third.example"}));
    EXPECT_FALSE(updated.autoAddWWW);
    EXPECT_EQ(ctl({"verify", "--password-stdin"}, "a new password\n").exitStatus, 0);
    EXPECT_EQ(ctl({"update", "--www", "--new-password", "--password-stdin"}, "a new password\n" + password)
                  .exitStatus,
              0);
    // Only the configuration's own parts: a file naming anything else is refused before sending.
    sandbox->write("/tmp/update.json", R"({"blocklist": [], "password": "x"})");
    EXPECT_EQ(ctl({"update", "--file", "/tmp/update.json", "--password-stdin"}, password).exitStatus, 2);

    // Notifications neither loosen nor tighten the block: no password either way.
    const CommandResult quiet = ctl({"notifications", "off"});
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "Notifications turned off.\n");
    EXPECT_FALSE(StoredConfig::load(sandbox->paths().configFile()).notifications);

    const CommandResult wrong = ctl({"pause", "5", "--password-stdin"}, "not the password\n");
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_EQ(wrong.err, "vantryctl: Incorrect password.\n");

    const CommandResult pause = ctl({"pause", "5", "--password-stdin"}, password);
    EXPECT_EQ(pause.exitStatus, 0) << pause.err;
    EXPECT_TRUE(sandbox->waitForOutput("block lifted (paused until", 10)) << sandbox->daemonOutput();
    EXPECT_EQ(hosts().find("blocked.example"), std::string::npos);

    const CommandResult resume = ctl({"resume"});
    EXPECT_EQ(resume.exitStatus, 0) << resume.err;
    EXPECT_TRUE(
        sandbox->waitFor([&] { return hosts().find("0.0.0.0 blocked.example") != std::string::npos; }, 10));

    // The resume made the heartbeat due, which writes the statistics out.
    json::Json report;
    ASSERT_TRUE(sandbox->waitFor(
        [&] {
            const CommandResult result = ctl({"report", "week", "--json"});
            if (result.exitStatus != 0) return false;
            report = json::parse(result.out);
            return report["totals"]["totalConnections"].get<int64_t>() > 0;
        },
        40));
    EXPECT_EQ(report["range"], "week");
    EXPECT_EQ(report["days"].size(), 7u);
    EXPECT_EQ(report["topSites"][0]["site"], "blocked.example");
    EXPECT_EQ(report["totals"]["pauses"], 1);
    const CommandResult text = ctl({"report", "week"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("blocked.example"), std::string::npos) << text.out;

    // What the daemon did to the user, from their own file: no setup token, no password, none of
    // the administrator's lines.
    const CommandResult events = ctl({"log"});
    EXPECT_EQ(events.exitStatus, 0) << events.err;
    for (const char* line :
         {"] block applied (", "] blocking paused for 5 min", "] block lifted (paused until",
          "] added to the blocklists: 1 site(s), 1 app(s)"}) {
        EXPECT_NE(events.out.find(line), std::string::npos) << line << " in\n" << events.out;
    }
    for (const char* secret : {"correct horse", "setup token", "DNS forwarder listening"}) {
        EXPECT_EQ(events.out.find(secret), std::string::npos) << secret << " in\n" << events.out;
    }
    const CommandResult later = ctl({"log", "--since", "2100-01-01"});
    EXPECT_EQ(later.exitStatus, 0) << later.err;
    EXPECT_EQ(later.out, "");
    struct stat userLog {};
    ASSERT_EQ(::stat(sandbox->paths().userLogFile(consoleUserId).c_str(), &userLog), 0);
    EXPECT_EQ(userLog.st_uid, consoleUserId);
    EXPECT_EQ(userLog.st_mode & 07777, 0600u);
    // Another user reads nothing of it.
    const CommandResult other = sandbox->run({"/opt/vantry/vantryctl", "log"}, "", consoleUserId + 1);
    EXPECT_EQ(other.exitStatus, 0) << other.err;
    EXPECT_EQ(other.out, "");

    const CommandResult uninstall = ctl({"uninstall", "--purge", "--password-stdin"}, password);
    EXPECT_EQ(uninstall.exitStatus, 0) << uninstall.err;
    EXPECT_NE(uninstall.out.find("Vantry is being removed."), std::string::npos);
    ASSERT_TRUE(sandbox->waitForOutput("uninstalling: waiting for the app to unregister the service", 30))
        << sandbox->daemonOutput();
    EXPECT_EQ(hosts().find(std::string(HostsFile::beginMarker)), std::string::npos);
    EXPECT_FALSE(fs::exists(sandbox->paths().configFile()));
}

// A downloaded list too long for one command goes in through standard input, in
// several commands, and every name of it ends up blocked.
TEST_F(VantryctlTest, AListImportFromStandardInputBlocksEveryName) {
    startAndWaitForToken();
    const CommandResult setup = ctl({"setup", "--site", "first.example", "--password-stdin"}, password);
    ASSERT_EQ(setup.exitStatus, 0) << setup.out << setup.err;
    std::string list = "# a hosts file\n127.0.0.1 localhost\n";
    constexpr int count = 12000;
    for (int i = 0; i < count; ++i) {
        const std::string name = "listed" + std::to_string(i) + ".example.org";
        list += i % 2 == 0 ? "0.0.0.0 " + name + "\n" : "||" + name + "^\n";
    }
    list += "*.wild.example\nFIRST.example.\n";
    const CommandResult imported = ctl({"add", "--from", "-"}, list);
    ASSERT_EQ(imported.exitStatus, 0) << imported.out << imported.err;
    EXPECT_EQ(imported.out,
              "Read 12001 names from standard input.\n"
              "Refused 1 entry that is not a host name, e.g. line 12003: *.wild.example.\n"
              "Added 12000 sites and 0 apps.\n");
    const StoredConfig config = StoredConfig::load(sandbox->paths().configFile());
    EXPECT_EQ(config.blocklist.size(), size_t(count) + 1);
    for (const char* name :
         {"listed0.example.org", "www.listed11999.example.org", "a.listed5001.example.org"}) {
        EXPECT_TRUE(sandbox->waitFor([&] { return lookup(name).out == "0.0.0.0\n"; }, 10)) << name;
    }
}

// The first hour of a new user: mistyped names are refused with their reasons (exit 1 when
// nothing was done, 0 with a warning when part was), a shell cannot be blocked, setup neither
// runs empty nor twice, root and a stopped daemon are told at once, errors come as JSON.
TEST_F(VantryctlTest, EveryRefusalSaysWhy) {
    startAndWaitForToken();
    const CommandResult empty = ctl({"setup", "--password-stdin"}, password);
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_NE(empty.err.find("nothing to block yet: give --site, --app or --template"), std::string::npos)
        << empty.err;

    const CommandResult wildcard = ctl({"setup", "--site", "*.tiktok.com", "--password-stdin"}, password);
    EXPECT_EQ(wildcard.exitStatus, 1);
    EXPECT_EQ(wildcard.err,
              "vantryctl: refused \u2014 not a host name (a site's sub-domains come with it: give "
              "the site itself): *.tiktok.com\n");

    // The token survived the refusal.
    const CommandResult setup =
        ctl({"setup", "--site", "first.example", "--site", "1.2.3.4", "--password-stdin"}, password);
    ASSERT_EQ(setup.exitStatus, 0) << setup.out << setup.err;
    EXPECT_EQ(setup.out, "Set up \u2014 blocking now; no break is scheduled.\n");
    EXPECT_EQ(setup.err, "vantryctl: warning: not taken \u2014 an IP address cannot be blocked: 1.2.3.4\n");
    const CommandResult again = ctl({"setup", "--site", "x.example", "--password-stdin"}, password);
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.err,
              "vantryctl: vantry is already set up \u2014 use vantryctl update (or uninstall first)\n");

    const CommandResult nothing = ctl({"add", "localhost", "com", "--app", "bash"});
    EXPECT_EQ(nothing.exitStatus, 1);
    EXPECT_EQ(
        nothing.err,
        "vantryctl: refused \u2014 this machine's own name cannot be blocked: localhost\n"
        "vantryctl: refused \u2014 a top-level domain cannot be blocked: com\n"
        "vantryctl: refused \u2014 a protected application cannot be blocked (you would lose a way to work "
        "or to undo the block): bash\n");
    const CommandResult part = ctl({"add", "b\u00fccher.example", "not a site"});
    EXPECT_EQ(part.exitStatus, 0);
    EXPECT_EQ(part.out, "Added 1 site and 0 apps.\n");
    EXPECT_EQ(part.err, "vantryctl: warning: not taken \u2014 not a host name: not a site\n");
    EXPECT_EQ(StoredConfig::load(sandbox->paths().configFile()).blocklist,
              (std::vector<std::string>{"first.example", "xn--bcher-kva.example"}));

    // Everything configured can be seen, asked about and taken off again.
    EXPECT_EQ(ctl({"list", "sites"}).out, "sites (2):\n  first.example\n  xn--bcher-kva.example\n");
    EXPECT_EQ(ctl({"why", "www.first.example"}).out,
              "www.first.example is blocked now, by the blocklist entry first.example.\n");
    const CommandResult wrong = ctl({"remove", "first.example", "--password-stdin"}, "not the password\n");
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_EQ(wrong.err, "vantryctl: Incorrect password.\n");
    const CommandResult removed =
        ctl({"remove", "first.example", "nowhere.example", "--password-stdin"}, password);
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removed 1 site and 0 apps.\n");
    EXPECT_EQ(removed.err, "vantryctl: warning: not taken \u2014 not in the blocklist: nowhere.example\n");
    EXPECT_EQ(ctl({"why", "first.example"}).out, "first.example is not blocked: no list or rule names it.\n");

    // Rules: added and switched on without the password, switched off and removed with it.
    EXPECT_EQ(ctl({"rules", "add", "Evening", "--site", "games.example", "--during-focus"}).out,
              "Added 1 rule, switched on 0 rules.\n");
    EXPECT_EQ(ctl({"why", "games.example"}).out,
              "games.example is blocked now, by the rule \u201cEvening\u201d.\n");
    EXPECT_EQ(ctl({"rules", "disable", "evening", "--password-stdin"}, password).out, "Rule switched off.\n");
    EXPECT_EQ(ctl({"rules"}).out, "rules (1):\n  Evening (off), during focus: games.example\n");
    EXPECT_EQ(ctl({"rules", "enable", "Evening"}).out, "Added 0 rules, switched on 1 rule.\n");
    EXPECT_EQ(ctl({"rules", "remove", "Evening", "--password-stdin"}, password).out, "Rule removed.\n");
    EXPECT_TRUE(StoredConfig::load(sandbox->paths().configFile()).rules.empty());

    const CommandResult asJSON = ctl({"add", "--json"});
    EXPECT_EQ(asJSON.exitStatus, 2);
    EXPECT_EQ(json::parse(asJSON.out),
              (json::Json{{"error", "name at least one site or --app"}, {"exit", 2}}));

    const CommandResult asRoot = sandbox->run({"/opt/vantry/vantryctl", "status"});
    EXPECT_EQ(asRoot.exitStatus, 1);
    EXPECT_EQ(asRoot.err,
              "vantryctl: run vantryctl as yourself, the user at the screen; the daemon takes no "
              "commands from root\n");

    // Stopped long enough ago that its state file is stale: said at once, with what to do.
    sandbox->signalDaemon(SIGTERM);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    DaemonState state = DaemonState::load(sandbox->paths().stateFile());
    state.updatedAt = adding(wallClockNow(), -600);
    writeFileAtomically(sandbox->paths().stateFile(), json::encode(state.encode()), {.mode = 0644});
    const CommandResult stopped = ctl({"resume"});
    EXPECT_EQ(stopped.exitStatus, 3);
    EXPECT_EQ(stopped.err,
              "vantryctl: vantryd is not running \u2014 start it with: sudo systemctl start vantryd\n");
}

TEST_F(VantryctlTest, ExitStatusesForUsageAndADaemonThatDoesNotAnswer) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string inError;
    };
    // No daemon has been started yet, so each of these errors must come from the client's own
    // checks. Had a command got as far as looking for the daemon, the status would be 3.
    const std::vector<Case> usage = {
        {{}, 2, "usage: vantryctl SUBCOMMAND"},
        {{"frobnicate"}, 2, "unknown subcommand \"frobnicate\""},
        {{"pause"}, 2, "missing arguments"},
        {{"pause", "ten"}, 2, "MINUTES must be a whole number above 0"},
        {{"postpone", "0"}, 2, "MINUTES must be a whole number above 0"},
        {{"report", "year"}, 2, "the range is today, week or month"},
        {{"setup", "--break", "12:00"}, 2, "is not a break"},
        {{"update"}, 2, "nothing to update"},
        {{"resume", "--bogus"}, 2, "unknown option --bogus"},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CommandResult result = ctl(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_NE(result.err.find(c.inError), std::string::npos) << result.err;
    }
    // Help that was asked for goes to standard output with status 0, unlike the usage text printed
    // as an error above.
    const CommandResult help = ctl({"setup", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("usage: vantryctl setup"), std::string::npos);

    // Never started: no inbox.
    EXPECT_EQ(ctl({"resume", "--timeout", "1"}).exitStatus, 3);

    // Started, then stopped: the command is withdrawn when nobody takes it.
    startAndWaitForToken();
    sandbox->signalDaemon(SIGTERM);
    // Until the process is gone it could still take the next command and answer it.
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    const CommandResult stopped = ctl({"resume", "--timeout", "2"});
    EXPECT_EQ(stopped.exitStatus, 3);
    EXPECT_NE(stopped.err.find("it was withdrawn"), std::string::npos) << stopped.err;
    // An unanswered status is still a report, so its text is on standard output, but the exit
    // status is 3 all the same.
    const CommandResult status = ctl({"status", "--timeout", "2"});
    EXPECT_EQ(status.exitStatus, 3);
    EXPECT_NE(status.out.find("not answering"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace vantry::e2e
