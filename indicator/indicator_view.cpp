#include "indicator/indicator_view.hpp"

#include <cmath>
#include <utility>

namespace vantry {

namespace {

// How each condition looks. A new condition is a row here and its test in `conditionOf`.
struct Look {
    IndicatorCondition condition;
    const char* iconName;
    const char* status;
};

constexpr Look looks[] = {
    {IndicatorCondition::notRunning, "dialog-warning-symbolic", "NeedsAttention"},
    {IndicatorCondition::notConfigured, "dialog-information-symbolic", "NeedsAttention"},
    {IndicatorCondition::paused, "media-playback-pause-symbolic", "NeedsAttention"},
    {IndicatorCondition::onBreak, "changes-allow-symbolic", "Active"},
    {IndicatorCondition::allowanceOpen, "alarm-symbolic", "Active"},
    {IndicatorCondition::focus, "changes-prevent-symbolic", "Active"},
};

const Look& lookOf(IndicatorCondition condition) {
    for (const Look& look : looks) {
        if (look.condition == condition) return look;
    }
    return looks[0];
}

bool running(const std::optional<DaemonState>& state, Moment now) {
    return state && secondsBetween(state->updatedAt, now) <= double(IndicatorView::staleAfterSeconds);
}

bool isOpen(const AllowanceState& allowance, Moment now) {
    return allowance.openUntil && *allowance.openUntil > now;
}

const AllowanceState* firstOpen(const DaemonState& state, Moment now) {
    for (const AllowanceState& allowance : state.allowances) {
        if (isOpen(allowance, now)) return &allowance;
    }
    return nullptr;
}

IndicatorCondition conditionOf(const std::optional<DaemonState>& state, Moment now) {
    if (!running(state, now)) return IndicatorCondition::notRunning;
    if (!state->configured) return IndicatorCondition::notConfigured;
    if (state->pausedUntil && *state->pausedUntil > now) return IndicatorCondition::paused;
    if (state->phase == "break") return IndicatorCondition::onBreak;
    if (firstOpen(*state, now) != nullptr) return IndicatorCondition::allowanceOpen;
    return IndicatorCondition::focus;
}

std::string titleOf(IndicatorCondition condition, const std::optional<DaemonState>& state, Moment now,
                    const Calendar& calendar) {
    switch (condition) {
        case IndicatorCondition::notRunning:
            return "Vantry is not running";
        case IndicatorCondition::notConfigured:
            return "Vantry is not set up";
        case IndicatorCondition::paused:
            return "Paused \u2014 blocking resumes at " + countdownText(*state->pausedUntil, now, calendar);
        case IndicatorCondition::onBreak:
            return state->phaseEndsAt
                       ? "Break \u2014 focus at " + countdownText(*state->phaseEndsAt, now, calendar)
                       : "Break";
        case IndicatorCondition::allowanceOpen: {
            const AllowanceState& open = *firstOpen(*state, now);
            return "Focus \u2014 " + open.name + " open until " +
                   countdownText(*open.openUntil, now, calendar);
        }
        case IndicatorCondition::focus:
            return state->phaseEndsAt
                       ? "Focus \u2014 break at " + countdownText(*state->phaseEndsAt, now, calendar)
                       : "Focus \u2014 no break ahead";
    }
    return {};
}

std::string tooltipOf(IndicatorCondition condition, const std::optional<DaemonState>& state,
                      const Calendar& calendar) {
    if (condition == IndicatorCondition::notRunning) {
        return state ? "No heartbeat since " + calendar.clockTime(state->updatedAt) +
                           " \u2014 is vantryd running?"
                     : "No state to read \u2014 is vantryd installed and running?";
    }
    if (condition == IndicatorCondition::notConfigured) return "Run vantryctl setup to choose what to block.";
    std::string text;
    for (const AllowanceState& allowance : state->allowances) {
        if (!text.empty()) text += "\n";
        text += allowance.name + ": " + std::to_string(allowance.minutesLeft) + " min left today";
    }
    return text;
}

std::vector<IndicatorMenuItem> menuOf(IndicatorCondition condition, const std::string& title,
                                      const std::optional<DaemonState>& state, Moment now,
                                      const Calendar& calendar) {
    const bool answering =
        condition != IndicatorCondition::notRunning && condition != IndicatorCondition::notConfigured;
    std::vector<IndicatorMenuItem> menu = {
        {title, IndicatorCommand::none, "", false},
        {},
        {"Pause\u2026", IndicatorCommand::pause, "",
         answering && condition != IndicatorCondition::paused && condition != IndicatorCondition::onBreak},
        {"Resume", IndicatorCommand::resume, "", condition == IndicatorCondition::paused},
        {"End break", IndicatorCommand::endBreak, "", answering && state->phase == "break"},
        {"Add the site of\u2026", IndicatorCommand::addSite, "", answering},
        {"Open today\u2019s report", IndicatorCommand::openReport, "", true},
    };
    // The allowances matter only while their sites and applications are blocked.
    if (answering && condition != IndicatorCondition::onBreak && condition != IndicatorCondition::paused) {
        bool first = true;
        for (const AllowanceState& allowance : state->allowances) {
            const bool open = isOpen(allowance, now);
            if (!open && allowance.minutesLeft <= 0) continue;
            if (std::exchange(first, false)) menu.push_back({});
            if (open) {
                menu.push_back({"End " + allowance.name + " now (open until " +
                                    calendar.clockTime(*allowance.openUntil) + ")",
                                IndicatorCommand::endAllowance, allowance.name, true});
            } else {
                menu.push_back({"Start an allowance of " + allowance.name + " (" +
                                    std::to_string(allowance.minutesLeft) + " min left)",
                                IndicatorCommand::startAllowance, allowance.name, true});
            }
        }
    }
    menu.push_back({});
    menu.push_back({"Quit", IndicatorCommand::quit, "", true});
    return menu;
}

}  // namespace

std::string countdownText(Moment when, Moment now, const Calendar& calendar) {
    const double seconds = secondsBetween(now, when);
    const std::string clock = calendar.clockTime(when);
    if (seconds <= 0) return clock + " (now)";
    // A started minute counts: "in 1 min" until the moment itself.
    const auto minutes = int64_t(std::ceil(seconds / 60));
    if (minutes < 60) return clock + " (in " + std::to_string(minutes) + " min)";
    const int64_t rest = minutes % 60;
    return clock + " (in " + std::to_string(minutes / 60) + " h " + (rest < 10 ? "0" : "") +
           std::to_string(rest) + " min)";
}

std::string whyClosedText(const std::string& app, const std::optional<DaemonState>& state, Moment now,
                          const Calendar& calendar) {
    const IndicatorCondition condition = conditionOf(state, now);
    if (condition == IndicatorCondition::focus || condition == IndicatorCondition::allowanceOpen) {
        return app + " is on your blocklist, and blocked applications are closed during focus. " +
               (state->phaseEndsAt
                    ? "The next break starts at " + countdownText(*state->phaseEndsAt, now, calendar) + "."
                    : "There is no break ahead today.");
    }
    if (condition == IndicatorCondition::onBreak) {
        return "One of your rules blocks " + app + " even on a break" +
               (state->phaseEndsAt
                    ? ", which lasts until " + countdownText(*state->phaseEndsAt, now, calendar)
                    : "") +
               ".";
    }
    return app + " is on your blocklist, and blocked applications are closed while the block is on.";
}

IndicatorView IndicatorView::of(const std::optional<DaemonState>& state, Moment now,
                                const Calendar& calendar) {
    IndicatorView view;
    view.condition = conditionOf(state, now);
    const Look& look = lookOf(view.condition);
    view.iconName = look.iconName;
    view.status = look.status;
    view.title = titleOf(view.condition, state, now, calendar);
    view.tooltip = tooltipOf(view.condition, state, calendar);
    view.menu = menuOf(view.condition, view.title, state, now, calendar);
    return view;
}

}  // namespace vantry
