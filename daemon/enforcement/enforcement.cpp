// Making the machine match the schedule's decision: DNS plumbing, the hosts
// block, the resolver files, the forwarder's blocked set and the applications.

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/hosts_file.hpp"
#include "core/schedule_engine.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "daemon/dns/dns_interceptor.hpp"
#include "daemon/lifecycle/log.hpp"
#include "daemon/enforcement/process_blocker.hpp"
#include "daemon/enforcement/resolver_directory.hpp"

namespace vantry {

void Daemon::reconcileDNS() {
    if (!dnsForwarder->isListening()) {
        ++ticksSinceForwarderAttempt;
        if (ticksSinceForwarderAttempt < forwarderRetryEveryTicks) return;
        startForwarder();
        if (!dnsForwarder->isListening()) return;
    }
    const bool changed = dnsInterceptor->reconcile();
    std::vector<DNSForwarder::Upstream> upstreams = dnsInterceptor->upstreams();
    if (upstreams.empty()) upstreams = dnsInterceptor->systemUpstreams();
    dnsForwarder->setUpstreams(std::move(upstreams));
    if (changed) flushDNS();
}

void Daemon::enforce() {
    const Moment moment = now();
    if (pausedUntil && !(*pausedUntil > moment)) {
        pausedUntil.reset();
        persistPause();
        ticksSinceHeartbeat = dueAtOnce;
        log("pause expired \u2014 blocking resumed");
    }
    const Enforcement decision =
        ScheduleEngine::enforcement(moment, config, overrides.overrides, pausedUntil, calendar(), _expansionMemo);

    if (!config.isConfigured()) {
        phaseForStats.reset();
    } else if (pausedUntil && *pausedUntil > moment) {
        phaseForStats = PhaseTimeAccumulator::Phase::paused;
    } else if (!decision.phase.isFocus()) {
        phaseForStats = PhaseTimeAccumulator::Phase::onBreak;
    } else {
        phaseForStats = PhaseTimeAccumulator::Phase::focus;
    }

    // Most ticks change nothing: the memo hands back the list it handed out before, so
    // one pointer is compared, and hashing every name and building the block are skipped.
    const std::vector<std::string>& domains = *decision.domains;
    if (decision.domains != _enforcedDomains && domains != *_enforcedDomains) {
        dnsForwarder->setBlockedNames(DomainSet(domains.begin(), domains.end()));
        _hostsBlock.reset();
        if (!domains.empty()) _hostsBlock = HostsFile::section(domains);
        _hostsConfirmed.reset();
    }
    _enforcedDomains = decision.domains;
    const bool hostsChanged = enforceHosts(domains.size(), moment);
    static const std::vector<std::string> none;
    const bool resolverChanged = resolverDirectory->reconcile(dnsForwarder->isListening() ? domains : none);
    if (hostsChanged || resolverChanged) flushDNS();
    processBlocker->enforce(decision.apps);

    const bool isFocus = decision.phase.isFocus();
    if (lastPhaseWasFocus != isFocus) ticksSinceHeartbeat = dueAtOnce;
    lastPhaseWasFocus = isFocus;
}

bool Daemon::enforceHosts(size_t names, Moment moment) {
    std::string current;
    try {
        current = readFile(_paths.hostsFile());
    } catch (const std::system_error&) {
        log("ERROR: cannot read " + _paths.hostsFile().string());
        return false;
    }
    // The file is read every tick, so a block removed by hand comes back; when it is
    // the text already confirmed for this block, there is nothing to work out.
    if (current == _hostsConfirmed) return false;
    std::string updated =
        HostsFile::updating(current, _hostsBlock ? std::optional<std::string_view>(*_hostsBlock) : std::nullopt);
    if (updated == current) {
        _hostsConfirmed = std::move(current);
        return false;
    }
    try {
        // A bind-mounted hosts file (containers) cannot be replaced by a rename.
        writeFileAtomically(_paths.hostsFile(), updated, {.mode = 0644, .rewriteInPlaceWhenBusy = true});
    } catch (const std::system_error& error) {
        log("ERROR writing hosts: " + error.code().message());
        return false;
    }
    _hostsConfirmed = std::move(updated);
    if (_hostsBlock) {
        log("block applied (" + std::to_string(names) + " hostnames)");
    } else {
        std::string reason;
        if (!config.isConfigured()) {
            reason = "not configured";
        } else if (pausedUntil && *pausedUntil > moment) {
            reason = "paused until " + dateDescription(*pausedUntil);
        } else {
            reason = "nothing to block right now";
        }
        log("block lifted (" + reason + ")");
    }
    return true;
}

void Daemon::flushDNS() {
    for (const ProgramCall& call : _platform.processRunner->dnsFlushCalls()) runProcess(call);
}

int Daemon::runProcess(const ProgramCall& call) {
    try {
        return _platform.processRunner->run(call);
    } catch (const std::system_error& error) {
        log("ERROR running " + call.path + ": " + error.code().message());
        return -1;
    }
}

}  // namespace vantry
