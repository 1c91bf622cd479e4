#pragma once

// The daemon's keeper of daily statistics: today's record in memory, fed by the
// tick (blocked DNS queries, the phase in force), the process blocker and the
// schedule commands through verbs; one JSON file per day in the statistics directory,
// a new record at midnight, pruning of old files once a day and deletion on
// request. Nothing here reports an error to its caller.
//
// The statistics directory and its files belong to the console user, so that user
// controls the directory's entries while root writes, prunes and deletes in it.
// Everything done in there therefore works through descriptors and never follows
// a link: a link planted under any name is replaced, unlinked or skipped, never
// written through, chowned, chmodded or descended into.
//
// All operations run on the tick thread, except the final flush at shutdown, which
// the daemon runs under its tick lock so that it never overlaps a tick.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/blocked_query.hpp"
#include "core/calendar.hpp"
#include "core/daily_stats.hpp"
#include "core/device_identity.hpp"
#include "core/minute_deduper.hpp"
#include "core/phase_time_accumulator.hpp"
#include "core/site_index.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/device_registry.hpp"

namespace vantry {

class StatsRecorder {
  public:
    // Old files are pruned at most this often.
    static constexpr double pruneIntervalSeconds = 86400;
    // A day counts blocked queries for at most this many different sites; a site first seen
    // beyond it is not counted. Allow-list focus refuses every name outside its list, so
    // without a bound a day's record would grow with every site the day's lookups name.
    static constexpr size_t maxBlockedSites = 10000;

    // `calendar` gives the calendar every day key is taken in, `consoleUID` the
    // user the files are handed to (asked each time ownership is set; absent:
    // nobody, the files stay root's), `deviceID` the machine identifier stored in
    // new records. Loads today's record.
    StatsRecorder(const VantryPaths& paths, Clock& clock, std::function<Calendar()> calendar,
                  std::function<std::optional<uid_t>()> consoleUID, std::function<std::string()> deviceID);

    // Counts each blocked query once per site and clock minute, for at most
    // `maxBlockedSites` sites a day.
    void recordBlockedQueries(const std::vector<BlockedQuery>& queries);
    // Counts a termination once per application (letter case ignored) and minute,
    // under the name as configured.
    void recordAppTerminated(const BlockedApp& app, Moment at);
    // Credits the time since the previous call to the phase given then.
    void recordPhase(PhaseTimeAccumulator::Phase phase, Moment at);
    // Forgets when the phase was last credited, so a gap (sleep, stall) counts for no phase.
    void restartPhaseTiming();
    // The schedule commands' counters, each in the record of the day of `at`; saturating.
    void countPause(Moment at);
    void countPostponement(Moment at, int64_t minutes);
    void countBreakEndedEarly(Moment at);
    // Seconds an allowance's opening spent, in the record of `dayKey`, the day it started on
    // (which an opening across midnight has already left at `now`).
    void recordAllowanceSpent(const std::string& name, int64_t seconds, const std::string& dayKey,
                              Moment now);
    // Names blocked domains by these sites from now on.
    void useSites(SiteIndex sites);
    // Moves to the record of `at`'s day when that is not today's, writing the old one first.
    void rollIfNeeded(Moment at);
    // Writes today's record when it has unsaved changes, and any other day's whose
    // write failed; a record stays unsaved (in memory) until its write succeeds.
    void flush();
    // The heartbeat's share: roll over, flush, and prune at most once a day.
    void flushIfDirty(Moment now);
    // Deletes every entry of the statistics directory and starts today afresh.
    void deleteAll();

    // The record of the current day (of the last roll-over), as counted so far.
    const DailyStats& today() const { return _today; }
    // Whether `today()` holds changes not yet written.
    bool hasUnsavedChanges() const { return _dirty; }

  private:
    // The day's record from disk, or a fresh empty one.
    DailyStats load(const std::string& day) const;
    // True when written; a failure is logged.
    bool write(const DailyStats& stats);
    // The record of `day`: an unsaved one taken back from memory, else from disk.
    DailyStats record(const std::string& day);
    // Writes another day's record, keeping it in memory when that fails.
    void keep(DailyStats stats);
    void prune(Moment now);
    // Raises counters of the record of `at`'s day.
    void count(Moment at, const std::function<void(DailyStats&)>& raise);

    std::filesystem::path _statsDir;
    Clock& _clock;
    std::function<Calendar()> _calendar;
    std::function<std::optional<uid_t>()> _consoleUID;
    std::function<std::string()> _deviceID;
    DailyStats _today;
    SiteIndex _siteIndex;
    MinuteDeduper _dnsDeduper;
    MinuteDeduper _appDeduper;
    PhaseTimeAccumulator _accumulator{10};
    bool _dirty = false;
    std::map<std::string, DailyStats> _unsavedDays;
    std::optional<Moment> _lastPrune;
};

// The source of the machine identifier on this platform: the registry's hardware
// identifier, else its stored fallback, else a new one kept there. Only the digest
// (DeviceIdentity::id) ever leaves the process.
DeviceIdentity::Source deviceIdentitySource(DeviceRegistry& registry);

}  // namespace vantry
