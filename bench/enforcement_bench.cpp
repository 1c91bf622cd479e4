// One tick at steady state with a blocklist of n domains: the daemon's whole tick
// (decision, forwarder, hosts file, resolver directory, statistics) on a temporary
// root; the first tick of a cold start, and the tick that carries a command's effect;
// and, to see where the time goes without the daemon's memo, the schedule
// engine's enforcement from scratch, then the managed block for it and the hosts text
// updated with that block (which already holds it, so nothing changes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/hosts_file.hpp"
#include "core/schedule_engine.hpp"
#include "support/daemon_harness.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace {

using namespace vantry;

struct Setup {
    Calendar calendar = Calendar::named("Europe/Berlin");
    Moment now = calendar.moment(2024, 3, 6, 10, 0);  // a Wednesday morning: focus
    StoredConfig config;
    std::vector<BreakOverride> overrides;
    std::string hosts;

    explicit Setup(int64_t count) {
        config = StoredConfig::empty();
        config.passwordConfigured = true;  // autoAddWWW stays on: 2n names are blocked
        for (int64_t i = 0; i < count; ++i)
            config.blocklist.push_back("site" + std::to_string(i) + ".example");
        // A few platforms whose companions join the list, a working-day schedule and rules.
        config.blocklist.insert(config.blocklist.end(), {"youtube.com", "reddit.com", "x.com"});
        BreakWindow lunch;
        lunch.start = "12:00";
        lunch.end = "13:00";
        lunch.days = std::vector<int64_t>{2, 3, 4, 5, 6};
        BreakWindow evening;
        evening.start = "18:00";
        evening.end = "08:00";
        config.breaks = {lunch, evening};
        BlockRule always;
        always.timing = RuleTiming::always();
        always.websites = {"news.example", "shop.example"};
        BlockRule windows;
        windows.timing = RuleTiming::windows({lunch});
        windows.websites = {"video.example"};
        config.rules = {always, windows};
        overrides = {{config.breaks[0].id, calendar.dayKey(now), 15, std::nullopt}};

        const Enforcement decision =
            ScheduleEngine::enforcement(now, config, overrides, std::nullopt, calendar);
        hosts = HostsFile::updating("127.0.0.1\tlocalhost\n::1\tlocalhost\n",
                                    HostsFile::section(*decision.domains));
    }
};

// The daemon on a temporary root holding the setup's hosts file and overrides, its
// clock at the setup's moment, started and configured; its first tick still to come.
struct ConfiguredDaemon {
    testing::LogRecorder quiet;
    testing::DaemonHarness harness;

    explicit ConfiguredDaemon(const Setup& setup)
        : harness(DaemonSettings{"127.0.0.1", 0, setup.calendar.zoneName()}) {
        const testing::TempRoot& root = harness.root;
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost\n");
        harness.fakes.clock->set(setup.now);
        OverrideSheet sheet;
        sheet.overrides = setup.overrides;
        root.write(root.paths().overridesFile(), json::encode(sheet.encode()));
        harness.daemon.prepare();
        harness.configure(setup.config);
    }

    bool blockWritten(const Setup& setup) const {
        return testing::TempRoot::read(harness.root.paths().hostsFile()) == setup.hosts;
    }
};

// This process's resident memory in megabytes (VmRSS), or 0 where it cannot be read.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every further tick at the same moment is steady: most find everything in place. The
// median, the mean and the slowest tick show whether some ticks still stall (a read
// back of the whole resolver directory would).
// `daemon_rss_mb` is what the process grew by from before the daemon was built to
// after the measured ticks: the daemon's own memory, without the benchmark's setup.
void BM_DaemonTick(benchmark::State& state) {
    const Setup setup(state.range(0));
    const double residentBefore = residentMegabytes();
    ConfiguredDaemon configured(setup);
    Daemon& daemon = configured.harness.daemon;
    daemon.tick();
    daemon.tick();
    if (!configured.blockWritten(setup)) state.SkipWithError("the block was not written");
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        daemon.tick();
        milliseconds.push_back(millisecondsSince(start));
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.back();
    state.counters["daemon_rss_mb"] = residentMegabytes() - residentBefore;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DaemonTick)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A cold start: the first tick writes the hosts block and every resolver file.
void BM_ColdStartFirstTick(benchmark::State& state) {
    const Setup setup(state.range(0));
    for (auto _ : state) {
        ConfiguredDaemon configured(setup);
        const auto start = std::chrono::steady_clock::now();
        configured.harness.daemon.tick();
        state.SetIterationTime(millisecondsSince(start) / 1000);
        if (!configured.blockWritten(setup)) state.SkipWithError("the block was not written");
    }
}
BENCHMARK(BM_ColdStartFirstTick)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The tick that carries a command's effect, and so holds back its answer: a pause
// (the block lifted), a resume (the block put back), a site added (a new list and a
// new site index). Each iteration changes the state as the command's handler does,
// then times the tick.
enum class Command { pause, resume, add };

void BM_CommandTick(benchmark::State& state) {
    const Setup setup(state.range(0));
    const auto command = static_cast<Command>(state.range(1));
    ConfiguredDaemon configured(setup);
    testing::DaemonHarness& harness = configured.harness;
    harness.daemon.tick();
    if (!configured.blockWritten(setup)) state.SkipWithError("the block was not written");
    StoredConfig config = setup.config;
    int added = 0;
    const auto stored = [&](const Status& status) {
        if (!status.ok()) state.SkipWithError(("the change was not stored: " + status.description()).c_str());
    };
    for (auto _ : state) {
        switch (command) {
            case Command::pause:
                stored(harness.parts.store.pauseUntil(setup.now + std::chrono::minutes(10)));
                break;
            case Command::resume:
                stored(harness.parts.store.pauseUntil(setup.now + std::chrono::minutes(10)));
                harness.daemon.tick();
                stored(harness.parts.store.clearPause());
                break;
            case Command::add:
                config.blocklist.push_back("added" + std::to_string(added++) + ".example");
                harness.configure(config);
                break;
        }
        const auto start = std::chrono::steady_clock::now();
        harness.daemon.tick();
        state.SetIterationTime(millisecondsSince(start) / 1000);
        if (command == Command::pause) {
            stored(harness.parts.store.clearPause());
            harness.daemon.tick();
        }
    }
}
BENCHMARK(BM_CommandTick)
    ->ArgNames({"domains", "command"})
    ->ArgsProduct({{100000}, {int(Command::pause), int(Command::resume), int(Command::add)}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Commands as they reach the daemon: `burst` adds of one site each dropped into the inbox
// at once, served by command turns (file checks, handlers, the configuration written, one
// enforcement pass, the answers) until every one is answered. `burst` 1 is one round trip
// of `vantryctl add` without the companion's side.
void BM_AddCommands(benchmark::State& state) {
    const Setup setup(state.range(0));
    const auto burst = static_cast<int>(state.range(1));
    ConfiguredDaemon configured(setup);
    testing::DaemonHarness& harness = configured.harness;
    constexpr uid_t console = 4242;
    harness.fakes.consoleUser->uid = console;
    harness.daemon.tickOnce();
    harness.daemon.awaitCommands();  // the inbox watch starts
    const VantryPaths paths = harness.root.paths();
    int added = 0;
    for (auto _ : state) {
        std::vector<std::string> ids;
        for (int n = 0; n < burst; ++n) {
            CommandEnvelope add;
            add.id = "add-" + std::to_string(added);
            add.action = CommandAction::addBlocked;
            add.blocklist = std::vector<std::string>{"burst" + std::to_string(added++) + ".example"};
            const std::filesystem::path file = paths.inboxDir() / ("cmd-" + add.id + ".json");
            harness.root.write(file, json::encode(add.encode()));
            if (::chown(file.c_str(), console, console) != 0) state.SkipWithError("chown failed");
            ids.push_back(add.id);
        }
        const auto start = std::chrono::steady_clock::now();
        harness.fakes.inboxEvents->arrivals = 1;
        harness.daemon.awaitCommands();
        state.SetIterationTime(millisecondsSince(start) / 1000);
        for (const std::string& id : ids) {
            if (!std::filesystem::exists(paths.outboxDir() / ("resp-" + id + ".json")))
                state.SkipWithError("a command was not answered");
        }
    }
    state.counters["daemon_rss_mb"] = residentMegabytes();
}
BENCHMARK(BM_AddCommands)
    ->ArgNames({"domains", "burst"})
    ->ArgsProduct({{1000, 100000}, {1, 100}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EnforcementAndHostsUpdate(benchmark::State& state) {
    const Setup setup(state.range(0));
    size_t names = 0;
    for (auto _ : state) {
        const Enforcement decision = ScheduleEngine::enforcement(setup.now, setup.config, setup.overrides,
                                                                 std::nullopt, setup.calendar);
        const std::string block = HostsFile::section(*decision.domains);
        const std::string updated = HostsFile::updating(setup.hosts, block);
        if (updated != setup.hosts) state.SkipWithError("the hosts text was not at steady state");
        names = decision.domains->size();
        benchmark::DoNotOptimize(updated.data());
    }
    state.counters["names"] = double(names);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EnforcementAndHostsUpdate)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The two halves on their own, to see where the time goes.
void BM_EnforcementOnly(benchmark::State& state) {
    const Setup setup(state.range(0));
    for (auto _ : state) {
        Enforcement decision = ScheduleEngine::enforcement(setup.now, setup.config, setup.overrides,
                                                           std::nullopt, setup.calendar);
        benchmark::DoNotOptimize(decision.domains->front().data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EnforcementOnly)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_HostsSectionAndUpdating(benchmark::State& state) {
    const Setup setup(state.range(0));
    const Enforcement decision =
        ScheduleEngine::enforcement(setup.now, setup.config, setup.overrides, std::nullopt, setup.calendar);
    for (auto _ : state) {
        const std::string updated = HostsFile::updating(setup.hosts, HostsFile::section(*decision.domains));
        benchmark::DoNotOptimize(updated.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HostsSectionAndUpdating)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
