#pragma once

// The one object of the running daemon. It owns every long-lived piece of state
// and every worker, and runs the tick loop on the main thread. Its members live
// in several files by concern: daemon.cpp (lifecycle and loop).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/platform.hpp"
#include "daemon/signal_watcher.hpp"

namespace vantry {

// Where the forwarder listens. The daemon always uses the defaults; tests pick
// another port so they never touch the machine's port 53.
struct DaemonSettings {
    std::string dnsListenAddress = "127.0.0.1";
    uint16_t dnsPort = 53;
};

class Daemon {
public:
    // 2^62 − 1: a counter holding it is past any threshold, and one more cannot overflow.
    static constexpr int64_t dueAtOnce = (int64_t(1) << 62) - 1;
    static constexpr double tickInterval = 2.0;
    static constexpr int64_t heartbeatEveryTicks = 15;
    static constexpr int64_t forwarderRetryEveryTicks = 15;
    static constexpr double resumeGapSeconds = 10.0;

    Daemon(const VantryPaths& paths, Platform& platform, DaemonSettings settings = {});
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts everything and loops forever; the process ends in `shutdown`.
    [[noreturn]] void run();

    // Start-up before the loop: the start line, directories, configuration, overrides and pause.
    void prepare();
    void installSignalHandlers();
    void startForwarder();
    void noticeResume();
    void tick();
    // Flushes statistics, hands VPN resolvers back, logs and ends the process with status 0.
    [[noreturn]] void shutdown();

    // One loop iteration after the first: resume check, tick, stamp, sleep.
    void loopOnce();

    const VantryPaths& paths() const { return _paths; }

    // State (main thread only).
    std::optional<Moment> lastTickAt;
    std::optional<Moment> dormantUntil;
    std::optional<bool> pendingUninstall;
    int64_t ticksSinceHeartbeat = dueAtOnce;
    int64_t ticksSinceForwarderAttempt = dueAtOnce;

private:
    Moment now() const { return _platform.clock->now(); }

    // Tick steps whose work lives with their concern.
    void tickSteps();

    VantryPaths _paths;
    Platform& _platform;
    DaemonSettings _settings;
    // Held for a whole tick; the shutdown takes it so it never interleaves with one.
    std::mutex _tickLock;
    std::unique_ptr<SignalWatcher> _signalWatcher;
};

}  // namespace vantry
