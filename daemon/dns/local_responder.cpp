#include "daemon/dns/local_responder.hpp"

#include "core/allow_list.hpp"
#include "core/dns_canaries.hpp"
#include "core/dns_reply.hpp"
#include "core/ech_removal.hpp"

namespace vantry {

LocalResponder::LocalResponder(Clock& clock)
    : _clock(clock),
      _blockedNames(std::make_shared<const DomainIndex>()),
      _upstreams(std::make_shared<const UpstreamSet>()),
      _bypassNames(std::make_shared<const DomainIndex>(NameList::of(dnsCanaryNames))) {}

LocalResponder::Snapshot LocalResponder::snapshot() {
    std::lock_guard guard(_lock);
    return {_blockedNames, _upstreams, _bypassNames, _allowedNames};
}

void LocalResponder::setBlockedNames(std::shared_ptr<const DomainIndex> names) {
    auto replacement = std::move(names);
    {
        std::lock_guard guard(_lock);
        _blockedNames.swap(replacement);
    }
    // The old set is released here, outside the lock (or later by a query still using it).
}

void LocalResponder::setBypassNames(std::shared_ptr<const DomainIndex> names) {
    auto replacement = std::move(names);
    {
        std::lock_guard guard(_lock);
        _bypassNames.swap(replacement);
    }
}

void LocalResponder::setAllowedNames(std::shared_ptr<const DomainIndex> names) {
    auto replacement = std::move(names);
    {
        std::lock_guard guard(_lock);
        _allowedNames.swap(replacement);
    }
}

void LocalResponder::setUpstreams(const std::vector<DNSUpstream>& upstreams) {
    // Built before the lock is taken, so that no query waits for it.
    auto replacement = std::make_shared<const UpstreamSet>(upstreams);
    {
        std::lock_guard guard(_lock);
        _upstreams.swap(replacement);
    }
}

LocalResponder::Outcome LocalResponder::answer(std::span<const uint8_t> query, const Snapshot& current,
                                               DNSQuestion& question, std::vector<uint8_t>& reply) {
    if (!DNSMessage::readQuestion(query, question)) {
        DNSMessage::appendErrorResponse(query, DNSMessage::ResponseCode::formatError, reply);
        return {true, {}};
    }
    const DomainIndex& blocked = *current.blockedNames;
    const DomainIndex* allowed = current.allowedNames.get();
    if ((!blocked.empty() || allowed) && current.bypassNames->covering(question.name)) {
        DNSMessage::appendErrorResponse(query, DNSMessage::ResponseCode::nameError, reply);
        return {true, {}};
    }
    if (const std::optional<std::string_view> domain = blocked.covering(question.name)) {
        DNSMessage::appendBlockedResponse(query, question, blockedTTL, reply);
        return {true, *domain};
    }
    if (allowed && !allowed->covering(question.name)) {
        DNSMessage::appendBlockedResponse(query, question, blockedTTL, reply);
        return {true, {}, AllowList::siteOf(question.name)};
    }
    if (current.upstreams->empty()) {
        DNSMessage::appendErrorResponse(query, DNSMessage::ResponseCode::serverFailure, reply);
        return {true, {}};
    }
    return {};
}

bool LocalResponder::screenForwarded(std::span<const uint8_t> query, std::span<const uint8_t> reply,
                                     std::vector<uint8_t>& instead) {
    if (!DNSReply::mayNameOthers(reply)) return false;
    const Snapshot current = snapshot();
    if (current.blockedNames->empty() && !current.allowedNames) return false;
    if (leadsToBlocked(query, reply, *current.blockedNames, instead)) return true;
    // While anything is blocked, clients get no Encrypted Client Hello configuration, so
    // that the name they connect to stays in clear for the connection inspector.
    return ECHRemoval::withoutECH(reply, instead);
}

bool LocalResponder::leadsToBlocked(std::span<const uint8_t> query, std::span<const uint8_t> reply,
                                    const DomainIndex& blocked, std::vector<uint8_t>& instead) {
    if (blocked.empty()) return false;
    const std::optional<DNSReply> read = DNSReply::read(reply);
    if (!read) return false;
    const std::optional<std::string_view> domain = read->leadsInto(blocked);
    DNSQuestion question;
    if (!domain || !DNSMessage::readQuestion(query, question)) return false;
    instead.clear();
    DNSMessage::appendBlockedResponse(query, question, blockedTTL, instead);
    noteBlocked({&*domain, 1});
    return true;
}

void LocalResponder::noteBlocked(std::span<const std::string_view> domains) {
    if (domains.empty()) return;
    const Moment now = _clock.now();
    std::lock_guard guard(_lock);
    for (const std::string_view domain : domains) {
        if (_pendingBlocked.size() >= maxPendingBlocked) break;
        _pendingBlocked.push_back({std::string(domain), now});
    }
}

void LocalResponder::noteRefused(std::string site) {
    const Moment now = _clock.now();
    std::lock_guard guard(_lock);
    if (_pendingBlocked.size() < maxPendingBlocked) _pendingBlocked.push_back({std::move(site), now});
}

void LocalResponder::note(Outcome& outcome) {
    if (!outcome.blockedDomain.empty()) noteBlocked({&outcome.blockedDomain, 1});
    if (!outcome.refusedSite.empty()) noteRefused(std::move(outcome.refusedSite));
}

std::vector<LocalResponder::BlockedQuery> LocalResponder::drainBlocked() {
    std::vector<BlockedQuery> drained;
    {
        std::lock_guard guard(_lock);
        // Swapping keeps the lock short and leaves the pending list empty.
        drained.swap(_pendingBlocked);
    }
    return drained;
}

}  // namespace vantry
