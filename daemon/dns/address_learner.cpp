#include "daemon/dns/address_learner.hpp"

#include <netinet/in.h>

#include <algorithm>

#include "core/dns_reply.hpp"

namespace vantry {
namespace {

// The bytes are taken in network order, as the socket address stores them. Another family gives no
// value, which equals no address in isUpstream.
std::optional<IPAddress> addressOf(const UpstreamSet::Server& server) {
    if (server.family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&server.address);
        return IPAddress::v4(std::span<const uint8_t, 4>(reinterpret_cast<const uint8_t*>(&v4->sin_addr), 4));
    }
    if (server.family() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&server.address);
        return IPAddress::v6(std::span<const uint8_t, 16>(v6->sin6_addr.s6_addr, 16));
    }
    return std::nullopt;
}

bool isUpstream(const IPAddress& address, const UpstreamSet& upstreams) {
    return std::any_of(upstreams.servers().begin(), upstreams.servers().end(),
                       [&](const UpstreamSet::Server& server) { return addressOf(server) == address; });
}

}  // namespace

AddressLearner::AddressLearner(Clock& clock)
    : _clock(clock), _watched(std::make_shared<const DomainIndex>()) {}

void AddressLearner::setWatched(std::shared_ptr<const DomainIndex> names) {
    auto replacement = std::move(names);
    // Declared after the replacement, so the lock is released before the old index is let go.
    std::lock_guard guard(_lock);
    _watched.swap(replacement);
}

void AddressLearner::setWatchingEveryName(bool every) { _everyName.store(every, std::memory_order_relaxed); }

std::shared_ptr<const DomainIndex> AddressLearner::watched() {
    std::lock_guard guard(_lock);
    return _watched;
}

void AddressLearner::observe(std::span<const uint8_t> reply, const UpstreamSet& upstreams) {
    const bool everyName = _everyName.load(std::memory_order_relaxed);
    const std::shared_ptr<const DomainIndex> names = watched();
    if (names->empty() && !everyName) return;
    const std::optional<DNSReply> read = DNSReply::read(reply);
    if (!read || (!everyName && !names->covering(read->questionName))) return;
    std::vector<LearnedAddress> learned;
    const Moment now = _clock.now();
    for (const DNSReply::Answered& answered : read->addresses()) {
        if (answered.address.isLoopback() || answered.address.isUnspecified() ||
            isUpstream(answered.address, upstreams)) {
            continue;
        }
        learned.push_back({read->questionName, answered.address, now, answered.ttl});
    }
    if (learned.empty()) return;
    std::lock_guard guard(_lock);
    for (LearnedAddress& address : learned) {
        if (_pending.size() >= maxPending) break;
        _pending.push_back(std::move(address));
    }
}

std::vector<LearnedAddress> AddressLearner::drain() {
    std::vector<LearnedAddress> drained;
    std::lock_guard guard(_lock);
    // Swapping with an empty vector keeps the lock short, with no copying under it.
    drained.swap(_pending);
    return drained;
}

}  // namespace vantry
