#include "daemon/lifecycle/daemon.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "core/joined.hpp"
#include "core/version.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "daemon/dns/dns_interceptor.hpp"
#include "daemon/lifecycle/log.hpp"
#include "daemon/enforcement/process_blocker.hpp"
#include "daemon/enforcement/resolver_directory.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

Daemon::Daemon(const VantryPaths& paths, Platform& platform, DaemonSettings settings)
    : _paths(paths), _platform(platform), _settings(std::move(settings)) {
    processBlocker = std::make_unique<ProcessBlocker>(*_platform.processTable, *_platform.clock, 5.0);
    dnsForwarder = std::make_unique<DNSForwarder>(_settings.dnsPort, _settings.dnsListenAddress);
    ConsoleUser& console = *_platform.consoleUser;
    DeviceRegistry& registry = *_platform.deviceRegistry;
    stats = std::make_unique<StatsRecorder>(
        _paths, *_platform.clock, [this] { return calendar(); }, [&console] { return console.current(); },
        [&registry] { return DeviceIdentity::id(deviceIdentitySource(registry)); });
    phaseForStats.reset();
    dnsInterceptor = std::make_unique<DNSInterceptor>(*_platform.dynamicStore, _paths);
    resolverDirectory = std::make_unique<ResolverDirectory>(_paths);
}

Daemon::~Daemon() = default;

Calendar Daemon::calendar() const {
    return _settings.timeZone ? Calendar::named(*_settings.timeZone) : Calendar::current();
}

void Daemon::prepare() {
    log("vantryd " + std::string(vantryVersion) + " starting");
    ensureDirectories();
    loadConfigWithRecovery();
    loadOverrides();
    loadPause();
}

void Daemon::run() {
    prepare();
    installSignalHandlers();
    startForwarder();
    connectTerminationCallback();
    while (true) loopOnce();
}

void Daemon::connectTerminationCallback() {
    // The daemon outlives its blocker, so the callback may refer to it directly.
    processBlocker->onTerminated = [this](const BlockedApp& app) { stats->recordAppTerminated(app, now()); };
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

void Daemon::startForwarder() {
    ticksSinceForwarderAttempt = 0;
    const bool listening = dnsForwarder->start();
    const std::string where = dnsForwarder->listenAddress() + ":" + std::to_string(dnsForwarder->listenPort());
    if (listening) {
        log("DNS forwarder listening on " + where);
    } else {
        log("ERROR: DNS forwarder cannot listen on " + where + " (" +
            dnsForwarder->lastError().value_or("unknown error") +
            ") \u2014 VPN resolvers will not be intercepted; retrying");
    }
}

void Daemon::noticeResume() {
    if (!lastTickAt) return;
    const double gap = secondsBetween(*lastTickAt, now());
    if (!(gap > resumeGapSeconds)) return;
    ticksSinceHeartbeat = heartbeatEveryTicks;
    stats->accumulator.reset();
    log("resumed after " + std::to_string(static_cast<int64_t>(std::trunc(gap))) +
        " s without ticking (sleep or stall); heartbeat refreshed");
}

void Daemon::tick() {
    std::lock_guard guard(_tickLock);
    tickSteps();
}

void Daemon::tickSteps() {
    if (dormantUntil) {
        if (now() < *dormantUntil) {
            processInbox();
            removeFiles(_paths.outboxDir(), outboxAgeLimit);
            removeFiles(_paths.inboxDir(), inboxAgeLimit);
            return;
        }
        dormantUntil.reset();
        log("the app did not unregister the service after the uninstall; resuming");
    }
    ensureSetupToken();
    processInbox();
    if (pendingUninstall) {
        performUninstall(*pendingUninstall);
        return;
    }
    reloadConfigIfChanged();
    reconcileDNS();
    enforce();
    stats->recordBlockedQueries(dnsForwarder->drainBlocked());
    if (phaseForStats) stats->recordPhase(*phaseForStats, now());
    heartbeatIfDue();
    removeFiles(_paths.outboxDir(), outboxAgeLimit);
    removeFiles(_paths.inboxDir(), inboxAgeLimit);
}

void Daemon::shutdown() {
    // Waits for a running tick to finish, so the flush never interleaves with one.
    std::lock_guard guard(_tickLock);
    stats->flush();
    const std::vector<std::string> restored = dnsInterceptor->restoreAll();
    if (!restored.empty()) {
        log("stopping \u2014 VPN resolver restored (" + joined(restored, "; ") + ")");
        flushDNS();
    } else {
        log("stopping");
    }
    std::fflush(stdout);
    // Ends the process without running static destructors under the forwarder's threads.
    ::_exit(0);
}

}  // namespace vantry
