// One tick's decision and hosts-file work at steady state: the schedule engine's
// enforcement for a blocklist of n domains, then the managed block for it and the
// hosts text updated with that block (which already holds it, so nothing changes).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/hosts_file.hpp"
#include "core/schedule_engine.hpp"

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
                                    HostsFile::section(decision.domains));
    }
};

void BM_EnforcementAndHostsUpdate(benchmark::State& state) {
    const Setup setup(state.range(0));
    size_t names = 0;
    for (auto _ : state) {
        const Enforcement decision = ScheduleEngine::enforcement(setup.now, setup.config, setup.overrides,
                                                                 std::nullopt, setup.calendar);
        const std::string block = HostsFile::section(decision.domains);
        const std::string updated = HostsFile::updating(setup.hosts, block);
        if (updated != setup.hosts) state.SkipWithError("the hosts text was not at steady state");
        names = decision.domains.size();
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
        benchmark::DoNotOptimize(decision.domains.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EnforcementOnly)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_HostsSectionAndUpdating(benchmark::State& state) {
    const Setup setup(state.range(0));
    const Enforcement decision =
        ScheduleEngine::enforcement(setup.now, setup.config, setup.overrides, std::nullopt, setup.calendar);
    for (auto _ : state) {
        const std::string updated = HostsFile::updating(setup.hosts, HostsFile::section(decision.domains));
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
