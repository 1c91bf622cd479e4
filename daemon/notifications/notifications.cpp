#include "daemon/notifications/notifications.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "daemon/base/log.hpp"

namespace vantry {

namespace {

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// Whole minutes, rounded up: a warning a few seconds late still says five.
std::string minutesText(double seconds) {
    // 299.2 seconds gives 5 and 61 gives 2; the floor of one covers a break whose end is already
    // reached, where the quotient is zero or negative.
    const auto minutes = std::max<int64_t>(1, int64_t(std::ceil(seconds / 60)));
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

Notifications::Notifications(ConsoleUser& console, DesktopNotifier& notifier,
                             std::function<Calendar()> calendar)
    : _console(console), _notifier(notifier), _calendar(std::move(calendar)) {}

// Only queued here, because the wording depends on whether the next decision is in focus.
void Notifications::noteClosed(const BlockedApp& app) { _closed.push_back(app); }

void Notifications::observe(const Enforcement& decision, Moment now, const StoredConfig& config) {
    std::vector<Notice> due = dueNotices(decision, now, config);
    if (config.notifications)
        _due.insert(_due.end(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
}

void Notifications::observeOpenings(const std::vector<AllowanceOpening>& openings, Moment now,
                                    const StoredConfig& config) {
    std::erase_if(_warnedOpenings, [&](const auto& warned) { return warned.second <= now; });
    for (const AllowanceOpening& opening : openings) {
        const double left = secondsBetween(now, opening.until);
        if (left > allowanceWarningSeconds || left <= 0) continue;
        if (!_warnedOpenings.emplace(opening.name, opening.until).second || !config.notifications) continue;
        _due.push_back(
            {opening.name + " is blocked again in " + minutesText(left),
             "The time you took of its daily allowance ends at " + _calendar().clockTime(opening.until) + ".",
             {NoticeAction::endUse(opening.name)}});
    }
}

void Notifications::tell(std::string summary, std::string body) {
    _due.push_back({std::move(summary), std::move(body)});
}

void Notifications::deliver() {
    // The queue is emptied before showing starts, so notices that `show` gives up on do not come
    // back at the next tick.
    if (!_due.empty()) show(std::exchange(_due, {}));
}

std::vector<Notifications::Notice> Notifications::dueNotices(const Enforcement& decision, Moment now,
                                                             const StoredConfig& config) {
    std::vector<Notice> due;
    const bool focus = decision.phase.isFocus();
    const bool wasFocus = _wasFocus.value_or(focus);
    const bool paused = decision.pausedUntil.has_value();
    const bool wasPaused = std::exchange(_wasPaused, paused);
    _wasFocus = focus;
    std::vector<BlockedApp> closed = std::exchange(_closed, {});
    // Each stretch of focus or break tells about an application once.
    if (wasFocus != focus) _closedThisPhase.clear();
    if (!decision.configured) return due;

    const std::string focusName = config.focusDisplayName();
    const ConcreteBreak* current = decision.phase.currentBreak();
    if (focus && !wasFocus) {
        due.push_back({"Break over", paused ? "Blocking stays paused until " +
                                                  _calendar().clockTime(*decision.pausedUntil) + "."
                                            : focusName + " has begun: the sites and applications on "
                                                          "your blocklists are blocked again."});
    }
    if (wasPaused && !paused) {
        due.push_back({"Pause over", current != nullptr
                                         ? "Your break " + quoted(current->name) + " goes on until " +
                                               _calendar().clockTime(current->end()) + "."
                                         : "Blocking has resumed: the sites and applications on your "
                                           "blocklists are blocked again."});
    }
    if (current != nullptr && _warnedBreakEnd != current->end()) {
        const double left = secondsBetween(now, current->end());
        // A pause that outlasts the break keeps the block away: nothing comes back then.
        const bool pauseOutlasts = paused && *decision.pausedUntil >= current->end();
        if (left <= focusWarningSeconds && !pauseOutlasts) {
            _warnedBreakEnd = current->end();
            due.push_back({focusName + " starts in " + minutesText(left),
                           "Your break " + quoted(current->name) + " ends at " +
                               _calendar().clockTime(current->end()) +
                               "; then the sites and applications on your blocklists are blocked again.",
                           {NoticeAction::endBreak()}});
        }
    }
    const ConcreteBreak* next = decision.phase.nextBreak();
    if (next != nullptr && _warnedBreakStart != next->start()) {
        const double left = secondsBetween(now, next->start());
        // While a pause lasts past the break's start the block is off anyway.
        const bool pauseOutlasts = paused && *decision.pausedUntil >= next->start();
        if (left > 0 && left <= breakWarningSeconds && !pauseOutlasts) {
            _warnedBreakStart = next->start();
            due.push_back({"Break " + quoted(next->name) + " starts in " + minutesText(left),
                           "At " + _calendar().clockTime(next->start()) +
                               " the sites and applications on your blocklists are unblocked until " +
                               _calendar().clockTime(next->end()) + ".",
                           {NoticeAction::postponeBreak()}});
        }
    }
    for (const BlockedApp& app : closed) {
        if (!_closedThisPhase.insert(blockedAppKey(app)).second) continue;
        due.push_back(
            {app.name + " was closed",
             focus ? app.name + " is blocked during " + focusName + "." : app.name + " is blocked right now.",
             {NoticeAction::whyClosed(app.name)}});
    }
    return due;
}

void Notifications::show(const std::vector<Notice>& notices) {
    if (notices.empty()) return;
    const std::optional<uid_t> user = _console.current();
    if (!user) return;
    for (const Notice& notice : notices) {
        const NotifyOutcome outcome = _notifier.notify(*user, notice.summary, notice.body, notice.actions);
        if (outcome.kind == NotifyOutcome::Kind::shown) continue;
        // Without a session nothing else can be shown either; after a failure the rest would
        // most likely wait out the same fault.
        const std::string& reason = outcome.status.description();
        if (outcome.kind == NotifyOutcome::Kind::failed && _loggedFailures.insert(reason).second) {
            log("desktop notification not shown \u2014 " + reason);
        }
        return;
    }
}

}  // namespace vantry
