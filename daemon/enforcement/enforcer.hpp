#pragma once

// Makes the machine match the schedule's decision: the forwarder's blocked set,
// the managed block in the hosts file, the resolver files and the blocked
// applications, flushing the DNS caches when a file or a system resolver changed;
// and keeps the DNS plumbing healthy (a forwarder that failed to listen is
// retried, catch-all VPN resolvers are captured, the forwarder gets its
// upstreams). Tick thread only; failures are logged and retried on a later tick.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enforcement.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/enforcement/allow_list_focus.hpp"
#include "daemon/enforcement/connection_cutter.hpp"
#include "daemon/enforcement/connection_screen.hpp"
#include "daemon/enforcement/dns_capture.hpp"
#include "daemon/enforcement/hosts_writer.hpp"
#include "daemon/enforcement/resolver_directory.hpp"

namespace vantry {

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
    // no termination and leaves the applications alone unless their list changed.
    enum class Pass { tick, commands };

    // `bypassNames` (sorted, each once) lead lookups past the resolver: while anything is
    // blocked they are routed to the forwarder, which answers them "no such domain".
    Enforcer(const VantryPaths& paths, DNSForwarder& forwarder, DNSInterceptor& interceptor,
             ProcessBlocker& processBlocker, CacheFlusher& cacheFlusher, DomainRouting& domainRouting,
             ConnectionCutter& cutter, DNSCapture& capture, ConnectionScreen& connectionScreen,
             std::vector<std::string> bypassNames);

    // Asks the forwarder to listen and logs the outcome.
    void startForwarder();
    // Forwarder retry, VPN resolver interception and the forwarder's upstreams.
    void reconcileDNS();
    // The sites of every configured list, blocked now or not: the forwarder notes the
    // addresses answered for them, and the domain routing keeps sending their lookups
    // to it through breaks, so that their connections can be cut when they become
    // blocked; with `everyName` (an allow list is configured) the addresses of every
    // name are noted. Cheap when the list is the one given before.
    void watch(const DomainList& configured, bool everyName = false);
    // The decision applied to every blocking mechanism that the answers to
    // commands wait for.
    void apply(const Enforcement& decision, Pass pass = Pass::tick);
    // What only follows the block, after the answers: resolver files that route
    // nothing on this system, a batch a pass; and, once a list was replaced, the
    // memory it leaves free goes back to the system.
    void applyDeferred(Pass pass = Pass::tick);
    // Takes every block off the machine (the uninstall): the forwarder's names, the
    // hosts block, the resolver files, the domain routing; pending escalations are forgotten. The next
    // `apply` starts from scratch.
    void lift();
    // Everything the daemon holds on the machine given back (the uninstall): `lift`,
    // every captured VPN resolver handed back, the DNS caches flushed.
    void tearDown();
    // The daemon is stopping: the connection cut and the DNS capture are taken away;
    // the DNS block stays.
    void stop();

    // Whether allow-list focus is in force, refused here, or not wanted.
    AllowListFocus::Status allowListFocus() const { return _allowListFocus.status(); }

  private:
    static ResolverDirectory::Role resolverRole(const DomainRouting& routing);
    // The resolver directory brought to `_routedNames` while the forwarder
    // listens, emptied otherwise; true when a file changed.
    bool reconcileResolverFiles(Pass pass = Pass::tick);
    // The first `most` of `_routing` as the domain routing takes them: the bypass names first.
    std::vector<std::string> routingList(size_t most) const;
    // The bypass names while `blocking`, for the routing and the resolver files.
    std::span<const std::string_view> bypassWhile(bool blocking) const;
    // True when the hosts file was rewritten. The block is logged when the file or, with
    // `namesChanged`, the names changed.
    bool enforceHosts(const Enforcement& decision, bool namesChanged);
    // The log lines of a block put in force or lifted.
    void logBlock(const Enforcement& decision);
    // Routes `_routedNames` to the forwarder while it listens, nothing otherwise; between
    // changes, keeps the routes the system's resolver holds.
    void routeDomains(bool listening);
    // What the domain routing sends to the forwarder: the blocked and the watched
    // names with the bypass names while anything is blocked, less those a parent covers.
    void planRouting();
    // Logs, once for each plan and capture state, that the routing cannot hold every
    // domain of the plan, unless the capture sends every lookup to the forwarder anyway.
    void warnOfRoutingCapacity(bool captured);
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
    // Counts up to the next start attempt of a forwarder that does not listen; a
    // forwarder never started is tried at the first pass.
    int64_t _ticksSinceForwarderAttempt = forwarderRetryEveryTicks;
    // The names last handed to the forwarder and the hosts file, kept so that a pass
    // at steady state neither re-hashes them for the forwarder nor rebuilds the block.
    DomainList _enforcedDomains = std::make_shared<const NameList>();
    std::shared_ptr<const DomainIndex> _enforcedIndex;  // over `_enforcedDomains`, once made
    HostsWriter _hostsWriter;
    // The applications last handed to the process blocker.
    std::vector<BlockedApp> _enforcedApps;
    DomainRouting& _domainRouting;
    // The blocked names and the bypass names while anything is blocked, less those a
    // parent among them covers: what the resolver files and the domain routing send
    // to the forwarder. Rebuilt only when the names change.
    ResolverDirectory::Needed _routedNames = std::make_shared<const ResolverFiles::NeededFiles>();
    // How many routed domains the hosts block leaves out the names of; none yet when the
    // block is still to be chosen for the current names.
    std::optional<size_t> _hostsRouted;
    // Whether the DNS capture was in force when the hosts block was chosen.
    bool _hostsCaptured = false;
    DomainList _watched = std::make_shared<const NameList>();
    std::shared_ptr<const DomainIndex> _watchedIndex;  // over `_watched`, once made
    ResolverDirectory::Needed _routing = std::make_shared<const ResolverFiles::NeededFiles>();
    ConnectionCutter& _cutter;
    DNSCapture& _capture;
    ConnectionScreen& _connectionScreen;
    AllowListFocus _allowListFocus{_forwarder, _cutter};
    // An allow list is configured: every name's answers are noted, through breaks too.
    bool _watchingEveryName = false;
    // The forwarder has an upstream beyond this machine: what it cannot answer itself
    // can go somewhere, so capturing the machine's DNS leaves it with DNS.
    bool _forwarderHasUpstream = false;
    bool _routingDue = true;                                      // the routing has not seen `_routing` yet
    uint64_t _routingPlans = 0;                                   // counts the plans made
    std::optional<std::pair<uint64_t, bool>> _capacityWarnedFor;  // the plan and capture last looked at
    bool _listReplaced = false;  // the names changed since memory was last given back
    bool _routedWhileListening = false;
};

}  // namespace vantry
