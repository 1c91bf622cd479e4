/*
 * Runs the daemon's life: start-up, a first tick, then an endless round of resume check, tick,
 * stamp and sleep. The signal watcher's callback ends it through shutdown, which takes the tick
 * lock and so waits for a tick under way.
 */
#include "daemon/daemon.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "core/version.hpp"
#include "daemon/log.hpp"

namespace vantry {

Daemon::Daemon(const VantryPaths& paths, Platform& platform, DaemonSettings settings)
    : _paths(paths), _platform(platform), _settings(std::move(settings)) {}

Daemon::~Daemon() = default;

void Daemon::prepare() { log("vantryd " + std::string(vantryVersion) + " starting"); }

void Daemon::run() {
    prepare();
    installSignalHandlers();
    startForwarder();
    tick();
    lastTickAt = now();
    _platform.clock->sleep(Seconds(tickInterval));
    while (true) loopOnce();
}

void Daemon::loopOnce() {
    noticeResume();
    tick();
    lastTickAt = now();
    _platform.clock->sleep(Seconds(tickInterval));
}

void Daemon::installSignalHandlers() {
    _signalWatcher = std::make_unique<SignalWatcher>([this](int) { shutdown(); });
}

void Daemon::startForwarder() { ticksSinceForwarderAttempt = 0; }

void Daemon::noticeResume() {
    if (!lastTickAt) return;
    // The stamp is taken after a tick, just before the 2 s sleep, so a gap is normally about that
    // long. One of 45.7 s passes the 10 s limit and is logged as 45.
    const double gap = secondsBetween(*lastTickAt, now());
    if (!(gap > resumeGapSeconds)) return;
    ticksSinceHeartbeat = heartbeatEveryTicks;
    log("resumed after " + std::to_string(static_cast<int64_t>(std::trunc(gap))) +
        " s without ticking (sleep or stall); heartbeat refreshed");
}

void Daemon::tick() {
    std::lock_guard guard(_tickLock);
    tickSteps();
}

void Daemon::tickSteps() {}

void Daemon::shutdown() {
    std::lock_guard guard(_tickLock);
    log("stopping");
    // _exit flushes no stdio buffers and runs no destructors, so buffered output has to go out
    // here.
    std::fflush(stdout);
    ::_exit(0);
}

}  // namespace vantry
