#pragma once

// The heartbeat: every 15 ticks, and at once after anything that changes what the
// companion shows, it writes state.json (whether the daemon is set up, the phase
// and when it ends) from the decision the tick enforced. Tick thread only; a failed
// write is retried by the next heartbeat.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/allowance_state.hpp"
#include "core/decision.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/enforcement/enforcement_report.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/console_user.hpp"

namespace vantry {

class TrustedTime;

class Heartbeat {
  public:
    static constexpr int64_t everyTicks = 15;

    // The record is stamped with the wall clock's time, which is what a reader
    // compares it with, and says how far the schedule's time is from it. It names the user at
    // `console`, whose commands the daemon takes.
    Heartbeat(const VantryPaths& paths, TrustedTime& time, Clock& wallClock, const ConsoleUser& console);

    // The next heartbeat runs in this tick.
    void markDue();
    // The decision the pass put in force and what putting it in force found: what the next beat
    // reports. A change of phase (or the first decision), of the DNS capture or the block's reach,
    // of the allowances, of allow-list focus or of the locks makes the heartbeat due.
    void observe(const Decision& decision, const EnforcementReport& report);
    // Counts the tick and, when due, writes state.json; true when it beat. Before any
    // decision there is nothing to report and the beat waits for one.
    bool beatIfDue();
    // Beats only when made due at once, without counting a tick: for the commands
    // served between ticks, which must not move the steady cadence along.
    bool beatIfMarked();

  private:
    void beat();
    // The console user's login name, read again only when another user is there.
    std::optional<std::string> consoleUserName();

    // 2^62 − 1: past any threshold, and one more cannot overflow.
    static constexpr int64_t dueAtOnce = (int64_t(1) << 62) - 1;

    VantryPaths _paths;
    TrustedTime& _time;
    Clock& _wallClock;
    const ConsoleUser& _console;
    std::optional<std::pair<uid_t, std::optional<std::string>>> _consoleName;  // the last one read
    int64_t _ticksSinceHeartbeat = dueAtOnce;
    // The schedule's phase of the last decision (a pause is not a phase).
    std::optional<Phase> _phase;
    bool _configured = false;
    std::optional<Moment> _pausedUntil;
    std::optional<DNSCapture::Status> _capture;
    NameBlocking _names;
    std::vector<AllowanceState> _allowances;
    AllowListFocus::Status _allowListFocus = AllowListFocus::Status::off;
    CommitmentStatus _commitment;
};

}  // namespace vantry
