#pragma once

// Cuts the connections this machine holds to sites that become blocked: the
// addresses the forwarder saw answered for a name go into the packet filter, for a
// while, when that name becomes blocked, so that an open connection dies at its next
// packet and a program holding the address cannot connect again. After `cutFor` only
// the DNS block remains, so that another site sharing an address is spared. While
// anything is blocked or allow-list focus is in force, the encrypted-DNS ports of the
// well-known resolvers are refused too, so that a browser given a resolver by its
// address cannot look names up past the block. The filter's table goes away when
// nothing is blocked outside allow-list focus and when the daemon stops. Tick thread only; what happened
// comes back as lines to log.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_book.hpp"
#include "core/domain_index.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/packet_filter.hpp"

namespace vantry {

class ConnectionCutter {
  public:
    // Long enough to outlast the address caches of browsers (about a minute) and of
    // the system's resolver for the short TTLs sites use, so that a program that kept
    // the address meets the cut rather than the site; short enough that a shared
    // address serves its other sites again soon.
    static constexpr std::chrono::seconds cutFor{300};

    using News = std::vector<std::string>;

    // `resolvers`: the addresses whose encrypted-DNS ports are refused while anything is blocked.
    ConnectionCutter(PacketFilter& filter, Clock& clock, std::vector<IPAddress> resolvers = {},
                     size_t bookCapacity = AddressBook::defaultCapacity);

    // Answers the forwarder noted since the last tick.
    void learn(const std::vector<LearnedAddress>& learned);
    // The blocked names changed to `blocked`: the addresses of the names that became
    // blocked are cut, those of names no longer blocked released, the resolvers
    // refused when they are not yet; with nothing blocked the table is removed.
    News block(std::shared_ptr<const DomainIndex> blocked);
    // Allow-list focus starts with `allowed` (the names it lets through): the addresses
    // learned for other names only are cut, as for a site that becomes blocked, and the
    // resolvers are refused, blocklist or not. Null: it ended, and what it cut is
    // released; the table stays until nothing is blocked at the next change of the blocked
    // names, or the daemon stops.
    News refuseAllBut(std::shared_ptr<const DomainIndex> allowed);
    // Every cut taken away and the table removed (the block lifted whole, or the
    // daemon stopping).
    News removeAll();

    const AddressBook& book() const { return _book; }

  private:
    // Notes that `what` failed; only the first of a run of failures is worth a line.
    void failed(std::string_view what, const PacketFilter::Outcome& outcome, News& news);
    // The encrypted-DNS ports of the resolvers refused, unless they are.
    void refuseResolvers(News& news);

    PacketFilter& _filter;
    Clock& _clock;
    const std::vector<IPAddress> _resolvers;
    bool _refusing = false;  // the resolvers are refused
    AddressBook _book;
    std::shared_ptr<const DomainIndex> _blocked = std::make_shared<const DomainIndex>();
    std::map<IPAddress, Moment> _cutUntil;
    std::vector<IPAddress> _allowListCuts;  // cut when allow-list focus started
    bool _allowList = false;                // allow-list focus is in force
    // A table of ours may be loaded: one a stopped daemon left, until removed once.
    bool _tableMayExist = true;
    bool _failing = false;
};

}  // namespace vantry
