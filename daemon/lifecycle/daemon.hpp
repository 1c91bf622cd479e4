#pragma once

// The running daemon: the tick loop and the order of a tick's steps, nothing else.
// Every piece of state belongs to a subsystem (daemon/lifecycle/subsystems.hpp).
// Each tick, data flows one way: files and commands in, one decision of what to
// block, the machine made to match it once, then what happened reported.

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
    void noticeResume(double gap);
    void tickSteps();
    // Commands served between ticks: read, handled, put in force by one enforcement
    // pass and answered, as in a tick, while the periodic work waits for the tick.
    // Gives how many command files were taken.
    size_t commandTurn();
    // Whether an uninstall's dormancy holds: commands are then answered and their
    // changes stored, but nothing is enforced (the service is on its way out, and a
    // block put back now would outlive it). Its end brings the directories back.
    bool dormant();
    // The inbox step: the waiting command files taken and handled.
    size_t serveInbox(DueWork& due);
    void deliverAnswers();
    // Answers and carries out an accepted uninstall; true when there was one.
    bool uninstallIfRequested(const DueWork& due);
    // Runs one step of the tick; an exception that escapes it is logged.
    static void step(std::string_view name, const std::function<void()>& work);
    // What the schedule asks for now, made true on the machine; gives what the
    // statistics credit the time to.
    std::optional<PhaseTimeAccumulator::Phase> enforce(Moment now,
                                                       Enforcer::Pass pass = Enforcer::Pass::tick);
    // The stricter of what the schedule asks for at the trusted time, at the wall
    // clock's time and in the zone in force a day ago.
    Enforcement decide(Moment now);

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
    // The configuration whose sites the enforcer watches, and those sites.
    std::optional<uint64_t> _watchedRevision;
    DomainList _configured;
};

}  // namespace vantry
