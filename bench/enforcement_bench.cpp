// One tick at steady state with a blocklist of n domains: the daemon's whole tick
// (decision, forwarder, hosts file, resolver directory, statistics) on a temporary
// root; and, to see where the time goes without the daemon's memo, the schedule
// engine's enforcement from scratch, then the managed block for it and the hosts text
// updated with that block (which already holds it, so nothing changes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/calendar.hpp"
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

// The daemon on a temporary root, configured with the setup's configuration, after
// the ticks that write the block: every further tick at the same moment is steady.
void BM_DaemonTick(benchmark::State& state) {
    const Setup setup(state.range(0));
    testing::DaemonHarness harness(DaemonSettings{"127.0.0.1", 0, setup.calendar.zoneName()});
    testing::LogRecorder quiet;
    const testing::TempRoot& root = harness.root;
    Daemon& daemon = harness.daemon;
    root.write("etc/hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    harness.fakes.clock->set(setup.now);
    OverrideSheet sheet;
    sheet.overrides = setup.overrides;
    root.write(root.paths().overridesFile(), json::encode(sheet.encode()));
    daemon.prepare();
    harness.configure(setup.config);
    daemon.tick();
    daemon.tick();
    if (testing::TempRoot::read(root.paths().hostsFile()) != setup.hosts)
        state.SkipWithError("the block was not written");
    // Most ticks find everything in place; every rescanEveryTicks-th one also reads the
    // resolver directory back. The median and the slowest tick show the two apart.
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        daemon.tick();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.back();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DaemonTick)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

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
        benchmark::DoNotOptimize(decision.domains->data());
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
