#pragma once

// Sending lookups of the blocked domains, with every sub-domain, from the system's own resolver to
// the local forwarder. Failures are never thrown: they are reported as news to log and retried
// on later calls, and `statusLine` reports what the system holds right now.

#include <cstddef>
#include <string>
#include <vector>

namespace vantry {

class DomainRouting {
  public:
    // Lines worth a log entry (what is routed now, what failed, a limit reached); the caller
    // logs them, since the platform layer writes no log of its own.
    using News = std::vector<std::string>;

    virtual ~DomainRouting() = default;

    // Makes the system send lookups of these domains and their sub-domains to the forwarder, and
    // of nothing else; an empty list takes every route of ours away. The list holds no domain
    // under another one of it. Called when the list changes; what fails is retried by `keep`.
    virtual News route(const std::vector<std::string>& domains) = 0;
    // Called on every tick: cheap while the routes hold; routes the resolver lost (a restart)
    // are put back within a few calls, and failed steps are retried.
    virtual News keep() = 0;
    // Takes away every route of ours, also those a stopped daemon left behind. The number of
    // links removed.
    virtual size_t removeAll() = 0;
    // What the system routes to the forwarder now, asked from the system itself (so any process
    // can tell, not only the one that routed), in one line of the `status` subcommand.
    virtual std::string statusLine() = 0;
    // How many domains, from the front of the last `route` list, the machine's lookups are sent
    // to the forwarder for right now: none while the routes are not in force, or while the
    // system's lookups do not pass through the resolver that holds them.
    virtual size_t routedCount() const = 0;
    // Why the machine's lookups do not follow the routes of the last `route` list while
    // `routedCount` is 0 for one that is not empty, with what would mend it where that is
    // known; empty otherwise.
    virtual std::string hindrance() const = 0;
    // Whether the per-domain resolver files route lookups on this system by themselves.
    virtual bool resolverFilesRoute() const = 0;
    // How many domains, from the front of a `route` list, the system can hold routes for;
    // the rest of a longer list is left out.
    virtual size_t capacity() const = 0;
};

// Routing domains spread over links: each link takes at most `perLink` domains, and at most
// `maxLinks` links are used; what does not fit is counted in `leftOut`.
struct RoutingLinkPlan {
    std::vector<std::vector<std::string>> links;
    size_t leftOut = 0;

    bool operator==(const RoutingLinkPlan&) const = default;
};

RoutingLinkPlan planRoutingLinks(const std::vector<std::string>& domains, size_t perLink, size_t maxLinks);

}  // namespace vantry
