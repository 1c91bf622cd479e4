#include "daemon/commands/schedule_commands.hpp"

#include <algorithm>

#include "core/pause_state.hpp"
#include "core/schedule_engine.hpp"
#include "daemon/base/log.hpp"
#include "daemon/commands/command_authority.hpp"
#include "daemon/config/config_store.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

CommandResponse unsavedChange(const CommandEnvelope& envelope, const Status& failure) {
    return CommandResponse::failure(envelope.id,
                                    "The change could not be saved (" + failure.description() +
                                        "), so it was not made. Try again when the disk has room.");
}

ScheduleCommands::ScheduleCommands(CommandServices services) : _services(services) {}

CommandResponse ScheduleCommands::postponeBreak(const CommandEnvelope& envelope, DueWork& due) {
    const Moment now = _services.now();
    ConfigStore& store = _services.store;
    if (!store.config().isConfigured())
        return CommandResponse::failure(envelope.id, "Vantry is not configured yet.");
    if (!envelope.postponeMinutes || *envelope.postponeMinutes < 1) {
        return CommandResponse::failure(envelope.id, "Postpone requires a positive number of minutes.");
    }
    const int64_t minutes = std::min(*envelope.postponeMinutes, longestPostponement);
    const Phase phase =
        ScheduleEngine::phase(now, store.config().breaks, store.overrides().overrides, _services.calendar());
    if (!phase.isFocus()) {
        return CommandResponse::failure(
            envelope.id, "A break is already running \u2014 you can only postpone a break before it starts.");
    }
    const ConcreteBreak* next = phase.nextBreak();
    if (next == nullptr)
        return CommandResponse::failure(envelope.id, "There is no upcoming break to postpone.");

    if (Status saved = store.postpone(*next, minutes); !saved.ok()) return unsavedChange(envelope, saved);
    due.heartbeat = true;
    log("break \u201c" + next->name + "\u201d postponed by " + std::to_string(minutes) + " min (now at " +
        dateDescription(Calendar::addingMinutes(next->start(), minutes)) + ")");
    _services.stats.countPostponement(now, minutes);
    due.statisticsFlush = true;
    return CommandResponse::success(envelope.id, "Postponed by " + std::to_string(minutes) + " minutes.");
}

CommandResponse ScheduleCommands::pause(const CommandEnvelope& envelope, DueWork& due) {
    const Moment now = _services.now();
    ConfigStore& store = _services.store;
    if (!store.config().password) {
        return CommandResponse::failure(envelope.id, "Vantry is not configured yet \u2014 run Setup first.");
    }
    if (auto refusal = _services.authority.passwordCheck(envelope, store.config().password)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }
    if (!envelope.pauseMinutes || *envelope.pauseMinutes < 1) {
        return CommandResponse::failure(envelope.id, "Pause requires a positive number of minutes.");
    }
    const int64_t minutes = std::min(*envelope.pauseMinutes, PauseState::maxMinutes);
    const Moment until = Calendar::addingMinutes(now, minutes);
    if (Status saved = store.pauseUntil(until); !saved.ok()) return unsavedChange(envelope, saved);
    due.heartbeat = true;
    log("blocking paused for " + std::to_string(minutes) + " min (until " + dateDescription(until) + ")");
    _services.stats.countPause(now);
    due.statisticsFlush = true;
    return CommandResponse::success(envelope.id,
                                    "Blocking paused for " + std::to_string(minutes) + " minutes.");
}

CommandResponse ScheduleCommands::resume(const CommandEnvelope& envelope, DueWork& due) {
    ConfigStore& store = _services.store;
    if (!store.pausedUntil()) return CommandResponse::success(envelope.id, "Blocking was not paused.");
    if (Status saved = store.clearPause(); !saved.ok()) return unsavedChange(envelope, saved);
    due.heartbeat = true;
    log("pause ended early \u2014 blocking resumed");
    return CommandResponse::success(envelope.id, "Blocking resumed.");
}

CommandResponse ScheduleCommands::endBreak(const CommandEnvelope& envelope, DueWork& due) {
    const Moment now = _services.now();
    ConfigStore& store = _services.store;
    if (!store.config().isConfigured())
        return CommandResponse::failure(envelope.id, "Vantry is not configured yet.");
    const Phase phase =
        ScheduleEngine::phase(now, store.config().breaks, store.overrides().overrides, _services.calendar());

    std::optional<ConcreteBreak> ended;
    if (!phase.isFocus()) {
        if (Status saved = store.endEarly(*phase.currentBreak(), now); !saved.ok())
            return unsavedChange(envelope, saved);
        ended = *phase.currentBreak();
    }
    // A break ended early is already stored; a pause that then cannot be cleared stays
    // (and is not mentioned), and only a pause alone that cannot be cleared is refused.
    bool pauseCleared = false;
    if (store.pausedUntil()) {
        const Status cleared = store.clearPause();
        if (!cleared.ok() && !ended) return unsavedChange(envelope, cleared);
        pauseCleared = cleared.ok();
    }
    if (!ended && !pauseCleared) return CommandResponse::failure(envelope.id, "Blocking is already active.");

    due.heartbeat = true;
    if (!ended) {
        log("pause cleared by the user \u2014 blocking started");
    } else {
        _services.stats.countBreakEndedEarly(now);
        due.statisticsFlush = true;
        log("break \u201c" + ended->name + "\u201d ended early by the user (was due to end at " +
            dateDescription(ended->end()) + ")" + (pauseCleared ? " \u2014 pause cleared as well" : ""));
    }
    return CommandResponse::success(envelope.id, "Blocking started.");
}

}  // namespace vantry
