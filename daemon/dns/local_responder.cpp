#include "daemon/dns/local_responder.hpp"

#include "core/blocked_url.hpp"
#include "core/dns_message.hpp"

namespace vantry {

LocalResponder::LocalResponder(Clock& clock)
    : _clock(clock),
      _blockedNames(std::make_shared<const DomainSet>()),
      _upstreams(std::make_shared<const UpstreamSet>()) {}

LocalResponder::Snapshot LocalResponder::snapshot() {
    std::lock_guard guard(_lock);
    return {_blockedNames, _upstreams};
}

void LocalResponder::setBlockedNames(DomainSet names) {
    auto replacement = std::make_shared<const DomainSet>(std::move(names));
    {
        std::lock_guard guard(_lock);
        _blockedNames.swap(replacement);
    }
    // The old set is released here, outside the lock (or later by a query still using it).
}

void LocalResponder::setUpstreams(const std::vector<DNSUpstream>& upstreams) {
    auto replacement = std::make_shared<const UpstreamSet>(upstreams);
    {
        std::lock_guard guard(_lock);
        _upstreams.swap(replacement);
    }
}

std::optional<std::vector<uint8_t>> LocalResponder::answer(std::span<const uint8_t> query,
                                                           const Snapshot& current,
                                                           std::optional<std::string>& blockedDomain) {
    const auto question = DNSMessage::parseQuestion(query);
    if (!question) return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::formatError);
    if (auto domain = BlockedURL::matchingDomain(question->name, *current.blockedNames)) {
        blockedDomain = std::move(domain);
        return DNSMessage::blockedResponse(query, *question, blockedTTL);
    }
    if (current.upstreams->empty())
        return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::serverFailure);
    return std::nullopt;
}

void LocalResponder::noteBlocked(std::vector<std::string> domains) {
    if (domains.empty()) return;
    const Moment now = _clock.now();
    std::lock_guard guard(_lock);
    for (std::string& domain : domains) {
        if (_pendingBlocked.size() >= maxPendingBlocked) break;
        _pendingBlocked.push_back({std::move(domain), now});
    }
}

std::vector<LocalResponder::BlockedQuery> LocalResponder::drainBlocked() {
    std::vector<BlockedQuery> drained;
    {
        std::lock_guard guard(_lock);
        drained.swap(_pendingBlocked);
    }
    return drained;
}

}  // namespace vantry
