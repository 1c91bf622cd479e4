#pragma once

// Tells the person at the screen what the block is about to do and what it did: five minutes
// before a break starts and before focus comes back at the end of one, when a break or a pause is
// over, and when a blocked application was closed (once per application in each stretch of focus
// or break). Notices offer what can be done about them without the password (postpone the break,
// end it, end an allowance's opening, ask why an application was closed): the person's panel
// indicator hears which was chosen and sends it as the person's own command.
// Each happening is told once, at the tick that sees it; one that cannot be shown (nobody at
// the console, no graphical session, notifications turned off, a failure) is dropped and never
// tried again, and a failure is logged once per cause. A minute before an opening of a daily
// allowance ends, that is told too. Tick thread only.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/allowance_ledger.hpp"
#include "core/blocked_app.hpp"
#include "core/calendar.hpp"
#include "core/enforcement.hpp"
#include "core/moment.hpp"
#include "core/notice_action.hpp"
#include "core/stored_config.hpp"
#include "daemon/platform/console_user.hpp"
#include "daemon/platform/desktop_notifier.hpp"

namespace vantry {

class Notifications {
  public:
    // How long before a break ends the person is told that focus is coming.
    static constexpr double focusWarningSeconds = 5 * 60;
    // How long before a break starts the person is told, with time to put it off.
    static constexpr double breakWarningSeconds = 5 * 60;
    // How long before an allowance's opening ends the person is told.
    static constexpr double allowanceWarningSeconds = 60;

    Notifications(ConsoleUser& console, DesktopNotifier& notifier, std::function<Calendar()> calendar);

    // An application the blocker has just closed; told at the next `observe`.
    void noteClosed(const BlockedApp& app);
    // The tick's decision at `now` under `config`: notes whatever it made due since the last call.
    void observe(const Enforcement& decision, Moment now, const StoredConfig& config);
    // The allowances' openings in force at `now`: one about to end is told about once.
    void observeOpenings(const std::vector<AllowanceOpening>& openings, Moment now,
                         const StoredConfig& config);
    // Something a command did that the person is told about at the next delivery.
    void tell(std::string summary, std::string body);
    // Tells what `observe` noted. Telling can take a second or two, so the tick does it
    // after the commands are answered.
    void deliver();

  private:
    struct Notice {
        std::string summary;
        std::string body;
        std::vector<NoticeAction> actions;
    };

    std::vector<Notice> dueNotices(const Enforcement& decision, Moment now, const StoredConfig& config);
    void show(const std::vector<Notice>& notices);

    ConsoleUser& _console;
    DesktopNotifier& _notifier;
    std::function<Calendar()> _calendar;
    std::optional<bool> _wasFocus;  // absent before the first decision
    bool _wasPaused = false;
    std::optional<Moment> _warnedBreakEnd;    // the end of the last break warned about
    std::optional<Moment> _warnedBreakStart;  // the start of the last break warned about
    std::vector<BlockedApp> _closed;          // closed since the last decision
    std::set<std::string> _closedThisPhase;   // keys of the applications told about in this phase
    std::set<std::string> _loggedFailures;    // causes already logged
    std::vector<Notice> _due;                 // noted, not yet told
    std::set<std::pair<std::string, Moment>> _warnedOpenings;  // name and end of openings told about
};

}  // namespace vantry
