// The enforcer applying decisions one after the other over the fakes, a scenario replayed as a
// table: each row a decision (and what goes wrong on the machine meanwhile), the report the pass
// gives, and what the fakes then hold.

#include "daemon/enforcement/enforcer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "core/allow_list.hpp"
#include "core/daemon_state.hpp"
#include "daemon/maintenance/maintenance_commands.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;
using Changes = EnforcementReport::Changes;

}  // namespace

void PrintTo(const EnforcementReport::Failure& failure, std::ostream* out) {
    *out << failure.mechanism << ": " << (failure.status.ok() ? "ok" : failure.status.description());
}

// Which changes a report names, for the messages of a failed comparison.
void PrintTo(const EnforcementReport::Changes& changes, std::ostream* out) {
    const std::pair<const char*, bool> named[] = {
        {"blockedNames", changes.blockedNames},
        {"watchedNames", changes.watchedNames},
        {"routing", changes.routing},
        {"hostsFile", changes.hostsFile},
        {"resolverFiles", changes.resolverFiles},
        {"cachesFlushed", changes.cachesFlushed},
        {"apps", changes.apps},
    };
    *out << "{";
    for (const auto& [name, changed] : named) {
        if (changed) *out << " " << name;
    }
    *out << " }";
}

namespace {

struct EnforcerTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;

    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        fakes.dynamicStore->entries[std::string(globalDNSKey)] =
            json::Json{{"ServerAddresses", std::vector<std::string>{"192.0.2.1"}}};
        parts.enforcer.startForwarder();
        parts.enforcer.reconcileDNS();
    }
    const size_t bypassNames = parts.endpoints.bypassNames().size();
    std::string hosts() const { return TempRoot::read(root.paths().hostsFile()); }
    bool hostsBlocks(const std::string& name) const {
        return hosts().find("0.0.0.0 " + name + "\n") != std::string::npos;
    }
};

// A configured decision in focus blocking `sites` (every one of them configured) and `apps`.
Decision blocking(std::vector<std::string> sites, std::vector<std::string> apps = {}) {
    Decision decision;
    decision.enforcement.configured = true;
    decision.enforcement.domains = std::make_shared<const NameList>(NameList::of(sites));
    // One record per name, as a configuration keeps it (each record has an id of its own).
    static std::map<std::string, BlockedApp> records;
    for (const std::string& name : apps) {
        decision.enforcement.apps.push_back(
            records.try_emplace(name, BlockedApp{.name = name}).first->second);
    }
    decision.configuredSites = decision.enforcement.domains;
    decision.browserLock = !sites.empty();
    decision.captureWanted = !sites.empty();
    return decision;
}

Decision withAllowList(Decision decision) {
    decision.enforcement.allowed = AllowList::permittedNames({"docs.example.net"}, false);
    decision.allowListFocus = true;
    decision.captureWanted = true;
    return decision;
}

TEST_F(EnforcerTest, EachPassChangesWhatDiffersAndReportsIt) {
    using Capture = DNSCapture::Status;
    using Focus = AllowListFocus::Status;
    using Failure = EnforcementReport::Failure;
    const Failure unreadable{"hosts file", Status::fromErrno(ENOENT)};
    struct Row {
        const char* label;
        std::function<void(EnforcerTest&)> meanwhile;
        Decision decision;
        Enforcer::Pass pass;
        Capture capture;
        Focus allowListFocus;
        Changes changed;
        std::vector<Failure> failures;
        std::function<void(EnforcerTest&)> effects;
    };
    const auto nothing = [](EnforcerTest&) {};
    // A new list of names and of applications changes every mechanism.
    const Changes everything{.blockedNames = true,
                             .watchedNames = true,
                             .routing = true,
                             .hostsFile = true,
                             .resolverFiles = true,
                             .cachesFlushed = true,
                             .apps = true};
    const Row rows[] = {
        {"nothing to block: the routing is given its empty list",
         nothing,
         blocking({}),
         Enforcer::Pass::tick,
         Capture::off,
         Focus::off,
         Changes{.routing = true},
         {},
         [](EnforcerTest& t) {
             EXPECT_FALSE(t.fakes.packetFilter->capturing);
             EXPECT_FALSE(t.fakes.browserPolicies->locked);
             EXPECT_TRUE(t.fakes.processRunner->calls.empty());
         }},
        {"a site and an application blocked",
         nothing,
         blocking({"example.com"}, {"Game"}),
         Enforcer::Pass::tick,
         Capture::on,
         Focus::off,
         everything,
         {},
         [](EnforcerTest& t) {
             EXPECT_TRUE(t.hostsBlocks("example.com"));
             EXPECT_TRUE(t.fakes.packetFilter->capturing);
             EXPECT_TRUE(t.fakes.browserPolicies->locked);
             // The bypass names first, then the blocked ones.
             EXPECT_EQ(t.fakes.domainRouting->routed.back(), "example.com");
             EXPECT_EQ(t.fakes.domainRouting->routed.size(), t.bypassNames + 1);
             EXPECT_EQ(t.fakes.processRunner->calls, t.fakes.processRunner->flushCalls);
         }},
        {"the same decision again changes nothing",
         nothing,
         blocking({"example.com"}, {"Game"}),
         Enforcer::Pass::tick,
         Capture::on,
         Focus::off,
         Changes{},
         {},
         [](EnforcerTest& t) { EXPECT_EQ(t.fakes.processRunner->calls, t.fakes.processRunner->flushCalls); }},
        {"a commands pass leaves the browsers' lock to the tick",
         [](EnforcerTest& t) { t.fakes.browserPolicies->locked = false; },
         blocking({"example.com"}, {"Other"}),
         Enforcer::Pass::commands,
         Capture::on,
         Focus::off,
         Changes{.apps = true},
         {},
         [](EnforcerTest& t) { EXPECT_FALSE(t.fakes.browserPolicies->locked); }},
        {"allow-list focus, with the capture",
         nothing,
         withAllowList(blocking({"example.com"}, {"Other"})),
         Enforcer::Pass::tick,
         Capture::on,
         Focus::on,
         Changes{},
         {},
         nothing},
        {"the hosts file gone while the block grows",
         [](EnforcerTest& t) { std::filesystem::remove(t.root.paths().hostsFile()); },
         blocking({"example.com", "example.org"}, {"Other"}),
         Enforcer::Pass::tick,
         Capture::on,
         Focus::off,
         Changes{.blockedNames = true,
                 .watchedNames = true,
                 .routing = true,
                 .resolverFiles = true,
                 .cachesFlushed = true},
         {unreadable},
         [](EnforcerTest& t) {
             EXPECT_EQ(t.fakes.domainRouting->routed.back(), "example.org");
             EXPECT_EQ(t.fakes.domainRouting->routed.size(), t.bypassNames + 2);
         }},
        {"the process table failing leaves the rest in force",
         [](EnforcerTest& t) {
             t.root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
             t.fakes.processTable->failure = "process table unreadable";
         },
         blocking({"example.com", "example.org"}, {"Game"}),
         Enforcer::Pass::tick,
         Capture::on,
         Focus::off,
         Changes{.hostsFile = true, .cachesFlushed = true, .apps = true},
         {{"applications", Status::failure("process table unreadable")}},
         [](EnforcerTest& t) {
             EXPECT_TRUE(t.hostsBlocks("example.org"));
             EXPECT_EQ(t.logs.count("ERROR in the enforcement step: process table unreadable"), 1u);
         }},
        {"the application list is handed over again once the table reads",
         [](EnforcerTest& t) { t.fakes.processTable->failure.reset(); },
         blocking({"example.com", "example.org"}, {"Game"}),
         Enforcer::Pass::commands,
         Capture::on,
         Focus::off,
         Changes{.apps = true},
         {},
         nothing},
        {"a capture refused: allow-list focus cannot be had",
         [](EnforcerTest& t) {
             t.parts.enforcer.stop();
             t.fakes.packetFilter->failure = "Operation not supported";
         },
         withAllowList(blocking({"example.com", "example.org"}, {"Game"})),
         Enforcer::Pass::tick,
         Capture::unavailable,
         Focus::unenforceable,
         Changes{},
         {},
         [](EnforcerTest& t) { EXPECT_FALSE(t.fakes.packetFilter->capturing); }},
        {"nothing to block any more",
         [](EnforcerTest& t) { t.fakes.packetFilter->failure.reset(); },
         blocking({}),
         Enforcer::Pass::tick,
         Capture::off,
         Focus::off,
         everything,
         {},
         [](EnforcerTest& t) {
             EXPECT_FALSE(t.hostsBlocks("example.com"));
             EXPECT_TRUE(t.fakes.domainRouting->routed.empty());
             EXPECT_FALSE(t.fakes.browserPolicies->locked);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.meanwhile(*this);
        const EnforcementReport report = parts.enforcer.apply(row.decision, row.pass);
        EXPECT_EQ(report.capture, row.capture);
        EXPECT_EQ(report.allowListFocus, row.allowListFocus);
        EXPECT_EQ(report.changed, row.changed);
        EXPECT_EQ(report.failures, row.failures);
        row.effects(*this);
    }
}

// How far the block reaches, as the pass reports it and state.json and `vantryd status` then say
// it: each row one machine (what it lacks, set up before the daemon is built on it) at 11:00 in
// focus with three sites blocked, or at 12:10 on the lunch break.
TEST(NameBlockingReportTest, TheBlocksReachAndWhatFallsShortAreReportedFromWhatIsInForce) {
    struct Machine {
        TempRoot root;
        FakePlatform fakes;
        std::optional<Subsystems> parts;
        std::optional<Daemon> daemon;
    };
    struct Row {
        const char* label;
        std::string listenAddress;
        // Before the daemon is built: the routing's kind is read once, at construction.
        std::function<void(FakePlatform&)> machine;
        int hour;
        int minute;
        // The line, given how many bypass names lead the routing's list.
        std::function<std::string(size_t)> line;
    };
    const std::string noUpstream =
        "no DNS capture: the DNS forwarder knows no DNS server beyond this machine to pass the other lookups "
        "to; the capture follows once it has one";
    const std::string routedAll =
        "every sub-domain of a blocked site, for the programs that ask the system's resolver (DNS routing)";
    const auto onlyLoopbackUpstream = [](FakePlatform& fakes) {
        fakes.dynamicStore->entries[std::string(globalDNSKey)] =
            json::Json{{"ServerAddresses", {"127.0.0.53"}}};
    };
    const std::vector<Row> rows = {
        {"captured", "127.0.0.1", [](FakePlatform&) {}, 11, 0,
         [](size_t) { return "every sub-domain of a blocked site, for every program (DNS capture)"; }},
        {"no upstream: the resolver files route", "127.0.0.1", onlyLoopbackUpstream, 11, 0,
         [&](size_t) { return routedAll + " \u2014 " + noUpstream; }},
        {"no upstream: the resolver routes every domain", "127.0.0.1",
         [&](FakePlatform& fakes) {
             onlyLoopbackUpstream(fakes);
             fakes.domainRouting->filesRoute = false;
             fakes.domainRouting->routesHeld = SIZE_MAX;
         },
         11, 0, [&](size_t) { return routedAll + " \u2014 " + noUpstream; }},
        {"no upstream: the routing's limit leaves two domains out", "127.0.0.1",
         [&](FakePlatform& fakes) {
             onlyLoopbackUpstream(fakes);
             fakes.domainRouting->filesRoute = false;
             fakes.domainRouting->routesHeld = SIZE_MAX;
             fakes.domainRouting->routable = 5;
         },
         11, 0,
         [&](size_t bypass) {
             return "every sub-domain of " + std::to_string(5 - bypass) +
                    " of 3 blocked domains (DNS routing), the others by listed name only (hosts file) \u2014 "
                    "DNS routing holds at most 5 domains; " +
                    noUpstream;
         }},
        {"the capture refused, systemd-resolved stopped", "127.0.0.1",
         [](FakePlatform& fakes) {
             fakes.packetFilter->failure = "Operation not supported";
             fakes.domainRouting->filesRoute = false;
             fakes.domainRouting->hindranceText =
                 "systemd-resolved is not running (sudo systemctl start systemd-resolved)";
         },
         11, 0,
         [](size_t) {
             return "only the listed names, not their other sub-domains (hosts file) \u2014 no DNS routing: "
                    "systemd-resolved is not running (sudo systemctl start systemd-resolved); no DNS "
                    "capture: this machine cannot capture DNS (Operation not supported)";
         }},
        {"the forwarder cannot listen", "not-an-address", [](FakePlatform&) {}, 11, 0,
         [](size_t) {
             return "only the listed names, not their other sub-domains (hosts file) \u2014 no DNS capture: "
                    "the DNS forwarder cannot listen on not-an-address:0 (Invalid argument), retried";
         }},
        {"on a break", "127.0.0.1", [](FakePlatform&) {}, 12, 10,
         [](size_t) { return "nothing is blocked now"; }},
    };
    const Calendar newYork = Calendar::named("America/New_York");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Machine machine;
        machine.root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        machine.fakes.dynamicStore->entries[std::string(globalDNSKey)] =
            json::Json{{"ServerAddresses", {"192.0.2.1"}}};
        row.machine(machine.fakes);
        machine.parts.emplace(machine.root.paths(), machine.fakes.platform(),
                              DaemonSettings{row.listenAddress, 0, "America/New_York"});
        machine.daemon.emplace(*machine.parts);
        machine.fakes.clock->set(harnessDay(row.hour, row.minute));
        machine.daemon->prepare();
        const Status stored = machine.parts->store.replaceConfig(
            DaemonHarness::blockingWithLunch({"example.com", "example.org", "example.net"}));
        ASSERT_TRUE(stored.ok()) << stored.description();
        machine.daemon->tick();

        const std::string line = row.line(machine.parts->endpoints.bypassNames().size());
        const DaemonState state = DaemonState::load(machine.root.paths().stateFile());
        ASSERT_TRUE(state.nameBlocking);
        EXPECT_EQ(state.nameBlocking->line(), line);
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(statusCommand(machine.root.paths(), machine.fakes.platform(), in, out, err, newYork), 0);
        EXPECT_NE(out.str().find("Name blocking: " + line + "\n"), std::string::npos) << out.str();
    }
}

}  // namespace
}  // namespace vantry
