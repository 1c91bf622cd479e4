// Making the machine match the schedule's decision: DNS plumbing, the hosts
// block, the resolver files, the forwarder's blocked set and the applications.

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/hosts_file.hpp"
#include "core/schedule_engine.hpp"
#include "daemon/daemon.hpp"
#include "daemon/dns_forwarder.hpp"
#include "daemon/dns_interceptor.hpp"
#include "daemon/log.hpp"
#include "daemon/process_blocker.hpp"
#include "daemon/resolver_directory.hpp"

namespace vantry {

// Keeps the forwarder listening and its upstreams current. Until it listens, the interceptor is
// not touched, so lookups are not redirected by this pass to a forwarder that cannot answer.
// Restarts are tried only once the tick counter reaches `forwarderRetryEveryTicks`.
void Daemon::reconcileDNS() {
    if (!dnsForwarder->isListening()) {
        ++ticksSinceForwarderAttempt;
        if (ticksSinceForwarderAttempt < forwarderRetryEveryTicks) return;
        startForwarder();
        if (!dnsForwarder->isListening()) return;
    }
    const bool changed = dnsInterceptor->reconcile();
    // Read after `reconcile`, so that the list reflects what this pass found. The system's own
    // upstreams serve only as a fallback when the interceptor has none.
    std::vector<DNSForwarder::Upstream> upstreams = dnsInterceptor->upstreams();
    if (upstreams.empty()) upstreams = dnsInterceptor->systemUpstreams();
    dnsForwarder->setUpstreams(std::move(upstreams));
    // Flushed last, so that lookups repeated after the flush meet the new upstreams.
    if (changed) flushDNS();
}

// One pass from decision to machine: expire the pause, ask the schedule engine, then bring the
// forwarder, hosts file, resolver files and applications in line. The single `moment` is used
// throughout, so every step judges the pause by the same clock reading.
void Daemon::enforce() {
    const Moment moment = now();
    // A pause ending exactly at `moment` is over: until 12:00:00, checked at 12:00:00, it is
    // cleared. This comes before the decision, which takes `pausedUntil` as input.
    if (pausedUntil && !(*pausedUntil > moment)) {
        pausedUntil.reset();
        persistPause();
        ticksSinceHeartbeat = dueAtOnce;
        log("pause expired \u2014 blocking resumed");
    }
    const Enforcement decision =
        ScheduleEngine::enforcement(moment, config, overrides.overrides, pausedUntil, calendar());

    // The order sets precedence: a missing configuration counts for no phase at all, and a running
    // pause hides whether the schedule says focus or break.
    if (!config.isConfigured()) {
        phaseForStats.reset();
    } else if (pausedUntil && *pausedUntil > moment) {
        phaseForStats = PhaseTimeAccumulator::Phase::paused;
    } else if (!decision.phase.isFocus()) {
        phaseForStats = PhaseTimeAccumulator::Phase::onBreak;
    } else {
        phaseForStats = PhaseTimeAccumulator::Phase::focus;
    }

    // Hashing every name is the costly part of handing them over; most ticks change nothing.
    if (decision.domains != _forwarderDomains) {
        dnsForwarder->setBlockedNames(DomainSet(decision.domains.begin(), decision.domains.end()));
        _forwarderDomains = decision.domains;
    }
    const bool hostsChanged = enforceHosts(decision.domains, moment);
    // While the forwarder is not listening the resolver files get an empty list, because names
    // directed to it would go unanswered.
    const bool resolverChanged = resolverDirectory->reconcile(
        dnsForwarder->isListening() ? decision.domains : std::vector<std::string>{});
    if (hostsChanged || resolverChanged) flushDNS();
    processBlocker->enforce(decision.apps);

    const bool isFocus = decision.phase.isFocus();
    // A change between focus and non-focus makes the heartbeat due at once instead of after its
    // usual count of ticks.
    if (lastPhaseWasFocus != isFocus) ticksSinceHeartbeat = dueAtOnce;
    lastPhaseWasFocus = isFocus;
}

// Returns true only when the file was actually rewritten, which is what makes `enforce` flush the
// DNS cache. A failed read or write is logged and returns false; since the file is read afresh on
// each call, the next pass tries again.
bool Daemon::enforceHosts(const std::vector<std::string>& domains, Moment moment) {
    std::optional<std::string> block;
    if (!domains.empty()) block = HostsFile::section(domains);
    std::string current;
    try {
        current = readFile(_paths.hostsFile());
    } catch (const std::system_error&) {
        log("ERROR: cannot read " + _paths.hostsFile().string());
        return false;
    }
    // The view points into `block`, which therefore has to live until this call returns. No
    // domains means nullopt rather than an empty section.
    const std::string updated =
        HostsFile::updating(current, block ? std::optional<std::string_view>(*block) : std::nullopt);
    // Leaves an up-to-date file alone, and keeps the messages below to one per change instead of
    // one per tick.
    if (updated == current) return false;
    try {
        // A bind-mounted hosts file (containers) cannot be replaced by a rename.
        writeFileAtomically(_paths.hostsFile(), updated, {.mode = 0644, .rewriteInPlaceWhenBusy = true});
    } catch (const std::system_error& error) {
        log("ERROR writing hosts: " + error.code().message());
        return false;
    }
    if (!domains.empty()) {
        log("block applied (" + std::to_string(domains.size()) + " hostnames)");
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

// Turns a failure to run the program into a log line and -1, so that in `flushDNS` one missing
// tool does not keep the remaining calls from running.
int Daemon::runProcess(const ProgramCall& call) {
    try {
        return _platform.processRunner->run(call);
    } catch (const std::system_error& error) {
        log("ERROR running " + call.path + ": " + error.code().message());
        return -1;
    }
}

}  // namespace vantry
