#pragma once

// Makes the machine match a decision, one mechanism after the other in a stated order: the
// browsers' lock, the forwarder's blocked and watched names with the connection cut, the
// resolver files, the domain routing, the DNS capture, allow-list focus, the managed block in
// the hosts file, the DNS caches and the blocked applications. Each mechanism is compared with
// what it holds, and only what differs is changed. Also keeps the DNS plumbing healthy (a
// forwarder that failed to listen is retried, catch-all VPN resolvers are captured, the
// forwarder gets its upstreams). Tick thread only; failures are logged, reported and retried on
// a later pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decision.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/enforcement/allow_list_focus.hpp"
#include "daemon/enforcement/connection_cutter.hpp"
#include "daemon/enforcement/connection_screen.hpp"
#include "daemon/enforcement/dns_capture.hpp"
#include "daemon/enforcement/enforcement_report.hpp"
#include "daemon/enforcement/hosts_writer.hpp"
#include "daemon/enforcement/resolver_directory.hpp"

namespace vantry {

class BrowserLock;
class CacheFlusher;
class DNSForwarder;
class DomainRouting;
class DNSInterceptor;
class ProcessBlocker;

class Enforcer {
  public:
    static constexpr int64_t forwarderRetryEveryTicks = 15;

    // Who asked for a pass. A pass for commands served between ticks puts their
    // effect in force and nothing more: it counts for no tick-based cadence, escalates
    // no termination, leaves the applications alone unless their list changed, and leaves
    // the browsers' lock (which follows the configuration, not the schedule) to the tick.
    enum class Pass { tick, commands };

    // `bypassNames` (sorted, each once) lead lookups past the resolver: while anything is
    // blocked they are routed to the forwarder, which answers them "no such domain".
    Enforcer(const VantryPaths& paths, DNSForwarder& forwarder, DNSInterceptor& interceptor,
             ProcessBlocker& processBlocker, CacheFlusher& cacheFlusher, DomainRouting& domainRouting,
             ConnectionCutter& cutter, DNSCapture& capture, ConnectionScreen& connectionScreen,
             BrowserLock& browserLock, std::vector<std::string> bypassNames);

    // Asks the forwarder to listen and logs the outcome.
    void startForwarder();
    // Forwarder retry, VPN resolver interception and the forwarder's upstreams.
    void reconcileDNS();
    // The decision applied to every mechanism that the answers to commands wait for.
    EnforcementReport apply(const Decision& decision, Pass pass = Pass::tick);
    // What only follows the block, after the answers: resolver files that route
    // nothing on this system, a batch a pass; and, once a list was replaced, the
    // memory it leaves free goes back to the system.
    void applyDeferred(Pass pass = Pass::tick);
    // Takes every block off the machine: the forwarder's names, the hosts block, the
    // resolver files, the domain routing; pending escalations are forgotten. The next
    // `apply` starts from scratch.
    void lift();
    // Everything the daemon holds on the machine given back (the uninstall): `lift`,
    // every captured VPN resolver handed back, the DNS caches flushed, the browsers'
    // policies taken out.
    void tearDown();
    // The daemon is stopping: the connection cut and the DNS capture are taken away;
    // the DNS block stays.
    void stop();

    // Whether allow-list focus is in force, refused here, or not wanted.
    AllowListFocus::Status allowListFocus() const { return _allowListFocus.status(); }

  private:
    // What the hosts block was chosen for: the routing plan, how many of its domains are
    // routed, and whether the DNS capture was in force.
    struct HostsBasis {
        uint64_t routingPlan = 0;
        size_t routed = 0;
        bool captured = false;
        bool operator==(const HostsBasis&) const = default;
    };
    // What the domain routing was given: the plan, and whether the forwarder listened.
    struct RoutingBasis {
        uint64_t routingPlan = 0;
        bool listening = false;
        bool operator==(const RoutingBasis&) const = default;
    };

    static ResolverDirectory::Role resolverRole(const DomainRouting& routing);
    // Runs one mechanism's part of the pass; what escapes it is logged and reported, and the
    // pass goes on with the next mechanism.
    static void guarded(EnforcementReport& report, std::string_view mechanism,
                        const std::function<void()>& work);
    // Whether `wanted` names other names than `held`; when it names the same, `held` takes it, so
    // that the next pass compares one pointer.
    static bool differs(DomainList& held, const DomainList& wanted);
    // The forwarder and the routing brought to the decision's watched names; true when they changed.
    bool holdWatched(const Decision& decision);
    // The forwarder, the connection cut and the resolver files' plan brought to the decision's
    // blocked names; true when they changed.
    bool holdBlocked(const Enforcement& enforcement);
    // The resolver directory brought to `_resolverFiles` while the forwarder
    // listens, emptied otherwise; true when a file changed.
    bool reconcileResolverFiles(Pass pass = Pass::tick);
    // The first `most` of `_routing` as the domain routing takes them: the bypass names first.
    std::vector<std::string> routingList(size_t most) const;
    // The bypass names while `blocking`, for the routing and the resolver files.
    std::span<const std::string_view> bypassWhile(bool blocking) const;
    // The hosts block chosen for the routes and the capture in force, when either changed.
    void chooseHostsBlock(bool captured);
    // True when the hosts file was rewritten. The block is logged when the file or, with
    // `namesChanged`, the names changed.
    bool enforceHosts(const Enforcement& enforcement, bool namesChanged, EnforcementReport& report);
    // The log lines of a block put in force or lifted.
    void logBlock(const Enforcement& enforcement);
    // Routes `_routing` to the forwarder while it listens, nothing otherwise, when either
    // changed since it was last given; between changes, keeps the routes the system's resolver
    // holds. True when it was given a new list.
    bool routeDomains(bool listening);
    // What the domain routing sends to the forwarder: the blocked and the watched
    // names with the bypass names while anything is blocked, less those a parent covers.
    void planRouting();
    // Logs that the routing cannot hold every domain of the plan when that comes to be, unless
    // the capture sends every lookup to the forwarder anyway; not again while it stays so.
    void warnOfRoutingCapacity(bool captured);
    // How far the block reaches, from what the capture, the routing and the forwarder hold now.
    NameBlocking nameBlocking(const EnforcementReport& report, bool listening);
    // The index over `names`: the one made already when they are the blocked or the
    // watched list, so that a list held by both is indexed once.
    std::shared_ptr<const DomainIndex> indexOf(const DomainList& names) const;
    void logNews(const std::vector<std::string>& news);

    VantryPaths _paths;
    // The bypass names, and views of them for the resolver files' rules.
    const std::vector<std::string> _bypassNames;
    std::vector<std::string_view> _bypassViews;
    DNSForwarder& _forwarder;
    DNSInterceptor& _interceptor;
    ProcessBlocker& _processBlocker;
    CacheFlusher& _cacheFlusher;
    ResolverDirectory::Role _resolverRole;
    ResolverDirectory _resolverDirectory;
    HostsWriter _hostsWriter;
    DomainRouting& _domainRouting;
    ConnectionCutter& _cutter;
    DNSCapture& _capture;
    ConnectionScreen& _connectionScreen;
    BrowserLock& _browserLock;
    AllowListFocus _allowListFocus{_forwarder, _cutter};
    // Counts up to the next start attempt of a forwarder that does not listen; a
    // forwarder never started is tried at the first pass.
    int64_t _ticksSinceForwarderAttempt = forwarderRetryEveryTicks;
    // The forwarder has an upstream beyond this machine: what it cannot answer itself
    // can go somewhere, so capturing the machine's DNS leaves it with DNS.
    bool _forwarderHasUpstream = false;

    // What the mechanisms hold, as the last pass left them; a pass compares the decision with it.
    // The names blocked at the forwarder, by the connection cut and in the hosts block, and the
    // index over them: at steady state the decision hands back the same list, so one pointer is
    // compared, and neither is anything hashed again nor the block rebuilt.
    DomainList _blocked = std::make_shared<const NameList>();
    std::shared_ptr<const DomainIndex> _blockedIndex;
    // The names whose answers the forwarder notes, and the index over them; every name's too.
    DomainList _watched = std::make_shared<const NameList>();
    std::shared_ptr<const DomainIndex> _watchedIndex;
    std::optional<bool> _watchingEveryName;
    // The blocked names and the bypass names while anything is blocked, less those a
    // parent among them covers: what the resolver files send to the forwarder.
    ResolverDirectory::Needed _resolverFiles = std::make_shared<const ResolverFiles::NeededFiles>();
    // The same over the blocked and the watched names: what the domain routing is to send,
    // numbered so that what was built on a plan can tell it is out of date.
    ResolverDirectory::Needed _routing = std::make_shared<const ResolverFiles::NeededFiles>();
    uint64_t _routingPlan = 0;
    std::optional<RoutingBasis> _routed;    // what the domain routing was last given
    std::optional<HostsBasis> _hostsBasis;  // what the hosts block was last chosen for
    bool _overCapacity = false;  // the routing's limit leaves domains out, and nothing else carries them
    std::optional<std::pair<uint64_t, size_t>> _leadingBypass;  // a plan, and how many bypass names lead it
    std::vector<BlockedApp> _apps;  // the applications last handed to the process blocker
    bool _listReplaced = false;     // a list changed since memory was last given back
};

}  // namespace vantry
