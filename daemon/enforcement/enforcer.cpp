#include "daemon/enforcement/enforcer.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "core/domain_index.hpp"
#include "core/hosts_block_choice.hpp"
#include "core/joined.hpp"
#include "core/resolver_files.hpp"
#include "daemon/base/log.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "daemon/dns/loopback_server.hpp"
#include "daemon/enforcement/cache_flusher.hpp"
#include "daemon/enforcement/dns_interceptor.hpp"
#include "daemon/enforcement/process_blocker.hpp"
#include "daemon/platform/domain_routing.hpp"
#include "daemon/platform/memory_release.hpp"

namespace vantry {

Enforcer::Enforcer(const VantryPaths& paths, DNSForwarder& forwarder, DNSInterceptor& interceptor,
                   ProcessBlocker& processBlocker, CacheFlusher& cacheFlusher, DomainRouting& domainRouting,
                   ConnectionCutter& cutter, DNSCapture& capture, ConnectionScreen& connectionScreen,
                   std::vector<std::string> bypassNames)
    : _paths(paths),
      _bypassNames(std::move(bypassNames)),
      _bypassViews(_bypassNames.begin(), _bypassNames.end()),
      _forwarder(forwarder),
      _interceptor(interceptor),
      _processBlocker(processBlocker),
      _cacheFlusher(cacheFlusher),
      _resolverRole(resolverRole(domainRouting)),
      _resolverDirectory(paths, ResolverDirectory::Watching::whenPossible, _resolverRole),
      _hostsWriter(paths.hostsFile()),
      _domainRouting(domainRouting),
      _cutter(cutter),
      _capture(capture),
      _connectionScreen(connectionScreen) {
    _forwarder.setBypassNames(std::make_shared<const DomainIndex>(NameList::of(_bypassNames)));
}

ResolverDirectory::Role Enforcer::resolverRole(const DomainRouting& routing) {
    return routing.resolverFilesRoute() ? ResolverDirectory::Role::routes
                                        : ResolverDirectory::Role::followsOnly;
}

void Enforcer::startForwarder() {
    _ticksSinceForwarderAttempt = 0;
    const bool listening = _forwarder.start();
    const std::string where = _forwarder.listenAddress() + ":" + std::to_string(_forwarder.listenPort());
    if (listening) {
        log("DNS forwarder listening on " + where);
    } else {
        log("ERROR: DNS forwarder cannot listen on " + where + " (" +
            _forwarder.lastError().value_or("unknown error") +
            ") \u2014 VPN resolvers will not be intercepted; retrying");
    }
}

void Enforcer::reconcileDNS() {
    if (!_forwarder.isListening()) {
        ++_ticksSinceForwarderAttempt;
        if (_ticksSinceForwarderAttempt < forwarderRetryEveryTicks) return;
        startForwarder();
        if (!_forwarder.isListening()) return;
    }
    const bool changed = _interceptor.reconcile();
    std::vector<DNSUpstream> upstreams = _interceptor.upstreams();
    if (upstreams.empty()) upstreams = _interceptor.systemUpstreams();
    _forwarderHasUpstream = std::any_of(upstreams.begin(), upstreams.end(), [](const DNSUpstream& upstream) {
        return !isLoopbackServer(upstream.server);
    });
    _forwarder.setUpstreams(std::move(upstreams));
    if (changed) _cacheFlusher.flush();
}

void Enforcer::watch(const DomainList& configured, bool everyName) {
    _forwarder.setWatchingEveryName(everyName);
    _watchingEveryName = everyName;
    if (configured == _watched || *configured == *_watched) {
        _watched = configured;
        return;
    }
    _watchedIndex = indexOf(configured);
    _watched = configured;
    _forwarder.setWatchedNames(_watchedIndex);
    planRouting();
}

void Enforcer::apply(const Enforcement& decision, Pass pass) {
    _cutter.learn(_forwarder.drainLearned());
    // Most passes change nothing: the decision hands back the list it handed out
    // before, so one pointer is compared, and hashing every name and building the
    // block are skipped.
    const NameList& domains = *decision.domains;
    const bool namesChanged = decision.domains != _enforcedDomains && domains != *_enforcedDomains;
    if (namesChanged) {
        // One index over the list serves the forwarder and the reduction to parents.
        _enforcedIndex = indexOf(decision.domains);
        _enforcedDomains = decision.domains;
        _routedNames = std::make_shared<const ResolverFiles::NeededFiles>(
            ResolverFiles::neededFiles(*_enforcedIndex, bypassWhile(!domains.empty())));
        _forwarder.setBlockedNames(_enforcedIndex);
        _listReplaced = true;
        planRouting();
        logNews(_cutter.block(_enforcedIndex));
    }
    _enforcedDomains = decision.domains;
    const bool listening = _forwarder.isListening();
    const bool resolverChanged =
        _resolverRole == ResolverDirectory::Role::routes && reconcileResolverFiles(pass);
    // Routed first, so that the hosts block leaves out what the routes now in force cover.
    routeDomains(listening);
    // Allow-list focus needs every lookup at the forwarder, with or without a blocklist; and
    // while an allow list is configured, the lookups of a break too, so that the connections
    // they lead to can be cut when allow-list focus starts.
    const bool captureWanted = !domains.empty() || decision.allowed ||
                               (_watchingEveryName && decision.configured && !decision.pausedUntil);
    logNews(_capture.keep(captureWanted && listening && _forwarderHasUpstream, _forwarder.listensOnIPv6(),
                          _forwarder.selfAddressedPort()));
    logNews(_allowListFocus.keep(decision.allowed, _capture.status()));
    logNews(_connectionScreen.keep(_enforcedIndex));
    const bool captured = _capture.status() == DNSCapture::Status::on;
    warnOfRoutingCapacity(captured);
    if (const size_t routed = _domainRouting.routedCount();
        routed != _hostsRouted || captured != _hostsCaptured) {
        _hostsRouted = routed;
        _hostsCaptured = captured;
        const std::vector<std::string> routing = routingList(routed);
        _hostsWriter.setBlock(HostsBlockChoice::names(decision.domains, routing, captured));
    }
    const bool hostsChanged = enforceHosts(decision, namesChanged);
    if (hostsChanged || resolverChanged) _cacheFlusher.flush();
    if (pass == Pass::tick) {
        _processBlocker.enforce(decision.apps);
    } else if (decision.apps != _enforcedApps) {
        _processBlocker.enforce(decision.apps, ProcessBlocker::Escalation::hold);
    }
    _enforcedApps = decision.apps;
}

void Enforcer::applyDeferred(Pass pass) {
    if (_resolverRole == ResolverDirectory::Role::followsOnly) reconcileResolverFiles(pass);
    // Everyone has let go of a list replaced in this pass by now.
    if (std::exchange(_listReplaced, false)) returnFreeMemory();
}

bool Enforcer::reconcileResolverFiles(Pass pass) {
    static const ResolverDirectory::Needed none = std::make_shared<const ResolverFiles::NeededFiles>();
    return _resolverDirectory.reconcile(_forwarder.isListening() ? _routedNames : none, pass == Pass::tick);
}

void Enforcer::lift() {
    _enforcedDomains = std::make_shared<const NameList>();
    _enforcedIndex = std::make_shared<const DomainIndex>();
    _forwarder.setBlockedNames(_enforcedIndex);
    logNews(_connectionScreen.keep(_enforcedIndex));
    _hostsWriter.setBlock(_enforcedDomains);
    _hostsRouted.reset();
    const HostsUpdate removal = _hostsWriter.apply();
    if (removal.outcome == HostsUpdate::Outcome::unreadable ||
        removal.outcome == HostsUpdate::Outcome::writeFailed) {
        log("ERROR: the block could not be taken out of " + _paths.hostsFile().string() + ": " +
            removal.error.message());
    }
    ResolverDirectory::removeManaged(_paths);
    _resolverDirectory = ResolverDirectory(_paths, ResolverDirectory::Watching::whenPossible, _resolverRole);
    _routedNames = std::make_shared<const ResolverFiles::NeededFiles>();
    planRouting();
    _domainRouting.removeAll();
    _processBlocker.enforce({});
    _enforcedApps.clear();
    logNews(_cutter.removeAll());
    logNews(_capture.keep(false, false, 0));
    logNews(_allowListFocus.keep(nullptr, _capture.status()));
}

void Enforcer::tearDown() {
    lift();
    const std::vector<std::string> restored = _interceptor.restoreAll();
    if (!restored.empty()) log("VPN resolver restored (" + joined(restored, "; ") + ")");
    _cacheFlusher.flush();
}

void Enforcer::stop() {
    logNews(_cutter.removeAll());
    logNews(_capture.keep(false, false, 0));
    logNews(_allowListFocus.keep(nullptr, _capture.status()));
}

void Enforcer::planRouting() {
    const bool blocking = !_enforcedDomains->empty();
    const DomainList names = domainUnion(_watched, _enforcedDomains);
    // Every configured site is watched, so the union is most often one of the two lists,
    // whose index and plan are made already.
    if (names == _enforcedDomains) {
        _routing = _routedNames;
    } else {
        _routing = std::make_shared<const ResolverFiles::NeededFiles>(
            ResolverFiles::neededFiles(*indexOf(names), bypassWhile(blocking)));
    }
    _routingDue = true;
    ++_routingPlans;
    _hostsRouted.reset();
}

void Enforcer::warnOfRoutingCapacity(bool captured) {
    const std::pair<uint64_t, bool> state{_routingPlans, captured};
    if (state == _capacityWarnedFor) return;
    _capacityWarnedFor = state;
    // While the capture is on, every lookup reaches the forwarder, routed or not.
    const size_t capacity = _domainRouting.capacity();
    if (captured || !_routedWhileListening || _routing->names.size() <= capacity) return;
    log("WARNING: DNS routing holds at most " + std::to_string(capacity) + " domains \u2014 " +
        std::to_string(_routing->names.size() - capacity) +
        " blocked domain(s) are blocked by name only (hosts file)");
}

std::shared_ptr<const DomainIndex> Enforcer::indexOf(const DomainList& names) const {
    if (names == _enforcedDomains && _enforcedIndex) return _enforcedIndex;
    if (names == _watched && _watchedIndex) return _watchedIndex;
    return std::make_shared<const DomainIndex>(names);
}

void Enforcer::logNews(const std::vector<std::string>& news) {
    for (const std::string& line : news) log(line);
}

void Enforcer::routeDomains(bool listening) {
    DomainRouting::News news;
    if (_routingDue || listening != _routedWhileListening) {
        _routingDue = false;
        _routedWhileListening = listening;
        news = _domainRouting.route(listening ? routingList(_domainRouting.capacity())
                                              : std::vector<std::string>{});
    } else {
        news = _domainRouting.keep();
    }
    logNews(news);
}

std::vector<std::string> Enforcer::routingList(size_t most) const {
    // The bypass names first: past the routing's limit, the names left out are
    // blocked sites, still blocked by name, never the escape routes.
    const auto bypass = [&](std::string_view domain) {
        return std::binary_search(_bypassViews.begin(), _bypassViews.end(), domain);
    };
    std::vector<std::string> routing;
    for (const bool bypassing : {true, false}) {
        for (const std::string_view domain : _routing->names) {
            if (routing.size() >= most) return routing;
            if (bypass(domain) == bypassing) routing.emplace_back(domain);
        }
    }
    return routing;
}

std::span<const std::string_view> Enforcer::bypassWhile(bool blocking) const {
    if (!blocking) return {};
    return _bypassViews;
}

bool Enforcer::enforceHosts(const Enforcement& decision, bool namesChanged) {
    const HostsUpdate update = _hostsWriter.apply();
    switch (update.outcome) {
        case HostsUpdate::Outcome::unchanged:
            // A block the hosts file takes no part in (the capture or the routes carry it)
            // is still news.
            if (namesChanged) logBlock(decision);
            return false;
        case HostsUpdate::Outcome::unreadable:
            log("ERROR: cannot read " + _paths.hostsFile().string());
            return false;
        case HostsUpdate::Outcome::writeFailed:
            log("ERROR writing hosts: " + update.error.message());
            return false;
        case HostsUpdate::Outcome::written:
            break;
    }
    logBlock(decision);
    return true;
}

void Enforcer::logBlock(const Enforcement& decision) {
    if (!decision.domains->empty()) {
        log("block applied (" + std::to_string(decision.domains->size()) + " hostnames)");
        if (_hostsWriter.names() < decision.domains->size()) {
            log("hosts file carries " + std::to_string(_hostsWriter.names()) + " of them \u2014 " +
                (_hostsCaptured ? "the DNS capture" : "DNS routing") + " sends the others to the forwarder");
        }
    } else {
        std::string reason;
        if (!decision.configured) {
            reason = "not configured";
        } else if (decision.pausedUntil) {
            reason = "paused until " + dateDescription(*decision.pausedUntil);
        } else {
            reason = "nothing to block right now";
        }
        log("block lifted (" + reason + ")");
    }
}

}  // namespace vantry
