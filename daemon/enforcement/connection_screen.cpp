#include "daemon/enforcement/connection_screen.hpp"

namespace vantry {

ConnectionScreen::ConnectionScreen(ConnectionInspector& inspector, const Clock& clock)
    : _inspector(inspector), _clock(clock), _blocked(std::make_shared<const DomainIndex>()) {}

ConnectionScreen::~ConnectionScreen() { _inspector.stop(); }

ConnectionScreen::News ConnectionScreen::keep(std::shared_ptr<const DomainIndex> blocked) {
    News news;
    const bool wanted = blocked && !blocked->empty();
    {
        auto replacement = wanted ? std::move(blocked) : std::make_shared<const DomainIndex>();
        std::lock_guard guard(_lock);
        _blocked.swap(replacement);
    }
    if (!wanted) {
        if (_inspector.inspecting()) {
            _inspector.stop();
            news.push_back("connection inspection ended");
        }
        _unavailable = false;
        return news;
    }
    if (_inspector.inspecting()) return news;
    if (_unavailable && ++_passesSinceFailure < retryEveryPasses) return news;
    const ConnectionInspector::Outcome started = _inspector.start(
        [this](const ConnectionInspector::Flow&, const DestinationName& name) { return judgeFlow(name); });
    if (!started.ok) {
        // One line for a run of failures.
        if (!_unavailable) {
            news.push_back("WARNING: connections cannot be inspected here (" + started.error +
                           ") \u2014 a connection that names a blocked site is refused only by its address");
        }
        _unavailable = true;
        _passesSinceFailure = 0;
        return news;
    }
    _unavailable = false;
    news.push_back("connection inspection on \u2014 names read from TLS, QUIC, HTTP and proxy requests");
    return news;
}

std::vector<BlockedQuery> ConnectionScreen::drainBlocked() {
    std::vector<BlockedQuery> drained;
    std::lock_guard guard(_lock);
    drained.swap(_pendingBlocked);
    return drained;
}

ConnectionInspector::Verdict ConnectionScreen::judge(const DomainIndex& blocked, const DestinationName& name,
                                                     std::optional<std::string_view>& domain) {
    domain.reset();
    if (blocked.empty()) return ConnectionInspector::Verdict::accept;
    if (name.kind == DestinationName::Kind::name || name.kind == DestinationName::Kind::hidden) {
        if (!name.name.empty()) domain = blocked.covering(name.name);
    }
    bool refused = domain.has_value();
    if (name.kind == DestinationName::Kind::hidden && !refused) {
        static const DomainIndex providers(NameList::of(echPublicNames));
        refused = name.name.empty() || providers.covering(name.name).has_value();
    }
    return refused ? ConnectionInspector::Verdict::reject : ConnectionInspector::Verdict::accept;
}

ConnectionInspector::Verdict ConnectionScreen::judgeFlow(const DestinationName& name) {
    std::shared_ptr<const DomainIndex> blocked;
    {
        std::lock_guard guard(_lock);
        blocked = _blocked;
    }
    std::optional<std::string_view> domain;
    const ConnectionInspector::Verdict verdict = judge(*blocked, name, domain);
    if (domain) {
        BlockedQuery noted{std::string(*domain), _clock.now()};
        std::lock_guard guard(_lock);
        if (_pendingBlocked.size() < maxPendingBlocked) _pendingBlocked.push_back(std::move(noted));
    }
    return verdict;
}

}  // namespace vantry
