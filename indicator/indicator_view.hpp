#pragma once

// What the panel indicator shows for a reading of state.json: the condition the block is in, the
// icon and status for it, the title and tooltip with the countdown to the next change, and the
// menu with the commands that make sense now. A pure function of the record, the moment and the
// calendar, so that every condition can be checked in a table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/daemon_state.hpp"
#include "core/moment.hpp"

namespace vantry {

// The conditions, the most pressing first: when several hold, the first is shown.
enum class IndicatorCondition { notRunning, notConfigured, paused, onBreak, allowanceOpen, focus };

// What a menu entry does when chosen.
enum class IndicatorCommand {
    none,   // the state line
    pause,  // asks minutes and the password, then pauses
    resume,
    endBreak,
    addSite,         // asks for a site or an address, then adds its site
    openReport,      // today's report as a page, in the user's browser
    startAllowance,  // opens the allowance named by the entry's target
    endAllowance,    // ends its opening
    quit,
};

struct IndicatorMenuItem {
    std::string label;  // empty for a separator
    IndicatorCommand command = IndicatorCommand::none;
    std::string target;  // the allowance's name for the allowance commands
    bool enabled = true;

    bool separator() const { return label.empty(); }
    bool operator==(const IndicatorMenuItem&) const = default;
};

struct IndicatorView {
    // A heartbeat older than this means the daemon has stopped: it writes one every
    // DaemonState::refreshSeconds, so three missed in a row is no hiccup.
    static constexpr int64_t staleAfterSeconds = 3 * DaemonState::refreshSeconds;

    IndicatorCondition condition = IndicatorCondition::notRunning;
    std::string status;    // "Active", or "NeedsAttention" when the block is not in force as set up
    std::string iconName;  // a name of the freedesktop icon theme
    std::string title;     // also the tooltip's title and the menu's first line
    std::string tooltip;   // the tooltip's text under the title; may be empty
    std::vector<IndicatorMenuItem> menu;

    // `state` is absent when state.json is missing or unreadable.
    static IndicatorView of(const std::optional<DaemonState>& state, Moment now, const Calendar& calendar);

    bool operator==(const IndicatorView&) const = default;
};

// The answer to a closed application's "Why?": why it was closed and until when it stays blocked,
// as far as the state tells.
std::string whyClosedText(const std::string& app, const std::optional<DaemonState>& state, Moment now,
                          const Calendar& calendar);

// "12:00 (in 42 min)"; "(in 1 h 05 min)" from an hour on; "(now)" once the moment has come.
std::string countdownText(Moment when, Moment now, const Calendar& calendar);

}  // namespace vantry
