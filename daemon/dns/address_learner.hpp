#pragma once

// Notes the addresses upstreams answer for names of the configured site lists
// (blocked now or not), for the tick thread to take in once per tick. The
// forwarder's thread reads each reply outside any lock and only appends under it;
// loopback, the unspecified address and the upstream servers' own addresses are
// never noted. At most `maxPending` answers wait between two drains.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/address_book.hpp"
#include "core/domain_index.hpp"
#include "daemon/dns/upstream_set.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class AddressLearner {
  public:
    static constexpr size_t maxPending = 4096;

    explicit AddressLearner(Clock& clock);

    // The names whose answers are noted, with their sub-domains; replaced whole.
    void setWatched(std::shared_ptr<const DomainIndex> names);
    // Whether the answers for every name are noted, watched or not: while an allow list is
    // configured, any site can be one that allow-list focus refuses when it starts.
    void setWatchingEveryName(bool every);

    // Reads an upstream's reply; notes its addresses when its question is watched.
    void observe(std::span<const uint8_t> reply, const UpstreamSet& upstreams);

    // The answers noted since the last drain, in arrival order.
    std::vector<LearnedAddress> drain();

  private:
    std::shared_ptr<const DomainIndex> watched();

    Clock& _clock;
    std::mutex _lock;
    std::shared_ptr<const DomainIndex> _watched;
    std::atomic<bool> _everyName{false};
    std::vector<LearnedAddress> _pending;
};

}  // namespace vantry
