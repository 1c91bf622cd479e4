#include "daemon/lifecycle/daemon.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/command_files.hpp"
#include "core/daemon_state.hpp"
#include "core/joined.hpp"
#include "core/version.hpp"
#include "daemon/base/log.hpp"

namespace vantry {

static_assert(Heartbeat::everyTicks * Daemon::tickInterval == DaemonState::refreshSeconds,
              "state.json is rewritten as often as the companions are told");

namespace {

// What was read of the list of encrypted-DNS services at start, where it falls short.
void logEndpointList(const EncryptedDNSEndpoints& endpoints, const std::filesystem::path& file) {
    if (endpoints.unreadable) {
        const std::string missing =
            *endpoints.unreadable == std::errc::no_such_file_or_directory
                ? "no list of encrypted-DNS services at " + file.string()
                : "ERROR: cannot read " + file.string() + " (" + endpoints.unreadable->message() + ")";
        log(missing + " \u2014 only the built-in names of encrypted DNS are refused");
    }
    if (!endpoints.rejectedLines.empty()) {
        std::vector<std::string> lines;
        for (const size_t line : endpoints.rejectedLines) lines.push_back(std::to_string(line));
        log(file.string() + ": line(s) " + joined(lines, ", ") +
            " hold neither a host name nor a resolver address \u2014 left out");
    }
}

}  // namespace

Daemon::Daemon(Subsystems& parts) : _parts(parts) {}

void Daemon::prepare() {
    log("vantryd " + std::string(vantryVersion) + " starting");
    logEndpointList(_parts.endpoints, _parts.paths.encryptedDNSEndpointsFile());
    _parts.store.ensureDirectories();
    // Writes a crash interrupted leave their temporary files behind; ours go at start.
    for (const auto& directory : {_parts.paths.supportDir(), _parts.paths.runtimeDir(),
                                  _parts.paths.outboxDir(), _parts.paths.statsDir()}) {
        removeStaleTemporaries(directory);
    }
    // An uninstall accepted before a stop is finished first: before the configuration
    // it may purge is read and anything is put in force again. The trusted time takes
    // its first look before it, as in the run that accepted it, so that a purge leaves
    // no record of it behind.
    step("uninstall", [&] {
        if (const std::optional<bool> purge = _parts.uninstaller.interrupted()) {
            _parts.time.check();
            _parts.uninstaller.finishInterrupted(*purge);
        }
    });
    _parts.store.load();
    _parts.pending.load();
    _parts.allowances.load();
}

void Daemon::run() {
    prepare();
    // A run that was killed left its connection cut and DNS capture behind, the capture
    // sending the machine's lookups to a forwarder that was gone: both go before anything
    // else, and come back with the first pass that wants them. Done before a stop can be
    // taken up, since the stop takes them away too, on the watcher's thread.
    _parts.enforcer.stop();
    _signalWatcher = std::make_unique<SignalWatcher>([this](int) { shutdown(); });
    _parts.enforcer.startForwarder();
    while (true) loopOnce();
}

void Daemon::loopOnce() {
    tickOnce();
    while (!awaitCommands()) {
    }
}

void Daemon::tickOnce() {
    // Before anything reads the time: a person setting the wall clock moves it alone,
    // so the gap since the last tick ended is taken on the boot clock, which only a
    // sleep (or a stall) moves on; a long tick of its own is no gap.
    _parts.time.check();
    const double booted = _parts.platform.bootClock->sinceBoot().count();
    if (_lastTickEnded && booted - *_lastTickEnded > resumeGapSeconds) noticeResume(booted - *_lastTickEnded);
    tick();
    _lastTickEnded = _parts.platform.bootClock->sinceBoot().count();
}

bool Daemon::awaitCommands() {
    const auto timeLeft = [&] {
        const double booted = _parts.platform.bootClock->sinceBoot().count();
        return _lastTickEnded ? *_lastTickEnded + tickInterval - booted : 0.0;
    };
    const double left = timeLeft();
    if (left <= 0) return true;
    FileEvents& events = *_parts.platform.inboxEvents;
    bool arrived = false;
    if (!events.watching() &&
        events.watch(_parts.paths.inboxDir(), std::string(CommandFiles::commandPrefix))) {
        // Whatever came while nothing watched is looked at once.
        arrived = true;
    } else {
        arrived = events.wait(Seconds(left));
    }
    if (!arrived) return true;
    // A burst larger than one turn takes is served in further turns, until the tick is due.
    while (pass(Pass::commands) == CommandChannel::commandsPerTick && timeLeft() > 0) {
    }
    return false;
}

void Daemon::noticeResume(double gap) {
    _parts.heartbeat.markDue();
    _parts.stats.restartPhaseTiming();
    log("resumed after " + std::to_string(static_cast<int64_t>(std::trunc(gap))) +
        " s without ticking (sleep or stall); heartbeat refreshed");
}

void Daemon::tick() { pass(Pass::tick); }

bool Daemon::dormant() {
    switch (_parts.uninstaller.dormancy(_parts.time.now())) {
        case Uninstaller::Dormancy::dormant:
            return true;
        case Uninstaller::Dormancy::ended:
            // A purge took the directories (the inbox among them) and state.json.
            step("directories", [&] { _parts.store.ensureDirectories(); });
            _parts.heartbeat.markDue();
            return false;
        case Uninstaller::Dormancy::awake:
            return false;
    }
    return false;
}

size_t Daemon::pass(Pass kind) {
    std::lock_guard guard(_tickLock);
    Subsystems& parts = _parts;
    const bool tick = kind == Pass::tick;
    // The commands are judged on the time (a lock's end, a delay's): a clock set since the tick
    // must be caught before they are, not at the next tick.
    if (!tick) parts.time.check();
    const bool awake = !dormant();
    DueWork due;

    if (awake)
        step("setup token", [&] { parts.authority.ensureSetupToken(parts.store.config().isConfigured()); });
    size_t taken = 0;
    step("inbox", [&] {
        taken = parts.channel.take([&](std::span<const CommandEnvelope> envelopes) {
            return parts.handlers.handleAll(envelopes, due);
        });
    });
    // Loosening commands whose cooling-off delay is over, carried out as commands are (an
    // uninstall among them is carried out below).
    if (awake && tick) step("pending requests", [&] { parts.handlers.carryOutDue(due); });
    // Between ticks, a turn that took no command has nothing to put in force.
    const bool enforcing = awake && (tick || taken > 0);
    if (enforcing && due.uninstall) {
        step("answers", [&] { parts.channel.deliverAnswers(); });
        step("uninstall", [&] { parts.uninstaller.perform(*due.uninstall); });
        return taken;
    }
    if (enforcing && tick) {
        step("configuration", [&] {
            parts.store.reloadIfChanged();
            parts.store.pruneOverrides(parts.time.now());
            if (_sitesRevision != parts.store.configRevision()) {
                parts.stats.useSites(SiteIndex(parts.store.config()));
                _sitesRevision = parts.store.configRevision();
            }
        });
        step("DNS", [&] { parts.enforcer.reconcileDNS(); });
    }
    const Moment now = parts.time.now();
    std::optional<PhaseTimeAccumulator::Phase> phase;
    if (enforcing) step("enforcement", [&] { phase = enforce(now, kind); });
    // Only now, with every command's effect in force, are the answers given.
    step("answers", [&] { parts.channel.deliverAnswers(); });
    if (enforcing) step("deferred enforcement", [&] { parts.enforcer.applyDeferred(kind); });
    if (enforcing && tick) step("notifications", [&] { parts.notifications.deliver(); });
    if (enforcing) {
        if (due.heartbeat) parts.heartbeat.markDue();
        // A command beats only when it made the heartbeat due, and moves the steady cadence along in no way.
        bool beat = false;
        step("heartbeat",
             [&] { beat = tick ? parts.heartbeat.beatIfDue() : parts.heartbeat.beatIfMarked(); });
        step("statistics", [&] {
            if (tick) {
                parts.stats.recordBlockedQueries(parts.forwarder.drainBlocked());
                parts.stats.recordBlockedQueries(parts.connectionScreen.drainBlocked());
                if (phase) parts.stats.recordPhase(*phase, now);
            }
            // The day's file is kept on the heartbeat's cadence, and at once after a
            // command raised a counter.
            if (tick && beat) {
                parts.stats.flushIfDirty(now);
            } else if (due.statisticsFlush) {
                parts.stats.flush();
            }
        });
    }
    if (tick) step("housekeeping", [&] { parts.channel.removeStaleFiles(); });
    return taken;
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

std::optional<PhaseTimeAccumulator::Phase> Daemon::enforce(Moment now, Pass kind) {
    Subsystems& parts = _parts;
    // The inputs.
    if (parts.store.expirePause(now)) {
        parts.heartbeat.markDue();
        log("pause expired \u2014 blocking resumed");
    }
    const StoredConfig& config = parts.store.config();
    const TimeZoneWatch::Zones zones = parts.zones.observe(parts.calendar(), now);
    std::vector<Calendar> calendars{zones.current};
    if (zones.previous) calendars.push_back(*zones.previous);
    parts.allowances.settle(now, calendars, config.allowances);
    std::optional<Moment> wallClock;
    if (parts.time.offset()) wallClock = parts.platform.clock->now();

    // The decision.
    const Decision decision = decide(
        DecisionInputs{
            .config = config,
            .configRevision = parts.store.configRevision(),
            .overrides = parts.store.overrides().overrides,
            .pausedUntil = parts.store.pausedUntil(),
            .now = now,
            .wallClock = wallClock,
            .calendar = zones.current,
            .previousCalendar = zones.previous,
            .allowances = parts.allowances.states(config.allowances, now),
            .pending = parts.pending.requests(),
        },
        _expansionMemo);
    parts.allowances.spend(decision.spending, now);

    // The machine made to match it, and what happened reported.
    const EnforcementReport report = parts.enforcer.apply(decision, kind);
    _expansionMemo.forgetUnused();
    parts.heartbeat.observe(decision, report);
    // Notifications are the ticks' to see; a command's change shows at the next one.
    if (kind == Pass::tick) {
        parts.notifications.observe(decision.enforcement, now, config);
        parts.notifications.observeOpenings(parts.allowances.openings(), now, config);
    }
    return decision.statisticsPhase;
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
