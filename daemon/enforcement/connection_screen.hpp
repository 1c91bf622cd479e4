#pragma once

// Refuses, while anything is blocked, the new connections whose opening bytes name a
// blocked site (the server name of a TLS or QUIC hello, the host of an HTTP request,
// the destination a proxy is asked for), under the same rule as the lookups, and
// the connections whose hello hides where it goes behind an Encrypted Client Hello
// provider's public name. (Browsers send the ECH extension without a configuration
// too, with the real name outside: Firefox by default, Chromium unless its policy
// turns ECH off. Such a hello is judged by that name.) Each
// refused connection is noted under its blocked domain, for the statistics to count
// as the forwarder's blocked lookups are. The inspector runs only while something is
// blocked. Tick thread, but for the judge, which runs on the inspector's thread and
// shares the blocked set and the notes under one lock. What happened comes back as
// lines to log.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/blocked_query.hpp"
#include "core/domain_index.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/connection_inspector.hpp"

namespace vantry {

class ConnectionScreen {
  public:
    using News = std::vector<std::string>;
    // Inspection that could not start is tried again after this many passes.
    static constexpr int64_t retryEveryPasses = 30;
    static constexpr size_t maxPendingBlocked = 4096;

    ConnectionScreen(ConnectionInspector& inspector, const Clock& clock);
    ~ConnectionScreen();
    ConnectionScreen(const ConnectionScreen&) = delete;
    ConnectionScreen& operator=(const ConnectionScreen&) = delete;

    // Inspects while `blocked` holds anything, judging by it; stops otherwise.
    News keep(std::shared_ptr<const DomainIndex> blocked);
    bool inspecting() const { return _inspector.inspecting(); }
    // The connections refused since the last drain, in order, under their blocked domain.
    std::vector<BlockedQuery> drainBlocked();

    // The public names ECH providers hide their sites' names behind.
    static constexpr std::string_view echPublicNames[] = {"cloudflare-ech.com"};

    // The rule: refused when the name, or the outer name of a hidden one, falls under
    // a blocked domain (which `domain` then holds), and when a hidden name's outer name
    // is none or an ECH provider's.
    static ConnectionInspector::Verdict judge(const DomainIndex& blocked, const DestinationName& name,
                                              std::optional<std::string_view>& domain);

  private:
    ConnectionInspector::Verdict judgeFlow(const DestinationName& name);

    ConnectionInspector& _inspector;
    const Clock& _clock;
    bool _unavailable = false;
    int64_t _passesSinceFailure = 0;
    std::mutex _lock;
    std::shared_ptr<const DomainIndex> _blocked;
    std::vector<BlockedQuery> _pendingBlocked;
};

}  // namespace vantry
