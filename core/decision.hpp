#pragma once

// What a pass puts in force, decided in one place from everything it depends on: the schedule
// at the trusted time, made no looser by the wall clock's time or by the zone in force a day
// ago, less what the open allowances take out; and what follows from it for the browsers'
// lock, the DNS capture, allow-list focus and the statistics. A pure function of its inputs:
// no clock is read and nothing is asked of the system.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/allowance_state.hpp"
#include "core/calendar.hpp"
#include "core/enforcement.hpp"
#include "core/moment.hpp"
#include "core/override_sheet.hpp"
#include "core/pending_request.hpp"
#include "core/phase_time_accumulator.hpp"
#include "core/schedule_engine.hpp"
#include "core/stored_config.hpp"

namespace vantry {

// Everything a decision is taken on. The configuration is referred to, not copied: its lists
// can hold many thousand names.
struct DecisionInputs {
    const StoredConfig& config;
    // A number that changes with every change of `config`: while it holds, the lists of the
    // configuration are taken as unchanged and not read again.
    uint64_t configRevision = 0;
    const std::vector<BreakOverride>& overrides;
    std::optional<Moment> pausedUntil;
    // The trusted time, and the wall clock's when someone set it away from the trusted time.
    Moment now{};
    std::optional<Moment> wallClock;
    // The machine's zone, and while a change of it settles, the zone in force before it.
    Calendar calendar;
    std::optional<Calendar> previousCalendar;
    // How each configured allowance stands; those with an opening are open.
    std::vector<AllowanceState> allowances;
    // The loosening commands waiting out a cooling-off delay (the lock itself is the
    // configuration's).
    std::span<const PendingRequest> pending;
};

struct Decision {
    // What is blocked: the phase is the schedule's at the trusted time in the machine's zone.
    Enforcement enforcement;
    // Every site of the configuration, blocked now or not, as a decision expands them: their
    // answers are watched so that their connections can be cut when they become blocked.
    DomainList configuredSites = std::make_shared<const NameList>();
    // An allow list is configured: the answers of every name are watched.
    bool watchEveryName = false;
    // The browsers' policies against encrypted DNS stand while sites can be blocked at all,
    // whatever the schedule says (browsers read them only when they start).
    bool browserLock = false;
    // Every lookup of the machine should pass the forwarder: while anything is blocked, while
    // allow-list focus is in force, and through breaks while an allow list is configured, so
    // that the connections a break's lookups lead to can be cut when it ends. Whether the
    // machine can be captured is the enforcer's to find out.
    bool captureWanted = false;
    // Allow-list focus is in force: only `enforcement.allowed` may resolve.
    bool allowListFocus = false;
    // What the statistics credit the time to; nothing before setup.
    std::optional<PhaseTimeAccumulator::Phase> statisticsPhase;
    // How the allowances stand, as the inputs gave them; and the names of the open ones whose
    // site or application the block would hold now, whose time therefore counts.
    std::vector<AllowanceState> allowances;
    std::vector<std::string> spending;
    // How the user's locks stand now: a lock that is over is none.
    CommitmentStatus commitment;
};

// The decision for `inputs`, the sites expanded through `memo`.
Decision decide(const DecisionInputs& inputs, ScheduleEngine::ExpansionMemo& memo);

}  // namespace vantry
