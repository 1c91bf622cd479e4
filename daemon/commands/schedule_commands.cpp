// The commands that move the boundary between focus and breaks for today:
// postponing the next break, pausing, resuming, and ending a break (and any
// pause) early. Only pausing loosens the block and needs the password.

#include <algorithm>
#include <functional>

#include "core/pause_state.hpp"
#include "core/schedule_engine.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/log.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

void Daemon::countStatistics(Moment at, const std::function<void(DailyStats&)>& raise) {
    // Rolls first so that the count lands in the file of the day it happened on.
    stats->rollIfNeeded(at);
    raise(stats->today);
    stats->dirty = true;
    stats->flush();
}

CommandResponse Daemon::handlePostponeBreak(const CommandEnvelope& envelope) {
    const Moment moment = now();
    if (!config.isConfigured()) return CommandResponse::failure(envelope.id, "Vantry is not configured yet.");
    if (!envelope.postponeMinutes || *envelope.postponeMinutes < 1) {
        return CommandResponse::failure(envelope.id, "Postpone requires a positive number of minutes.");
    }
    const int64_t minutes = std::min(*envelope.postponeMinutes, longestPostponement);
    const Phase phase = ScheduleEngine::phase(moment, config.breaks, overrides.overrides, calendar());
    if (!phase.isFocus()) {
        return CommandResponse::failure(
            envelope.id, "A break is already running \u2014 you can only postpone a break before it starts.");
    }
    const ConcreteBreak* next = phase.nextBreak();
    if (next == nullptr)
        return CommandResponse::failure(envelope.id, "There is no upcoming break to postpone.");

    for (const BreakSource& source : next->sources)
        overrides.addDelay(minutes, source.windowID, source.dayKey);
    persistOverrides();
    enforce();
    ticksSinceHeartbeat = dueAtOnce;
    log("break \u201c" + next->name + "\u201d postponed by " + std::to_string(minutes) + " min (now at " +
        dateDescription(Calendar::addingMinutes(next->start(), minutes)) + ")");
    countStatistics(moment, [minutes](DailyStats& today) {
        today.postponements += 1;
        today.postponedMinutes += minutes;
    });
    return CommandResponse::success(envelope.id, "Postponed by " + std::to_string(minutes) + " minutes.");
}

CommandResponse Daemon::handlePause(const CommandEnvelope& envelope) {
    const Moment moment = now();
    if (!config.password) {
        return CommandResponse::failure(envelope.id, "Vantry is not configured yet \u2014 run Setup first.");
    }
    if (std::optional<std::string> refusal = passwordCheck(envelope)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }
    if (!envelope.pauseMinutes || *envelope.pauseMinutes < 1) {
        return CommandResponse::failure(envelope.id, "Pause requires a positive number of minutes.");
    }
    const int64_t minutes = std::min(*envelope.pauseMinutes, PauseState::maxMinutes);
    pausedUntil = Calendar::addingMinutes(moment, minutes);
    persistPause();
    enforce();
    ticksSinceHeartbeat = dueAtOnce;
    log("blocking paused for " + std::to_string(minutes) + " min (until " + dateDescription(*pausedUntil) +
        ")");
    countStatistics(moment, [](DailyStats& today) { today.pauses += 1; });
    return CommandResponse::success(envelope.id,
                                    "Blocking paused for " + std::to_string(minutes) + " minutes.");
}

CommandResponse Daemon::handleResume(const CommandEnvelope& envelope) {
    if (!pausedUntil) return CommandResponse::success(envelope.id, "Blocking was not paused.");
    pausedUntil.reset();
    persistPause();
    enforce();
    ticksSinceHeartbeat = dueAtOnce;
    log("pause ended early \u2014 blocking resumed");
    return CommandResponse::success(envelope.id, "Blocking resumed.");
}

CommandResponse Daemon::handleEndBreak(const CommandEnvelope& envelope) {
    const Moment moment = now();
    if (!config.isConfigured()) return CommandResponse::failure(envelope.id, "Vantry is not configured yet.");
    const Phase phase = ScheduleEngine::phase(moment, config.breaks, overrides.overrides, calendar());

    std::optional<ConcreteBreak> ended;
    if (!phase.isFocus()) {
        ended = *phase.currentBreak();
        for (const BreakSource& source : ended->sources) {
            overrides.endOccurrence(source.windowID, source.dayKey, moment);
        }
        persistOverrides();
    }
    const bool pauseCleared = pausedUntil.has_value();
    if (pauseCleared) {
        pausedUntil.reset();
        persistPause();
    }
    if (!ended && !pauseCleared) return CommandResponse::failure(envelope.id, "Blocking is already active.");

    enforce();
    ticksSinceHeartbeat = dueAtOnce;
    if (!ended) {
        log("pause cleared by the user \u2014 blocking started");
    } else {
        countStatistics(moment, [](DailyStats& today) { today.breaksEndedEarly += 1; });
        log("break \u201c" + ended->name + "\u201d ended early by the user (was due to end at " +
            dateDescription(ended->end()) + ")" + (pauseCleared ? " \u2014 pause cleared as well" : ""));
    }
    return CommandResponse::success(envelope.id, "Blocking started.");
}

}  // namespace vantry
