#pragma once

// The heartbeat: every 15 ticks, and at once after anything that changes what the
// companion shows, it writes state.json (whether the daemon is set up, the phase
// and when it ends) from the decision the tick enforced. Tick thread only; a failed
// write is retried by the next heartbeat.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/allowance_state.hpp"
#include "core/enforcement.hpp"
#include "core/pending_request.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class TrustedTime;

class Heartbeat {
  public:
    static constexpr int64_t everyTicks = 15;

    // The record is stamped with the wall clock's time, which is what a reader
    // compares it with, and says how far the schedule's time is from it.
    Heartbeat(const VantryPaths& paths, TrustedTime& time, Clock& wallClock);

    // The next heartbeat runs in this tick.
    void markDue();
    // The decision the tick enforced: what the next beat reports. A change of phase
    // (or the first decision) makes the heartbeat due.
    void observe(const Enforcement& decision);
    // Whether the machine's DNS is captured ("on", "off", "unavailable"); a change
    // makes the heartbeat due.
    void observeCapture(const char* capture);
    // How the daily allowances stand; a change makes the heartbeat due.
    void observeAllowances(std::vector<AllowanceState> allowances);
    // Whether allow-list focus is in force ("on", "off", "unenforceable"); a change makes
    // the heartbeat due.
    void observeAllowListFocus(const char* status);
    // How the user's locks stand, with the requests waiting for their moment; a change makes
    // the heartbeat due.
    void observeCommitment(CommitmentStatus status);
    // Counts the tick and, when due, writes state.json; true when it beat. Before any
    // decision there is nothing to report and the beat waits for one.
    bool beatIfDue();
    // Beats only when made due at once, without counting a tick: for the commands
    // served between ticks, which must not move the steady cadence along.
    bool beatIfMarked();

  private:
    void beat();

    // 2^62 − 1: past any threshold, and one more cannot overflow.
    static constexpr int64_t dueAtOnce = (int64_t(1) << 62) - 1;

    VantryPaths _paths;
    TrustedTime& _time;
    Clock& _wallClock;
    int64_t _ticksSinceHeartbeat = dueAtOnce;
    // The schedule's phase of the last decision (a pause is not a phase).
    std::optional<Phase> _phase;
    bool _configured = false;
    std::optional<Moment> _pausedUntil;
    std::optional<std::string> _capture;
    std::vector<AllowanceState> _allowances;
    std::string _allowListFocus = "off";
    CommitmentStatus _commitment;
};

}  // namespace vantry
