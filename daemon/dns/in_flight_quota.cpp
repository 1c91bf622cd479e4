#include "daemon/dns/in_flight_quota.hpp"

#include "daemon/dns/lookup_keys.hpp"

namespace vantry {

InFlightQuota::InFlightQuota(size_t total, uint64_t seed)
    : _total(total), _seed(seed), _sources(std::make_unique<Table>()), _zones(std::make_unique<Table>()) {}

size_t InFlightQuota::index(uint64_t key, uint64_t salt) const {
    return mixedKey(key ^ _seed ^ salt) % entries;
}

InFlightQuota::Hold InFlightQuota::take(uint64_t source, uint64_t zone) {
    const size_t sourceAt = index(source, 0);
    const size_t zoneAt = index(zone, 0x9e3779b97f4a7c15ULL);
    const size_t bound = total();
    const size_t each = share();
    // Taken first and given back when over a bound: the counters never need a lock, and a
    // concurrent taker at worst sees a bound reached a moment early.
    const size_t bySource = (*_sources)[sourceAt].fetch_add(1, std::memory_order_relaxed) + 1;
    const size_t byZone = (*_zones)[zoneAt].fetch_add(1, std::memory_order_relaxed) + 1;
    const size_t inAll = _inFlight.fetch_add(1, std::memory_order_relaxed) + 1;
    const size_t kept = bound / 4;
    const bool fits = bySource <= each && byZone <= each && inAll <= bound &&
                      (inAll <= bound - kept || bySource <= lightLoad);
    if (!fits) {
        give(sourceAt, zoneAt);
        return {};
    }
    return {this, sourceAt, zoneAt};
}

void InFlightQuota::give(size_t source, size_t zone) {
    (*_sources)[source].fetch_sub(1, std::memory_order_relaxed);
    (*_zones)[zone].fetch_sub(1, std::memory_order_relaxed);
    _inFlight.fetch_sub(1, std::memory_order_relaxed);
}

void InFlightQuota::Hold::release() {
    if (_quota != nullptr) std::exchange(_quota, nullptr)->give(_source, _zone);
}

}  // namespace vantry
