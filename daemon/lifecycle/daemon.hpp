#pragma once

// The running daemon: the tick loop and the order of a pass's steps, nothing else.
// Every piece of state belongs to a subsystem (daemon/lifecycle/subsystems.hpp).
// Each pass, data flows one way: files and commands in, one `Decision` of what to
// block (`decide`), the machine made to match it once (`Enforcer::apply`), then what
// happened reported (the `EnforcementReport`, read by the heartbeat).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/moment.hpp"
#include "core/schedule_engine.hpp"
#include "daemon/lifecycle/signal_watcher.hpp"
#include "daemon/lifecycle/subsystems.hpp"

namespace vantry {

class Daemon {
  public:
    static constexpr double tickInterval = 2.0;
    static constexpr double resumeGapSeconds = 10.0;

    explicit Daemon(Subsystems& parts);
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts everything and loops forever; the process ends in `shutdown`.
    [[noreturn]] void run();
    // Start-up before the signal handlers and the forwarder: the start line, the
    // directories, an interrupted uninstall finished, the configuration, overrides
    // and pause.
    void prepare();
    // One loop iteration: a tick, then the commands that arrive until the next is due.
    void loopOnce();
    // Resume check, tick, stamp.
    void tickOnce();
    // One pass of periodic work.
    void tick();
    // Waits on the inbox for at most the time left until the next tick and serves
    // the commands that arrived; true when the next tick is due.
    bool awaitCommands();
    // Flushes statistics, hands VPN resolvers back, logs and ends the process with status 0.
    [[noreturn]] void shutdown();

  private:
    using Pass = Enforcer::Pass;

    void noticeResume(double gap);
    // One pass, its steps in order: a tick runs them all; the commands served between ticks
    // are read, handled, put in force by one enforcement pass and answered as in a tick, while
    // the periodic work (marked as the tick's) waits for it. While an uninstall's dormancy holds,
    // commands are answered and their changes stored, but nothing is put in force (the service
    // is on its way out, and a block put back now would outlive it). Gives how many command
    // files were taken.
    size_t pass(Pass kind);
    // Whether the dormancy holds; its end brings the directories back.
    bool dormant();
    // Runs one step of the pass; an exception that escapes it is logged.
    static void step(std::string_view name, const std::function<void()>& work);
    // The inputs gathered, the decision taken and put in force, what happened reported; gives
    // what the statistics credit the time to.
    std::optional<PhaseTimeAccumulator::Phase> enforce(Moment now, Pass kind);

    Subsystems& _parts;
    // Held for a whole tick; the shutdown takes it so it never interleaves with one.
    std::mutex _tickLock;
    std::atomic<bool> _stopping{false};
    std::unique_ptr<SignalWatcher> _signalWatcher;
    // The boot clock's reading when the last tick ended; the next is due `tickInterval` later.
    std::optional<double> _lastTickEnded;
    // A decision re-expands the blocklist only when its lists change. Every decision's sites and every
    // configured site (for the connection cut) expanded through one memo: the same lists give the same list,
    // held once.
    ScheduleEngine::ExpansionMemo _expansionMemo;
    // The configuration the statistics name sites by.
    std::optional<uint64_t> _sitesRevision;
};

}  // namespace vantry
