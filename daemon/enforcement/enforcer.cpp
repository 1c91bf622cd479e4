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
#include "daemon/enforcement/browser_lock.hpp"
#include "daemon/enforcement/cache_flusher.hpp"
#include "daemon/enforcement/dns_interceptor.hpp"
#include "daemon/enforcement/process_blocker.hpp"
#include "daemon/platform/domain_routing.hpp"
#include "daemon/platform/memory_release.hpp"

namespace vantry {

Enforcer::Enforcer(const VantryPaths& paths, DNSForwarder& forwarder, DNSInterceptor& interceptor,
                   ProcessBlocker& processBlocker, CacheFlusher& cacheFlusher, DomainRouting& domainRouting,
                   ConnectionCutter& cutter, DNSCapture& capture, ConnectionScreen& connectionScreen,
                   BrowserLock& browserLock, std::vector<std::string> bypassNames)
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
      _connectionScreen(connectionScreen),
      _browserLock(browserLock) {
    _forwarder.setBypassNames(std::make_shared<const DomainIndex>(NameList::of(_bypassNames)));
}

ResolverDirectory::Role Enforcer::resolverRole(const DomainRouting& routing) {
    return routing.resolverFilesRoute() ? ResolverDirectory::Role::routes : ResolverDirectory::Role::unread;
}

void Enforcer::startForwarder() {
    _ticksSinceForwarderAttempt = 0;
    const bool listening = _forwarder.start();
    const std::string where = _forwarder.listenAddress() + ":" + std::to_string(_forwarder.listenPort());
    if (listening) {
        log("DNS forwarder listening on " + where);
    } else {
        log("ERROR: DNS forwarder cannot listen on " + where + " (" + _forwarder.lastError().description() +
            ") \u2014 VPN resolvers will not be intercepted; retrying");
    }
}

void Enforcer::reconcileDNS() {
    if (!_forwarder.isListening()) {
        ++_ticksSinceForwarderAttempt;
        // The counter starts at 15, so the first pass makes it 16 and tries at once. After a
        // failure it restarts at 0: fourteen passes return here and the fifteenth tries again.
        // Returning early also keeps the interceptor from pointing more resolvers at a forwarder
        // that does not answer.
        if (_ticksSinceForwarderAttempt < forwarderRetryEveryTicks) return;
        startForwarder();
        if (!_forwarder.isListening()) return;
    }
    const bool changed = _interceptor.reconcile();
    std::vector<DNSUpstream> upstreams = _interceptor.upstreams();
    // The system's own servers are a fallback, used when no captured resolver supplies one.
    if (upstreams.empty()) upstreams = _interceptor.systemUpstreams();
    _forwarderHasUpstream = std::any_of(upstreams.begin(), upstreams.end(), [](const DNSUpstream& upstream) {
        return !isLoopbackServer(upstream.server);
    });
    _forwarder.setUpstreams(std::move(upstreams));
    // Flushed after the upstreams are set, so that lookups repeated because of the flush meet the
    // new ones.
    if (changed) _cacheFlusher.flush();
}

void Enforcer::guarded(EnforcementReport& report, std::string_view mechanism,
                       const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        log("ERROR in the enforcement step: " + std::string(error.what()));
        report.failures.push_back({std::string(mechanism), Status::fromException(error)});
    }
}

EnforcementReport Enforcer::apply(const Decision& decision, Pass pass) {
    const Enforcement& enforcement = decision.enforcement;
    EnforcementReport report;
    // The browsers read their policies only when they start: the lock follows the
    // configuration, on the tick's cadence.
    if (pass == Pass::tick) guarded(report, "browser lock", [&] { _browserLock.keep(decision.browserLock); });

    // The names first: everything after is built on them. What the forwarder learned of the
    // watched names' addresses goes to the connection cut before it is told what to block.
    report.changed.watchedNames = holdWatched(decision);
    _cutter.learn(_forwarder.drainLearned());
    report.changed.blockedNames = holdBlocked(enforcement);
    if (report.changed.watchedNames || report.changed.blockedNames) planRouting();

    const bool listening = _forwarder.isListening();
    guarded(report, "resolver files", [&] {
        report.changed.resolverFiles =
            _resolverRole == ResolverDirectory::Role::routes && reconcileResolverFiles(pass);
    });
    // Routed before the hosts block is chosen, so that it leaves out what the routes now in force cover.
    report.changed.routing = routeDomains(listening);
    logNews(_capture.keep(decision.captureWanted && listening && _forwarderHasUpstream,
                          _forwarder.listensOnIPv6(), _forwarder.selfAddressedPort()));
    // Allow-list focus holds only while the capture sends every lookup to the forwarder.
    logNews(_allowListFocus.keep(decision.allowListFocus ? enforcement.allowed : nullptr, _capture.status()));
    // New connections are read for the names they go to while anything is blocked.
    logNews(_connectionScreen.keep(_blockedIndex));
    report.capture = _capture.status();
    report.allowListFocus = _allowListFocus.status();
    const bool captured = report.capture == DNSCapture::Status::on;
    warnOfRoutingCapacity(captured);
    report.names = nameBlocking(report, listening);
    chooseHostsBlock(captured);
    report.changed.hostsFile = enforceHosts(enforcement, report.changed.blockedNames, report);
    if (report.changed.hostsFile || report.changed.resolverFiles) {
        _cacheFlusher.flush();
        report.changed.cachesFlushed = true;
    }

    report.changed.apps = enforcement.apps != _apps;
    guarded(report, "applications", [&] {
        if (pass == Pass::tick) {
            _processBlocker.enforce(enforcement.apps);
        } else if (report.changed.apps) {
            _processBlocker.enforce(enforcement.apps, ProcessBlocker::Escalation::hold);
        }
        _apps = enforcement.apps;
    });
    return report;
}

bool Enforcer::differs(DomainList& held, const DomainList& wanted) {
    // Most passes change nothing: the decision hands back the list it handed out before, so one
    // pointer is compared, and no name is compared or hashed.
    if (wanted != held && *wanted != *held) return true;
    held = wanted;
    return false;
}

bool Enforcer::holdWatched(const Decision& decision) {
    if (_watchingEveryName != decision.watchEveryName) {
        _forwarder.setWatchingEveryName(decision.watchEveryName);
        _watchingEveryName = decision.watchEveryName;
    }
    const DomainList& configured = decision.configuredSites;
    if (!differs(_watched, configured)) return false;
    _watchedIndex = indexOf(configured);
    _watched = configured;
    _forwarder.setWatchedNames(_watchedIndex);
    return true;
}

bool Enforcer::holdBlocked(const Enforcement& enforcement) {
    const DomainList& domains = enforcement.domains;
    if (!differs(_blocked, domains)) return false;
    // One index over the list serves the forwarder, the connection cut and the reduction to parents.
    _blockedIndex = indexOf(domains);
    _blocked = domains;
    _resolverFiles = std::make_shared<const ResolverFiles::NeededFiles>(
        ResolverFiles::neededFiles(*_blockedIndex, bypassWhile(!domains->empty())));
    _forwarder.setBlockedNames(_blockedIndex);
    _listReplaced = true;
    logNews(_cutter.block(_blockedIndex));
    return true;
}

void Enforcer::chooseHostsBlock(bool captured) {
    const HostsBasis basis{_routingPlan, _domainRouting.routedCount(), captured};
    if (basis == _hostsBasis) return;
    _hostsBasis = basis;
    _hostsWriter.setBlock(HostsBlockChoice::names(_blocked, routingList(basis.routed), captured));
}

void Enforcer::applyDeferred(Pass pass) {
    if (_resolverRole == ResolverDirectory::Role::unread) reconcileResolverFiles(pass);
    // Everyone has let go of a list replaced in this pass by now.
    if (std::exchange(_listReplaced, false)) returnFreeMemory();
}

bool Enforcer::reconcileResolverFiles(Pass pass) {
    static const ResolverDirectory::Needed none = std::make_shared<const ResolverFiles::NeededFiles>();
    return _resolverDirectory.reconcile(_forwarder.isListening() ? _resolverFiles : none, pass == Pass::tick);
}

void Enforcer::lift() {
    _blocked = std::make_shared<const NameList>();
    _blockedIndex = std::make_shared<const DomainIndex>();
    _forwarder.setBlockedNames(_blockedIndex);
    logNews(_connectionScreen.keep(_blockedIndex));
    _hostsWriter.setBlock(_blocked);
    const HostsUpdate removal = _hostsWriter.apply();
    if (removal.failed()) {
        log("ERROR: the block could not be taken out of " + _paths.hostsFile().string() + ": " +
            removal.status.description());
    }
    ResolverDirectory::removeManaged(_paths);
    _resolverDirectory = ResolverDirectory(_paths, ResolverDirectory::Watching::whenPossible, _resolverRole);
    _resolverFiles = std::make_shared<const ResolverFiles::NeededFiles>();
    planRouting();
    _domainRouting.removeAll();
    _processBlocker.enforce({});
    _apps.clear();
    logNews(_cutter.removeAll());
    logNews(_capture.keep(false, false, 0));
    logNews(_allowListFocus.keep(nullptr, _capture.status()));
}

void Enforcer::tearDown() {
    lift();
    const std::vector<std::string> restored = _interceptor.restoreAll();
    if (!restored.empty()) log("VPN resolver restored (" + joined(restored, "; ") + ")");
    _cacheFlusher.flush();
    _browserLock.release();
}

void Enforcer::stop() {
    logNews(_cutter.removeAll());
    logNews(_capture.keep(false, false, 0));
    logNews(_allowListFocus.keep(nullptr, _capture.status()));
}

void Enforcer::planRouting() {
    const bool blocking = !_blocked->empty();
    const DomainList names = domainUnion(_watched, _blocked);
    // Every configured site is watched, so the union is most often one of the two lists,
    // whose index and plan are made already.
    if (names == _blocked) {
        _routing = _resolverFiles;
    } else {
        _routing = std::make_shared<const ResolverFiles::NeededFiles>(
            ResolverFiles::neededFiles(*indexOf(names), bypassWhile(blocking)));
    }
    // The routes and the hosts block were built on the plan before: both are due again.
    ++_routingPlan;
}

void Enforcer::warnOfRoutingCapacity(bool captured) {
    // While the capture is on, every lookup reaches the forwarder, routed or not.
    const size_t capacity = _domainRouting.capacity();
    const bool over = !captured && _routed && _routed->listening && _routing->names.size() > capacity;
    if (over == _overCapacity) return;
    _overCapacity = over;
    if (!over) return;
    log("WARNING: DNS routing holds at most " + std::to_string(capacity) + " domains \u2014 " +
        std::to_string(_routing->names.size() - capacity) +
        " blocked domain(s) are blocked by name only (hosts file)");
}

NameBlocking Enforcer::nameBlocking(const EnforcementReport& report, bool listening) {
    NameBlocking names;
    if (_blocked->empty() && report.allowListFocus != AllowListFocus::Status::on) return names;
    if (report.capture == DNSCapture::Status::on) {
        names.reach = NameBlocking::Reach::everyLookup;
        return names;
    }
    if (report.capture == DNSCapture::Status::partial) {
        names.reach = NameBlocking::Reach::mostLookups;
        return names;
    }
    if (!listening) {
        names.captureOff = "the DNS forwarder cannot listen on " + _forwarder.listenAddress() + ":" +
                           std::to_string(_forwarder.listenPort()) + " (" +
                           _forwarder.lastError().description() + "), retried";
    } else if (!_forwarderHasUpstream) {
        names.captureOff =
            "the DNS forwarder knows no DNS server beyond this machine to pass the other lookups to; "
            "the capture follows once it has one";
    } else if (report.capture == DNSCapture::Status::unavailable) {
        names.captureOff = "this machine cannot capture DNS (" + _capture.failure().description() + ")";
    }
    // The bypass names lead the routing's list; the blocked domains follow them. Counted once a plan.
    if (!_leadingBypass || _leadingBypass->first != _routingPlan) {
        const auto bypass = [&](std::string_view domain) {
            return std::binary_search(_bypassViews.begin(), _bypassViews.end(), domain);
        };
        _leadingBypass.emplace(_routingPlan,
                               size_t(std::count_if(_routing->names.begin(), _routing->names.end(), bypass)));
    }
    const size_t leading = _leadingBypass->second;
    const size_t domains = _routing->names.size() - leading;
    const size_t routedNow = _domainRouting.routedCount();
    size_t routed = 0;
    if (listening && _resolverRole == ResolverDirectory::Role::routes) {
        routed = domains;
    } else if (listening && routedNow > leading) {
        routed = std::min(domains, routedNow - leading);
    }
    names.domains = int64_t(domains);
    names.routed = int64_t(routed);
    names.reach = routed == 0 ? NameBlocking::Reach::listedNames : NameBlocking::Reach::routed;
    if (routed < domains && listening) {
        std::string why = _domainRouting.hindrance();
        if (why.empty() && routedNow >= _domainRouting.capacity())
            why = "DNS routing holds at most " + std::to_string(_domainRouting.capacity()) + " domains";
        if (!why.empty()) names.routingShort = std::move(why);
    }
    return names;
}

std::shared_ptr<const DomainIndex> Enforcer::indexOf(const DomainList& names) const {
    if (names == _blocked && _blockedIndex) return _blockedIndex;
    if (names == _watched && _watchedIndex) return _watchedIndex;
    return std::make_shared<const DomainIndex>(names);
}

void Enforcer::logNews(const std::vector<std::string>& news) {
    for (const std::string& line : news) log(line);
}

bool Enforcer::routeDomains(bool listening) {
    const RoutingBasis basis{_routingPlan, listening};
    if (basis == _routed) {
        logNews(_domainRouting.keep());
        return false;
    }
    _routed = basis;
    logNews(_domainRouting.route(listening ? routingList(_domainRouting.capacity())
                                           : std::vector<std::string>{}));
    return true;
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

bool Enforcer::enforceHosts(const Enforcement& decision, bool namesChanged, EnforcementReport& report) {
    const HostsUpdate update = _hostsWriter.apply();
    switch (update.outcome) {
        case HostsUpdate::Outcome::unchanged:
            // A block the hosts file takes no part in (the capture or the routes carry it)
            // is still news.
            if (namesChanged) logBlock(decision);
            return false;
        case HostsUpdate::Outcome::missing:
        case HostsUpdate::Outcome::unreadable:
            log("ERROR: cannot read " + _paths.hostsFile().string());
            report.failures.push_back({"hosts file", update.status});
            return false;
        case HostsUpdate::Outcome::writeFailed:
            log("ERROR writing hosts: " + update.status.description());
            report.failures.push_back({"hosts file", update.status});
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
                (_hostsBasis && _hostsBasis->captured ? "the DNS capture" : "DNS routing") +
                " sends the others to the forwarder");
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
