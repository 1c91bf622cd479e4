#pragma once

// What the forwarder answers from memory, and what it shares with the tick
// thread to do so: the blocked set, the names that lead past the resolver and the
// upstream set (each replaced whole, held as a shared pointer so that a query copies
// a pointer, never a set), and the blocked queries noted for the statistics. One
// mutex guards them and is held only to copy a pointer, swap or append.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/blocked_query.hpp"
#include "core/dns_message.hpp"
#include "core/domain_index.hpp"
#include "core/moment.hpp"
#include "daemon/dns/upstream_set.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class LocalResponder {
  public:
    static constexpr uint32_t blockedTTL = 5;
    static constexpr size_t maxPendingBlocked = 4096;

    using BlockedQuery = vantry::BlockedQuery;

    // The sets as one query (or batch) sees them.
    struct Snapshot {
        std::shared_ptr<const DomainIndex> blockedNames;
        std::shared_ptr<const UpstreamSet> upstreams;
        std::shared_ptr<const DomainIndex> bypassNames;
        // Null unless allow-list focus is in force.
        std::shared_ptr<const DomainIndex> allowedNames;
    };

    // Blocked queries are stamped with `clock`'s time.
    explicit LocalResponder(Clock& clock);

    Snapshot snapshot();
    // Replace the blocked set and the upstream set whole; a query in work keeps
    // the ones it started with. The old ones are let go outside the lock.
    void setBlockedNames(std::shared_ptr<const DomainIndex> names);
    void setUpstreams(const std::vector<DNSUpstream>& upstreams);
    // The names that lead lookups past the resolver (the DNS canaries until set).
    void setBypassNames(std::shared_ptr<const DomainIndex> names);
    // While allow-list focus is in force, the only names that resolve (with their
    // sub-domains); null ends it.
    void setAllowedNames(std::shared_ptr<const DomainIndex> names);

    // What became of one query: answered from memory, its reply appended (and
    // `blockedDomain` set when a blocked domain covered it), or left for the upstreams.
    struct Outcome {
        bool answered = false;
        std::string_view blockedDomain;  // a view into the snapshot's list; empty when none
        // A name allow-list focus refused: the site it counts for; empty otherwise.
        std::string refusedSite;
    };

    // Answers from memory whatever needs no upstream: a format error for a
    // malformed query, "no such domain" for the bypass names (and their
    // sub-domains) while anything is blocked or allow-list focus is in force, the
    // blocked reply for a blocked name and, in allow-list focus, for a name outside
    // the allowed ones, a server failure when no upstream is usable. `question` is scratch
    // space kept from one query to the next.
    static Outcome answer(std::span<const uint8_t> query, const Snapshot& current, DNSQuestion& question,
                          std::vector<uint8_t>& reply);

    // A forwarded reply that leads to a blocked name (through a CNAME chain, the owner
    // of any of its answers, or the target of an HTTPS or SVCB record) is answered as
    // that name would be: true, with the blocked reply to `query` in `instead` and the
    // blocked query noted. Any other reply that carries Encrypted Client Hello
    // configurations while anything is blocked: true, with the reply without them in
    // `instead`. Only a reply whose answers name more than its question is read at
    // all, and only then is the blocked set looked at.
    bool screenForwarded(std::span<const uint8_t> query, std::span<const uint8_t> reply,
                         std::vector<uint8_t>& instead);

    // Notes blocked queries, now, up to `maxPendingBlocked` waiting to be drained.
    void noteBlocked(std::span<const std::string_view> domains);
    // Notes a lookup allow-list focus refused, under the site it counts for, as blocked ones are.
    void noteRefused(std::string site);
    // Notes what `outcome` says was blocked or refused.
    void note(Outcome& outcome);
    // The blocked queries noted since the last drain, in arrival order.
    std::vector<BlockedQuery> drainBlocked();

  private:
    // The blocked reply in `instead` when `reply` leads to a blocked name (noted).
    bool leadsToBlocked(std::span<const uint8_t> query, std::span<const uint8_t> reply,
                        const DomainIndex& blocked, std::vector<uint8_t>& instead);
    Clock& _clock;
    std::mutex _lock;
    std::shared_ptr<const DomainIndex> _blockedNames;
    std::shared_ptr<const UpstreamSet> _upstreams;
    std::shared_ptr<const DomainIndex> _bypassNames;
    std::shared_ptr<const DomainIndex> _allowedNames;
    std::vector<BlockedQuery> _pendingBlocked;
};

}  // namespace vantry
