#include "core/decision.hpp"

#include <algorithm>

#include "core/allowance_exemption.hpp"
#include "core/commitment_rule.hpp"

namespace vantry {

namespace {

std::optional<PhaseTimeAccumulator::Phase> statisticsPhase(const Enforcement& enforcement) {
    if (!enforcement.configured) return std::nullopt;
    if (enforcement.pausedUntil) return PhaseTimeAccumulator::Phase::paused;
    if (!enforcement.phase.isFocus()) return PhaseTimeAccumulator::Phase::onBreak;
    return PhaseTimeAccumulator::Phase::focus;
}

// The configured allowances that stand open.
std::vector<Allowance> openAllowances(const DecisionInputs& inputs) {
    std::vector<Allowance> open;
    for (const Allowance& allowance : inputs.config.allowances) {
        const bool opened = std::any_of(
            inputs.allowances.begin(), inputs.allowances.end(),
            [&](const AllowanceState& state) { return state.name == allowance.name && state.openUntil; });
        if (opened) open.push_back(allowance);
    }
    return open;
}

}  // namespace

Decision decide(const DecisionInputs& inputs, ScheduleEngine::ExpansionMemo& memo) {
    const StoredConfig& config = inputs.config;
    // The sites' lists change only with the configuration: at steady state they are not read.
    memo.useVersion(inputs.configRevision);
    const auto scheduleAt = [&](Moment moment, const Calendar& calendar) {
        return ScheduleEngine::enforcement(moment, config, inputs.overrides, inputs.pausedUntil, calendar,
                                           memo);
    };
    // The schedule at the trusted time decides. Neither a wall clock set elsewhere nor a zone
    // changed in the last day may loosen it: their decisions only add to it.
    Enforcement blocking = scheduleAt(inputs.now, inputs.calendar);
    if (inputs.wallClock) blocking = stricter(blocking, scheduleAt(*inputs.wallClock, inputs.calendar));
    if (inputs.previousCalendar)
        blocking = stricter(blocking, scheduleAt(inputs.now, *inputs.previousCalendar));

    Decision decision;
    // What the daily allowances opened is left out of the block, in every zone's decision alike;
    // the time an opening's site or application was free anyway is not spent.
    const std::vector<Allowance> open = openAllowances(inputs);
    for (const Allowance& allowance : open) {
        if (blocks(blocking, allowance)) decision.spending.push_back(allowance.name);
    }
    decision.enforcement = open.empty() ? std::move(blocking) : exempting(blocking, open);
    decision.allowances = inputs.allowances;

    const Enforcement& enforcement = decision.enforcement;
    decision.configuredSites = ScheduleEngine::configuredDomains(config, memo);
    decision.watchEveryName = !config.allowlist.empty();
    decision.browserLock =
        config.isConfigured() && config.lockBrowserDNS && !decision.configuredSites->empty();
    decision.allowListFocus = enforcement.allowed != nullptr;
    decision.captureWanted = !enforcement.domains->empty() || decision.allowListFocus ||
                             (decision.watchEveryName && enforcement.configured && !enforcement.pausedUntil);
    decision.statisticsPhase = statisticsPhase(enforcement);
    decision.commitment = CommitmentRule::standing(config.commitment, inputs.pending, inputs.now);
    return decision;
}

}  // namespace vantry
