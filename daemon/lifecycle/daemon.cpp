#include "daemon/lifecycle/daemon.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "core/atomic_file.hpp"
#include "core/joined.hpp"
#include "core/version.hpp"
#include "daemon/lifecycle/log.hpp"

namespace vantry {

namespace {

// What the statistics credit the tick's time to; nothing before setup.
std::optional<PhaseTimeAccumulator::Phase> phaseForStats(const Enforcement& decision) {
    if (!decision.configured) return std::nullopt;
    if (decision.pausedUntil) return PhaseTimeAccumulator::Phase::paused;
    if (!decision.phase.isFocus()) return PhaseTimeAccumulator::Phase::onBreak;
    return PhaseTimeAccumulator::Phase::focus;
}

}  // namespace

Daemon::Daemon(Subsystems& parts) : _parts(parts) {}

void Daemon::prepare() {
    log("vantryd " + std::string(vantryVersion) + " starting");
    _parts.store.ensureDirectories();
    // Writes a crash interrupted leave their temporary files behind; ours go at start.
    for (const auto& directory :
         {_parts.paths.supportDir(), _parts.paths.outboxDir(), _parts.paths.statsDir()}) {
        removeStaleTemporaries(directory);
    }
    _parts.store.load();
}

void Daemon::run() {
    prepare();
    _signalWatcher = std::make_unique<SignalWatcher>([this](int) { shutdown(); });
    _parts.enforcer.startForwarder();
    while (true) loopOnce();
}

void Daemon::loopOnce() {
    // Before anything reads the time: a person setting the wall clock moves it alone,
    // so the gap since the last tick ended is taken on the boot clock, which only a
    // sleep (or a stall) moves on; a long tick of its own is no gap.
    _parts.time.check();
    const double booted = _parts.platform.bootClock->sinceBoot().count();
    if (_lastTickEnded && booted - *_lastTickEnded > resumeGapSeconds) noticeResume(booted - *_lastTickEnded);
    tick();
    _lastTickEnded = _parts.platform.bootClock->sinceBoot().count();
    _parts.time.sleep(Seconds(tickInterval));
}

void Daemon::noticeResume(double gap) {
    _parts.heartbeat.markDue();
    _parts.stats.restartPhaseTiming();
    log("resumed after " + std::to_string(static_cast<int64_t>(std::trunc(gap))) +
        " s without ticking (sleep or stall); heartbeat refreshed");
}

void Daemon::tick() {
    std::lock_guard guard(_tickLock);
    tickSteps();
}

void Daemon::tickSteps() {
    Subsystems& parts = _parts;
    DueWork due;
    const auto handle = [&](const CommandEnvelope& envelope) { return parts.handlers.handle(envelope, due); };
    const auto serveInbox = [&] { step("inbox", [&] { parts.channel.take(handle); }); };
    const auto answer = [&] { step("answers", [&] { parts.channel.deliverAnswers(); }); };
    const auto houseKeeping = [&] { step("housekeeping", [&] { parts.channel.removeStaleFiles(); }); };

    switch (parts.uninstaller.dormancy(parts.time.now())) {
        case Uninstaller::Dormancy::dormant:
            // Commands are answered and their changes stored, but nothing is enforced:
            // the service is on its way out, and a block put back now would outlive it.
            serveInbox();
            answer();
            houseKeeping();
            return;
        case Uninstaller::Dormancy::ended:
            // A purge took the directories (the inbox among them) and state.json.
            step("directories", [&] { parts.store.ensureDirectories(); });
            parts.heartbeat.markDue();
            break;
        case Uninstaller::Dormancy::awake:
            break;
    }

    step("setup token", [&] { parts.authority.ensureSetupToken(parts.store.config().isConfigured()); });
    serveInbox();
    if (parts.uninstaller.requested()) {
        answer();
        step("uninstall", [&] { parts.uninstaller.perform(); });
        return;
    }
    step("configuration", [&] {
        parts.store.reloadIfChanged();
        if (_sitesRevision != parts.store.configRevision()) {
            parts.stats.useSites(SiteIndex(parts.store.config()));
            _sitesRevision = parts.store.configRevision();
        }
    });
    step("DNS", [&] { parts.enforcer.reconcileDNS(); });
    const Moment now = parts.time.now();
    std::optional<PhaseTimeAccumulator::Phase> phase;
    step("enforcement", [&] { phase = enforce(now); });
    // Only now, with every command's effect in force, are the answers given.
    answer();
    step("deferred enforcement", [&] { parts.enforcer.applyDeferred(); });
    step("notifications", [&] { parts.notifications.deliver(); });

    step("statistics", [&] {
        parts.stats.recordBlockedQueries(parts.forwarder.drainBlocked());
        if (phase) parts.stats.recordPhase(*phase, now);
        if (due.statisticsFlush) parts.stats.flush();
    });
    if (due.heartbeat) parts.heartbeat.markDue();
    step("heartbeat", [&] { parts.heartbeat.beatIfDue(parts.store, parts.stats); });
    houseKeeping();
}

void Daemon::step(std::string_view name, const std::function<void()>& work) {
    // Each step handles its own failures; anything that still escapes one is logged,
    // and the tick goes on with the next step rather than ending the daemon.
    try {
        work();
    } catch (const std::exception& error) {
        log("ERROR in the " + std::string(name) + " step: " + error.what());
    }
}

std::optional<PhaseTimeAccumulator::Phase> Daemon::enforce(Moment now) {
    Subsystems& parts = _parts;
    if (parts.store.expirePause(now)) {
        parts.heartbeat.markDue();
        log("pause expired \u2014 blocking resumed");
    }
    const Enforcement decision = decide(now);
    parts.enforcer.watch(ScheduleEngine::configuredDomains(parts.store.config(), _configuredMemo));
    parts.enforcer.apply(decision);
    parts.heartbeat.notePhase(decision.phase.isFocus());
    parts.notifications.observe(decision, now, parts.store.config());
    return phaseForStats(decision);
}

Enforcement Daemon::decide(Moment now) {
    Subsystems& parts = _parts;
    const auto decisionAt = [&](Moment moment, const Calendar& calendar,
                                ScheduleEngine::ExpansionMemo& memo) {
        return ScheduleEngine::enforcement(moment, parts.store.config(), parts.store.overrides().overrides,
                                           parts.store.pausedUntil(), calendar, memo);
    };
    // The schedule at the trusted time decides. Neither a wall clock set elsewhere nor
    // a zone changed in the last day may loosen it: their decisions only add to it.
    const TimeZoneWatch::Zones zones = parts.zones.observe(parts.calendar(), now);
    Enforcement decision = decisionAt(now, zones.current, _expansionMemo);
    if (parts.time.offset()) {
        decision = stricter(decision, decisionAt(parts.platform.clock->now(), zones.current, _wallClockMemo));
    }
    if (zones.previous) decision = stricter(decision, decisionAt(now, *zones.previous, _previousZoneMemo));
    return decision;
}

void Daemon::shutdown() {
    // A second signal while stopping changes nothing.
    if (_stopping.exchange(true)) {
        while (true) ::pause();
    }
    // Waits for a running tick to finish, so the flush never interleaves with one.
    std::lock_guard guard(_tickLock);
    _parts.stats.flush();
    _parts.enforcer.stop();
    const std::vector<std::string> restored = _parts.interceptor.restoreAll();
    if (!restored.empty()) {
        log("stopping \u2014 VPN resolver restored (" + joined(restored, "; ") + ")");
        _parts.cacheFlusher.flush();
    } else {
        log("stopping");
    }
    std::fflush(stdout);
    // Ends the process without running static destructors under the forwarder's threads.
    ::_exit(0);
}

}  // namespace vantry
