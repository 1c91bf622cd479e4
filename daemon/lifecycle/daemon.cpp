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

// What the statistics credit the tick's time to; nothing before setup.
std::optional<PhaseTimeAccumulator::Phase> phaseForStats(const Enforcement& decision) {
    if (!decision.configured) return std::nullopt;
    if (decision.pausedUntil) return PhaseTimeAccumulator::Phase::paused;
    if (!decision.phase.isFocus()) return PhaseTimeAccumulator::Phase::onBreak;
    return PhaseTimeAccumulator::Phase::focus;
}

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
    for (const auto& directory :
         {_parts.paths.supportDir(), _parts.paths.outboxDir(), _parts.paths.statsDir()}) {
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
    while (commandTurn() == CommandChannel::commandsPerTick && timeLeft() > 0) {
    }
    return false;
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

size_t Daemon::serveInbox(DueWork& due) {
    const auto handle = [&](std::span<const CommandEnvelope> envelopes) {
        return _parts.handlers.handleAll(envelopes, due);
    };
    size_t taken = 0;
    step("inbox", [&] { taken = _parts.channel.take(handle); });
    return taken;
}

void Daemon::deliverAnswers() {
    step("answers", [&] { _parts.channel.deliverAnswers(); });
}

bool Daemon::uninstallIfRequested(const DueWork& due) {
    if (!due.uninstall) return false;
    deliverAnswers();
    step("uninstall", [&] { _parts.uninstaller.perform(*due.uninstall); });
    return true;
}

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

size_t Daemon::commandTurn() {
    std::lock_guard guard(_tickLock);
    Subsystems& parts = _parts;
    DueWork due;
    if (dormant()) {
        const size_t taken = serveInbox(due);
        deliverAnswers();
        return taken;
    }
    step("setup token", [&] { parts.authority.ensureSetupToken(parts.store.config().isConfigured()); });
    const size_t taken = serveInbox(due);
    if (taken == 0 || uninstallIfRequested(due)) return taken;
    step("enforcement", [&] { enforce(parts.time.now(), Enforcer::Pass::commands); });
    deliverAnswers();
    step("deferred enforcement", [&] { parts.enforcer.applyDeferred(Enforcer::Pass::commands); });
    if (due.statisticsFlush) step("statistics", [&] { parts.stats.flush(); });
    if (due.heartbeat) parts.heartbeat.markDue();
    step("heartbeat", [&] { parts.heartbeat.beatIfMarked(); });
    return taken;
}

void Daemon::tickSteps() {
    Subsystems& parts = _parts;
    DueWork due;
    const auto houseKeeping = [&] { step("housekeeping", [&] { parts.channel.removeStaleFiles(); }); };

    if (dormant()) {
        serveInbox(due);
        deliverAnswers();
        houseKeeping();
        return;
    }

    step("setup token", [&] { parts.authority.ensureSetupToken(parts.store.config().isConfigured()); });
    serveInbox(due);
    if (uninstallIfRequested(due)) return;
    step("configuration", [&] {
        parts.store.reloadIfChanged();
        parts.store.pruneOverrides(parts.time.now());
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
    deliverAnswers();
    step("deferred enforcement", [&] { parts.enforcer.applyDeferred(); });
    step("notifications", [&] { parts.notifications.deliver(); });

    if (due.heartbeat) parts.heartbeat.markDue();
    bool beat = false;
    step("heartbeat", [&] { beat = parts.heartbeat.beatIfDue(); });
    step("statistics", [&] {
        parts.stats.recordBlockedQueries(parts.forwarder.drainBlocked());
        parts.stats.recordBlockedQueries(parts.connectionScreen.drainBlocked());
        if (phase) parts.stats.recordPhase(*phase, now);
        // The day's file is kept on the heartbeat's cadence, and at once after a
        // command raised a counter.
        if (beat) {
            parts.stats.flushIfDirty(now);
        } else if (due.statisticsFlush) {
            parts.stats.flush();
        }
    });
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

std::optional<PhaseTimeAccumulator::Phase> Daemon::enforce(Moment now, Enforcer::Pass pass) {
    Subsystems& parts = _parts;
    if (parts.store.expirePause(now)) {
        parts.heartbeat.markDue();
        log("pause expired \u2014 blocking resumed");
    }
    const Enforcement decision = decide(now);
    // Every configured site only changes with the configuration: hashing them all again
    // each pass would cost a tick as much as the rest of it at a hundred thousand sites.
    if (const uint64_t revision = parts.store.configRevision(); revision != _watchedRevision) {
        _watchedRevision = revision;
        _configured = ScheduleEngine::configuredDomains(parts.store.config(), _expansionMemo);
        parts.enforcer.watch(_configured, !parts.store.config().allowlist.empty());
    }
    // The browsers' lock stands while sites can be blocked at all, whatever the schedule says.
    if (pass == Enforcer::Pass::tick) {
        const StoredConfig& config = parts.store.config();
        parts.browserLock.keep(config.isConfigured() && config.lockBrowserDNS && !_configured->empty());
    }
    // What the tick decided is what state.json reports, even when putting it in force fails.
    parts.heartbeat.observe(decision);
    parts.enforcer.apply(decision, pass);
    _expansionMemo.forgetUnused();
    parts.heartbeat.observeCapture(DNSCapture::name(parts.capture.status()));
    parts.heartbeat.observeAllowances(parts.allowances.states(parts.store.config().allowances));
    parts.heartbeat.observeAllowListFocus(AllowListFocus::name(parts.enforcer.allowListFocus()));
    // Notifications are the ticks' to see; a command's change shows at the next one.
    if (pass == Enforcer::Pass::tick) {
        parts.notifications.observe(decision, now, parts.store.config());
        parts.notifications.observeOpenings(parts.allowances.openings(), now, parts.store.config());
    }
    return phaseForStats(decision);
}

Enforcement Daemon::decide(Moment now) {
    Subsystems& parts = _parts;
    // The sites' lists change only with the configuration: at steady state they are not read.
    _expansionMemo.useVersion(parts.store.configRevision());
    const auto decisionAt = [&](Moment moment, const Calendar& calendar) {
        return ScheduleEngine::enforcement(moment, parts.store.config(), parts.store.overrides().overrides,
                                           parts.store.pausedUntil(), calendar, _expansionMemo);
    };
    // The schedule at the trusted time decides. Neither a wall clock set elsewhere nor
    // a zone changed in the last day may loosen it: their decisions only add to it.
    const TimeZoneWatch::Zones zones = parts.zones.observe(parts.calendar(), now);
    Enforcement decision = decisionAt(now, zones.current);
    if (parts.time.offset()) {
        decision = stricter(decision, decisionAt(parts.platform.clock->now(), zones.current));
    }
    if (zones.previous) decision = stricter(decision, decisionAt(now, *zones.previous));
    // What the daily allowances opened is left out of the block, in every zone's decision alike.
    std::vector<Calendar> calendars{zones.current};
    if (zones.previous) calendars.push_back(*zones.previous);
    return parts.allowances.apply(decision, now, calendars, parts.store.config().allowances);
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
