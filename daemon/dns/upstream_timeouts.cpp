#include "daemon/dns/upstream_timeouts.hpp"

#include <algorithm>

#include "daemon/dns/lookup_keys.hpp"

namespace vantry {
namespace {

int64_t milliseconds(UpstreamTimeouts::Monotonic::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

constexpr int64_t memoryMilliseconds =
    std::chrono::duration_cast<std::chrono::milliseconds>(UpstreamTimeouts::memory).count();

constexpr int64_t answerPrecision = 100;

}  // namespace

UpstreamTimeouts::UpstreamTimeouts(Monotonic::duration full, uint64_t seed)
    : _full(full),
      _seed(seed),
      _zones(std::make_unique<std::array<std::atomic<uint64_t>, zoneEntries>>()),
      _servers(std::make_unique<std::array<ServerEntry, serverEntries>>()) {}

size_t UpstreamTimeouts::zoneIndex(uint64_t zone) const { return mixedKey(zone ^ _seed) % zoneEntries; }

size_t UpstreamTimeouts::serverIndex(const sockaddr_storage& server) const {
    return mixedKey(addressKey(server) ^ ~_seed) % serverEntries;
}

size_t UpstreamTimeouts::levelFor(uint64_t zone, const sockaddr_storage& server,
                                  Monotonic::time_point now) const {
    const int64_t at = milliseconds(now);
    const int64_t silentSince = (*_servers)[serverIndex(server)].silentSince.load(std::memory_order_relaxed);
    if (silentSince != 0 && at - silentSince < memoryMilliseconds) return levelCount - 1;
    const uint64_t entry = (*_zones)[zoneIndex(zone)].load(std::memory_order_relaxed);
    if (entry == 0 || at - int64_t(entry >> 8) >= memoryMilliseconds) return 0;
    return std::min<size_t>(entry & 0xff, levelCount - 1);
}

void UpstreamTimeouts::answered(uint64_t zone, const sockaddr_storage& server, Monotonic::time_point now) {
    // Written only when there is something to clear: an answer is the common case, and a
    // store would make every forwarding thread fight over the entry's cache line.
    std::atomic<uint64_t>& entry = (*_zones)[zoneIndex(zone)];
    if (entry.load(std::memory_order_relaxed) != 0) entry.store(0, std::memory_order_relaxed);
    ServerEntry& upstream = (*_servers)[serverIndex(server)];
    const int64_t at = milliseconds(now);
    // Kept to a tenth of a second, which is enough to tell whether anything came since an
    // attempt was sent.
    if (at - upstream.lastAnswer.load(std::memory_order_relaxed) >= answerPrecision)
        upstream.lastAnswer.store(at, std::memory_order_relaxed);
    if (upstream.silentSince.load(std::memory_order_relaxed) != 0)
        upstream.silentSince.store(0, std::memory_order_relaxed);
}

void UpstreamTimeouts::timedOut(uint64_t zone, const sockaddr_storage& server, size_t level,
                                Monotonic::time_point sentAt, Monotonic::time_point now) {
    const int64_t at = milliseconds(now);
    ServerEntry& upstream = (*_servers)[serverIndex(server)];
    // Silent: nothing at all came back from it since this attempt went out.
    if (upstream.lastAnswer.load(std::memory_order_relaxed) + answerPrecision < milliseconds(sentAt))
        upstream.silentSince.store(std::max<int64_t>(at, 1), std::memory_order_relaxed);
    // An attempt cut short because its upstream was silent says nothing about its domain.
    if (level == levelCount - 1 && upstream.silentSince.load(std::memory_order_relaxed) != 0) return;
    std::atomic<uint64_t>& entry = (*_zones)[zoneIndex(zone)];
    const uint64_t old = entry.load(std::memory_order_relaxed);
    const size_t oldLevel = old == 0 || at - int64_t(old >> 8) >= memoryMilliseconds ? 0 : size_t(old & 0xff);
    const size_t next = std::min(std::max(oldLevel, level) + 1, levelCount - 1);
    entry.store((uint64_t(std::max<int64_t>(at, 1)) << 8) | next, std::memory_order_relaxed);
}

}  // namespace vantry
