// The administrator's commands over a temporary root and the platform fakes.

#include "daemon/maintenance/maintenance_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "core/allowance_ledger.hpp"
#include "core/daemon_state.hpp"
#include "core/daily_stats.hpp"
#include "core/hosts_file.hpp"
#include "core/override_sheet.hpp"
#include "core/password_hasher.hpp"
#include "core/pause_state.hpp"
#include "core/secret_store.hpp"
#include "core/stored_config.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;
namespace fs = std::filesystem;

const std::string userHosts = "127.0.0.1\tlocalhost\n";
const std::string resolverContent =
    "# Vantry managed \u2014 removed automatically when the block lifts. Do not edit.\nnameserver "
    "127.0.0.1\n";
const std::string vpnKey = "State:/Network/Service/0F9E8D7C-1111-2222-3333-444455556666/DNS";
const std::string otherVPNKey = "State:/Network/Service/7A6B5C4D-1111-2222-3333-444455556666/DNS";

Moment at(const char* text) { return *parseISO8601(text); }

Uuid uuid(const char* text) { return *Uuid::parse(text); }

BlockedApp app(const char* name) {
    BlockedApp result;
    result.name = name;
    return result;
}

BreakWindow window(std::optional<std::string> name, const char* start, const char* end,
                   std::vector<int64_t> days, Uuid id = Uuid::random()) {
    BreakWindow result;
    result.id = id;
    result.name = std::move(name);
    result.start = start;
    result.end = end;
    result.days = std::move(days);
    return result;
}

BlockRule rule(const char* name, bool enabled, std::vector<std::string> websites,
               std::vector<BlockedApp> apps = {}) {
    BlockRule result;
    result.name = name;
    result.enabled = enabled;
    result.timing = RuleTiming::always();
    result.websites = std::move(websites);
    result.apps = std::move(apps);
    return result;
}

DaemonState heartbeat(bool configured, const char* updatedAt,
                      std::optional<Moment> phaseEndsAt = std::nullopt) {
    DaemonState state;
    state.configured = configured;
    state.phase = "focus";
    state.phaseEndsAt = phaseEndsAt;
    state.updatedAt = *parseISO8601(updatedAt);
    state.daemonVersion = "1.5.1";
    return state;
}

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

struct MaintenanceTest : ::testing::Test {
    TempRoot root;
    FakePlatform fakes;
    const VantryPaths& paths = root.paths();
    const Calendar newYork = Calendar::named("America/New_York");

    template <typename Command>
    Output run(Command command, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        Output result;
        result.status = command(paths, fakes.platform(), in, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    Output status() {
        return run([this](auto&... operands) { return statusCommand(operands..., newYork); });
    }

    void writeConfig(const StoredConfig& config) {
        fs::create_directories(paths.supportDir());
        config.publicCopy().write(paths.configFile());
        if (config.password) SecretStore::write(*config.password, paths.secretFile());
    }

    // A catch-all VPN resolver the daemon redirected, and one it has not (yet).
    void addVPNResolvers() {
        fakes.dynamicStore->entries[vpnKey] =
            json::Json{{"ServerAddresses", json::Json::array({"127.0.0.1"})},
                       {"SupplementalMatchDomains", json::Json::array({""})},
                       {"InterfaceName", "utun4"}};
        fakes.dynamicStore->entries[otherVPNKey] =
            json::Json{{"ServerAddresses", json::Json::array({"10.9.0.1"})},
                       {"SupplementalMatchDomains", json::Json::array({"", "corp.example"})}};
        root.write(paths.dnsUpstreamFile(),
                   json::Json{{vpnKey,
                               {{"servers", json::Json::array({"10.8.0.1", "10.8.0.2"})},
                                {"interfaceName", "utun4"}}}}
                       .dump());
    }

    // The resolver-file line and the routing, connection and browser lines after it (the fake's
    // resolver files route; its packet filter cuts nothing; its browsers are installed, not locked).
    std::string subtreeLine(int count) const {
        return "Subtree files: " + std::to_string(count) + " managed in " + paths.resolverDir().string() +
               " (subdomains of blocked sites \u2192 local forwarder)\n"
               "DNS routing:   resolver files\n"
               "Connections:   none cut\n"
               "DNS capture:   off\n"
               "Browser DNS:   not locked in Chromium, Firefox\n";
    }
};

// ---- status ----

TEST_F(MaintenanceTest, StatusOfAMachineNeverSetUp) {
    const Output result = status();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Configured:    no\n"
              "Blocked sites: none\n"
              "Blocked apps:  none\n"
              "Break windows: none (blocked around the clock)\n"
              "Current phase: focus time (no break scheduled)\n"
              "Enforcing now: no hostnames\n"
              "VPN DNS:       no catch-all VPN resolver active (hosts file applies directly)\n" +
                  subtreeLine(0) + "Daemon:        no heartbeat found (not installed or not running)\n");
    EXPECT_EQ(result.err, "");
}

// Where nothing reads the resolver files, the status counts none, and the routing line says
// what the system's resolver does.
TEST_F(MaintenanceTest, StatusTellsWhatTheSystemsResolverRoutes) {
    fakes.domainRouting->filesRoute = false;
    fakes.domainRouting->status = "systemd-resolved is not running";
    const std::string out = status().out;
    EXPECT_NE(out.find("VPN DNS:       no catch-all VPN resolver active (hosts file applies directly)\n"
                       "DNS routing:   systemd-resolved is not running\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Subtree files:"), std::string::npos) << out;
}

struct ConfiguredStatusTest : MaintenanceTest {
    const Uuid lunchID = uuid("6B1F0A52-3C4D-4E5F-8A9B-0C1D2E3F4A5B");
    const Uuid eveningID = uuid("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");  // read in either case

    void SetUp() override {
        // Tuesday 2025-03-04, 03:00 in New York.
        fakes.clock->set(at("2025-03-04T08:00:00Z"));

        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = {"Example.com", "news.example"};
        config.appBlocklist = {app("Game")};
        config.breaks = {
            window(" Lunch ", "12:00", "13:00", {6, 2, 3, 4, 5}, lunchID),
            window(std::nullopt, "18:00", "18:30", {1, 2, 3, 4, 5, 6, 7}, eveningID),
            window("Never", "07:00", "07:30", {9}),
            window("Mondays", "20:00", "20:15", {2, 2}),
        };
        config.rules = {
            rule("Social", true, {"social.example"}, {app("Chat")}),
            rule("Off", false, {"off.example"}),
        };
        writeConfig(config);

        OverrideSheet sheet;
        sheet.overrides = {
            {lunchID, "2025-03-04", 15, at("2025-03-04T17:40:00Z")},
            {eveningID, "2025-03-03", 0, std::nullopt},
            {eveningID, "2025-03-04", 0, at("2025-03-04T23:10:00Z")},
        };
        sheet.write(paths.overridesFile());

        DailyStats today("2025-03-04", "device", at("2025-03-04T07:59:30Z"));
        today.blockedConnections = {{"example.com", 3}, {"news.example", 4}};
        today.appsQuit = {{"Game", 2}};
        today.postponements = 1;
        today.pauses = 2;
        today.focusSeconds = 3661;
        today.breakSeconds = 59;
        root.write(paths.statsDir() / "daemon-2025-03-04.json", json::encode(today.encode()));
        // Another day's file is not today's.
        root.write(paths.statsDir() / "daemon-2025-03-03.json",
                   json::encode(DailyStats("2025-03-03", "device", at("2025-03-03T07:00:00Z")).encode()));

        root.write(
            paths.stateFile(),
            json::encode(heartbeat(true, "2025-03-04T07:59:48Z", at("2025-03-04T17:15:00Z")).encode()));

        addVPNResolvers();
        root.write(paths.resolverDir() / "example.com", resolverContent);
        root.write(paths.resolverDir() / "news.example", resolverContent);
        root.write(paths.resolverDir() / "corp.example", "nameserver 10.1.1.1\n");
    }

    std::string linesBeforePhase() const {
        return "Configured:    yes\n"
               "Blocked sites: Example.com, news.example\n"
               "Blocked apps:  Game\n"
               "Break window:  Lunch  12:00 \u2013 13:00 (Mo Tu We Th Fr)\n"
               "Break window:  Break  18:00 \u2013 18:30\n"
               "Break window:  Never  07:00 \u2013 07:30 ()\n"
               "Break window:  Mondays  20:00 \u2013 20:15 (Mo Mo)\n"
               "Custom rules:  2 (1 enabled)\n"
               "Postponement:  window 6B1F0A52-3C4D-4E5F-8A9B-0C1D2E3F4A5B on 2025-03-04 +15 min\n"
               "Ended early:   window 6B1F0A52-3C4D-4E5F-8A9B-0C1D2E3F4A5B on 2025-03-04 at 2025-03-04 "
               "17:40:00 +0000\n"
               "Ended early:   window 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D on 2025-03-04 at 2025-03-04 "
               "23:10:00 +0000\n";
    }

    std::string linesAfterDecision() const {
        return "VPN DNS:       intercepting VPN resolver on utun4 \u2192 10.8.0.1, 10.8.0.2; "
               "VPN resolver on ? (10.9.0.1) NOT intercepted\n" +
               subtreeLine(2) +
               "Today:         7 blocked connection minutes, 2 app terminations, 1 postponements, 2 pauses, "
               "focus 61 min, breaks 0 min\n"
               "Daemon:        v1.5.1, last heartbeat 12s ago\n";
    }
};

TEST_F(ConfiguredStatusTest, PausedMachineWithEveryLine) {
    PauseState{at("2025-03-04T08:30:00Z")}.write(paths.pauseFile());

    const Output result = status();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              linesBeforePhase() +
                  "Paused:        blocking suspended until 2025-03-04 08:30:00 +0000\n"
                  // The postponed lunch, as ended early, is the next break.
                  "Current phase: focus time (next break \u201CLunch\u201D at 2025-03-04 17:15:00 +0000)\n"
                  "Enforcing now: no hostnames\n" +
                  linesAfterDecision());
    EXPECT_EQ(result.err, "");
}

TEST_F(ConfiguredStatusTest, PhaseAndDecisionAtSeveralMoments) {
    struct Case {
        const char* name;
        const char* now;
        std::optional<const char*> pausedUntil;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"focus, a past pause is ignored", "2025-03-04T08:00:00Z", "2025-03-04T07:59:59Z",
         "Current phase: focus time (next break \u201CLunch\u201D at 2025-03-04 17:15:00 +0000)\n"
         "Enforcing now: example.com, news.example, social.example, www.example.com, www.news.example, "
         "www.social.example\n"
         "Killing now:   Game, Chat\n"},
        {"on the postponed lunch, which ends early", "2025-03-04T17:20:00Z", std::nullopt,
         "Current phase: break \u201CLunch\u201D (ends at 2025-03-04 17:40:00 +0000)\n"
         "Enforcing now: social.example, www.social.example\n"
         "Killing now:   Chat\n"},
        {"at the early end", "2025-03-04T17:40:00Z", std::nullopt,
         "Current phase: focus time (next break \u201CBreak\u201D at 2025-03-04 23:00:00 +0000)\n"
         "Enforcing now: example.com, news.example, social.example, www.example.com, www.news.example, "
         "www.social.example\n"
         "Killing now:   Game, Chat\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clock->set(at(c.now));
        std::error_code ignored;
        fs::remove(paths.pauseFile(), ignored);
        if (c.pausedUntil) PauseState{at(*c.pausedUntil)}.write(paths.pauseFile());

        const std::string out = status().out;

        const size_t begin = out.find("Current phase: ");
        const size_t end = out.find("VPN DNS:");
        ASSERT_NE(begin, std::string::npos) << out;
        ASSERT_NE(end, std::string::npos) << out;
        EXPECT_EQ(out.substr(begin, end - begin), c.lines);
        EXPECT_EQ(out.find("Paused:"), std::string::npos);
    }
}

TEST_F(ConfiguredStatusTest, AllowancesWithWhatIsLeftAndTheOpenSiteNotEnforced) {
    StoredConfig config = StoredConfig::load(paths.configFile());
    config.allowances = {{Allowance::Kind::site, "news.example", 20}, {Allowance::Kind::app, "Game", 30}};
    writeConfig(config);
    AllowanceLedger spent;
    spent.charges = {{"2025-03-04", "news.example", 600}, {"2025-03-03", "Game", 1800}};
    spent.openings = {{"news.example", "2025-03-04", at("2025-03-04T07:55:00Z"), at("2025-03-04T08:05:00Z")}};
    spent.write(paths.allowanceSpentFile());

    const std::string out = status().out;
    const size_t begin = out.find("Allowance:");
    const size_t end = out.find("VPN DNS:");
    ASSERT_NE(begin, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.substr(begin, end - begin),
              "Allowance:     news.example, 10 of 20 min left today, open until 2025-03-04 08:05:00 +0000\n"
              "Allowance:     Game, 30 of 30 min left today\n"
              "Current phase: focus time (next break \u201CLunch\u201D at 2025-03-04 17:15:00 +0000)\n"
              "Enforcing now: example.com, social.example, www.example.com, www.social.example\n"
              "Killing now:   Game, Chat\n");
}

TEST_F(MaintenanceTest, StatusPhaseUsesTheFocusNameAndTheHeartbeatAge) {
    StoredConfig config = StoredConfig::empty();
    config.focusName = "  Deep WORK\t";
    writeConfig(config);
    fakes.clock->set(adding(at("2025-03-04T08:00:00Z"), 0.9));

    struct Case {
        const char* updatedAt;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"2025-03-04T07:59:48Z", "Daemon:        v1.5.1, last heartbeat 12s ago\n"},  // 12.9 s
        {"2025-03-04T08:00:05Z",
         "Daemon:        v1.5.1, last heartbeat -4s ago\n"},  // a clock behind the daemon's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updatedAt);
        root.write(paths.stateFile(), json::encode(heartbeat(false, c.updatedAt).encode()));
        const std::string out = status().out;
        EXPECT_NE(out.find("Current phase: deep work (no break scheduled)\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST_F(MaintenanceTest, StatusFallsBackLineByLineOnUnreadableFiles) {
    root.write(paths.configFile(), "{not json");
    root.write(paths.overridesFile(), "{\"overrides\": [{\"dayKey\": \"2025-03-04\"}]}");
    root.write(paths.pauseFile(), "{\"until\": \"2025-03-04T09:00:00.500Z\"}");
    root.write(paths.stateFile(),
               "{\"configured\": true, \"phase\": \"focus\", \"updatedAt\": \"2025-03-04T07:59:48Z\"}");
    root.write(paths.statsDir() / "daemon-2025-03-04.json", "{\"schemaVersion\": 1}");

    const Output result = status();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Configured:    no\n"
              "Blocked sites: none\n"
              "Blocked apps:  none\n"
              "Break windows: none (blocked around the clock)\n"
              "Current phase: focus time (no break scheduled)\n"
              "Enforcing now: no hostnames\n"
              "VPN DNS:       no catch-all VPN resolver active (hosts file applies directly)\n" +
                  subtreeLine(0) + "Daemon:        no heartbeat found (not installed or not running)\n");
}

TEST_F(MaintenanceTest, StatusTodayLineSumsWithoutOverflowing) {
    DailyStats today("2025-03-04", "device", at("2025-03-04T07:00:00Z"));
    today.blockedConnections = {{"a", std::numeric_limits<int64_t>::max()}, {"b", 5}};
    today.appsQuit = {{"x", std::numeric_limits<int64_t>::min()}, {"y", -1}};
    today.focusSeconds = -61;
    root.write(paths.statsDir() / "daemon-2025-03-04.json", json::encode(today.encode()));

    const std::string out = status().out;

    EXPECT_NE(
        out.find("Today:         9223372036854775807 blocked connection minutes, -9223372036854775808 app "
                 "terminations, 0 postponements, 0 pauses, focus -1 min, breaks 0 min\n"),
        std::string::npos)
        << out;
}

// ---- verify ----

struct VerifyTest : MaintenanceTest {
    Output verify(const std::string& input) { return run(verifyCommand, input); }
};

TEST_F(VerifyTest, UnconfiguredMachineAcceptsAnything) {
    for (const std::string input : {"", "anything\n"}) {
        SCOPED_TRACE(input);
        const Output result = verify(input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "unconfigured\n");
        EXPECT_EQ(result.err, "");
    }
    root.write(paths.configFile(), json::encode(StoredConfig::empty().encode()));
    EXPECT_EQ(verify("x\n").out, "unconfigured\n");
}

TEST_F(VerifyTest, ChecksTheFirstLineAgainstTheRecord) {
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("correct horse", 1000);
    writeConfig(config);

    struct Case {
        std::string input;
        int status;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"correct horse\n", 0, "ok\n"},
        {"correct horse", 0, "ok\n"},  // no line ending at the end of input
        {"correct horse\r\n", 0, "ok\n"},
        {"wrong\n", 1, "incorrect\n"},
        {"correct horse \n", 1, "incorrect\n"},
        {"wrong\ncorrect horse\n", 1, "incorrect\n"},  // only the first line counts
        {"", 1, "incorrect\n"},                        // end of input: the empty password
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Output result = verify(c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(VerifyTest, FallsBackToTheRecordInConfigJSON) {
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("old style", 1000);
    fs::create_directories(paths.supportDir());
    config.write(paths.configFile());  // an older installation kept the record here

    EXPECT_EQ(verify("old style\n").status, 0);
    EXPECT_EQ(verify("other\n").status, 1);
}

TEST_F(VerifyTest, OrdinaryUserCannotReadTheRecord) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("correct horse", 1000);
    writeConfig(config);  // config.json world-readable without the record, secret.json root-only

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(100);
        std::istringstream in("correct horse\n");
        std::ostringstream out;
        std::ostringstream err;
        const int status = verifyCommand(paths, fakes.platform(), in, out, err);
        const std::string written = out.str() + "|" + err.str();
        if (::write(pipeEnds[1], written.data(), written.size()) < 0) ::_exit(101);
        ::_exit(status);
    }
    ::close(pipeEnds[1]);
    std::string written;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) written.append(buffer, size_t(got));
    ::close(pipeEnds[0]);
    int waitStatus = 0;
    ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(waitStatus));
    EXPECT_EQ(WEXITSTATUS(waitStatus), 2);
    EXPECT_EQ(written, "|vantryd verify must be executed as root (the password record is root-only)\n");
}

// ---- clean-hosts ----

TEST_F(MaintenanceTest, CleanHostsRemovesTheBlockAndTheManagedResolverFiles) {
    struct Case {
        const char* name;
        std::optional<std::string> hosts;
        std::vector<std::string> managedFiles;
        std::string out;
        std::string kept = userHosts;
        size_t links = 0;     // routing links a stopped daemon left
        bool locked = false;  // browser policies a stopped daemon left
    };
    const std::string blocked = userHosts + "\n" + HostsFile::section({"example.com"}) + "\n";
    // The hosts file is edited as bytes: its block comes off whatever the encoding of the rest.
    const std::string latin1 = "127.0.0.1\tlocalhost # caf\xe9\n";
    const std::vector<Case> cases = {
        {"block and two files",
         blocked,
         {"example.com", "news.example"},
         "Vantry entries removed from /etc/hosts and 2 resolver file(s) from " +
             paths.resolverDir().string() + "\n"},
        {"block only", blocked, {}, "Vantry entries removed from /etc/hosts\n"},
        {"nothing to remove", userHosts, {}, "Vantry entries removed from /etc/hosts\n"},
        {"not UTF-8",
         latin1 + "\n" + HostsFile::section({"example.com"}) + "\n",
         {},
         "Vantry entries removed from /etc/hosts\n",
         latin1},
        {"no hosts file",
         std::nullopt,
         {"example.com"},
         "Vantry entries removed from /etc/hosts and 1 resolver file(s) from " +
             paths.resolverDir().string() + "\n"},
        {"routing links",
         blocked,
         {"example.com"},
         "Vantry entries removed from /etc/hosts and 1 resolver file(s) from " +
             paths.resolverDir().string() + "\n2 DNS routing link(s) removed\n",
         userHosts,
         2},
        {"browser policies",
         userHosts,
         {},
         "Vantry entries removed from /etc/hosts\nBrowser policies against encrypted DNS removed (Chromium, "
         "Firefox)\n",
         userHosts,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(paths.resolverDir(), ignored);
        fs::remove(paths.hostsFile(), ignored);
        if (c.hosts) root.write(paths.hostsFile(), *c.hosts);
        for (const std::string& name : c.managedFiles)
            root.write(paths.resolverDir() / name, resolverContent);
        const fs::path foreign = root.write(paths.resolverDir() / "corp.example", "nameserver 10.1.1.1\n");
        fakes.domainRouting->leftLinks = c.links;
        fakes.browserPolicies->locked = c.locked;

        const Output result = run(cleanHostsCommand);

        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        if (c.hosts) {
            EXPECT_EQ(TempRoot::read(paths.hostsFile()), c.kept);
            EXPECT_EQ(modeOf(paths.hostsFile()), 0644u);
        } else {
            EXPECT_FALSE(fs::exists(paths.hostsFile()));
        }
        for (const std::string& name : c.managedFiles)
            EXPECT_FALSE(fs::exists(paths.resolverDir() / name)) << name;
        EXPECT_EQ(TempRoot::read(foreign), "nameserver 10.1.1.1\n");
        EXPECT_EQ(fakes.domainRouting->leftLinks, 0u);
        EXPECT_FALSE(fakes.browserPolicies->locked);
    }
}

// Root's way out stays open while the user's lock stands, and goes on record in the daemon's log.
TEST_F(MaintenanceTest, CleanHostsIsLoggedWithTheLockItEnds) {
    root.write(paths.hostsFile(), userHosts + "\n" + HostsFile::section({"example.com"}) + "\n");
    StoredConfig config = StoredConfig::empty();
    config.passwordConfigured = true;
    const Moment now = fakes.clock->now();
    config.commitment.lockedUntil = Calendar::addingMinutes(now, 60);
    writeConfig(config);
    fs::create_directories(paths.logDir());
    root.write(paths.logFile(), "[2025-03-04T07:00:00Z] vantryd 1.5.1 starting\n");

    EXPECT_EQ(run(cleanHostsCommand).status, 0);
    EXPECT_EQ(TempRoot::read(paths.hostsFile()), userHosts);
    config.commitment = {};
    writeConfig(config);
    EXPECT_EQ(run(cleanHostsCommand).status, 0);

    EXPECT_EQ(
        TempRoot::read(paths.logFile()),
        "[2025-03-04T07:00:00Z] vantryd 1.5.1 starting\n"
        "[2025-03-04T08:00:00Z] clean-hosts run by root \u2014 the block removed from the system's files, "
        "while locked until 2025-03-04 09:00:00 +0000\n"
        "[2025-03-04T08:00:00Z] clean-hosts run by root \u2014 the block removed from the system's files\n");
}

// A hosts file that cannot be read keeps its block: the command says so and fails,
// and still removes the resolver files.
TEST_F(MaintenanceTest, CleanHostsReportsAHostsFileItCouldNotClean) {
    fs::remove(paths.hostsFile());
    fs::create_directories(paths.hostsFile());
    root.write(paths.resolverDir() / "example.com", resolverContent);

    const Output result = run(cleanHostsCommand);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1 resolver file(s) removed from " + paths.resolverDir().string() + "\n");
    EXPECT_EQ(result.err, "vantryd clean-hosts: cannot read " + paths.hostsFile().string() +
                              ": Is a directory \u2014 its Vantry entries were not removed\n");
    EXPECT_FALSE(fs::exists(paths.resolverDir() / "example.com"));
}

// ---- restore-dns ----

TEST_F(MaintenanceTest, RestoreDNSHandsCapturedResolversBack) {
    const Output nothing = run(restoreDNSCommand);
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "No intercepted VPN resolver to restore\n");

    addVPNResolvers();
    const Output restored = run(restoreDNSCommand);

    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(restored.out, "VPN resolver restored: 10.8.0.1, 10.8.0.2\n");
    EXPECT_EQ(fakes.dynamicStore->entries[vpnKey]["ServerAddresses"],
              json::Json::array({"10.8.0.1", "10.8.0.2"}));
    EXPECT_EQ(fakes.dynamicStore->entries[otherVPNKey]["ServerAddresses"], json::Json::array({"10.9.0.1"}));
    EXPECT_FALSE(fs::exists(paths.dnsUpstreamFile()));
    EXPECT_EQ(fakes.dynamicStore->connectionNames.back(), "vantryd");
}

// A daemon killed while capturing left every lookup going to a forwarder that is gone: what
// the service runs after the daemon ends, and clean-hosts, take the capture away and say so;
// status tells it first.
TEST_F(MaintenanceTest, ALeftoverDNSCaptureIsReportedAndTakenAway) {
    using Command = int (*)(const VantryPaths&, Platform&, std::istream&, std::ostream&, std::ostream&);
    for (const Command command : {Command(restoreDNSCommand), Command(cleanHostsCommand)}) {
        fakes.packetFilter->captureDNS(PacketFilter::Capture::ipv4, 0);
        EXPECT_NE(
            status().out.find("DNS capture:   on \u2014 every lookup on this machine passes the forwarder\n"),
            std::string::npos);
        const Output removed = run(command);
        EXPECT_EQ(removed.status, 0);
        EXPECT_NE(removed.out.find("DNS capture removed from the packet filter\n"), std::string::npos)
            << removed.out;
        EXPECT_FALSE(fakes.packetFilter->capturing);
        EXPECT_EQ(run(command).out.find("DNS capture"), std::string::npos);
    }
    // An IPv6 capture that lets link-local servers' lookups pass says so.
    fakes.packetFilter->captureDNS(PacketFilter::Capture::ipv4AndIPv6, 0);
    EXPECT_NE(status().out.find("DNS capture:   partial \u2014 lookups asked of IPv6 link-local servers pass "
                                "the forwarder by; the hosts block keeps every name\n"),
              std::string::npos)
        << status().out;
}

}  // namespace
}  // namespace vantry
