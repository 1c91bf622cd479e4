#pragma once

// A client of systemd-resolved's D-Bus interface (org.freedesktop.resolve1 on the system bus),
// over libsystemd's sd-bus loaded at run time. One connection, opened on first use and opened
// again after it dropped; every failure comes back as an error text or an absent value.

#include <optional>
#include <string>
#include <vector>

#include "daemon/platform/linux/sd_bus.hpp"

namespace vantry {

class ResolvedClient {
  public:
    explicit ResolvedClient(const SdBus& api = SdBus::system()) : _api(api) {}
    ~ResolvedClient();
    ResolvedClient(const ResolvedClient&) = delete;
    ResolvedClient& operator=(const ResolvedClient&) = delete;

    // The bus's unique name of the running resolver; a new one means it was restarted. Nothing
    // when it is not running or the bus cannot be reached.
    std::optional<std::string> owner();

    // Makes the link send lookups of the domains (routing-only, each with its sub-domains) to
    // the local forwarder at 127.0.0.1 and nothing else: no default route, no LLMNR, no
    // multicast DNS, no DNSSEC or DNS over TLS towards a forwarder that speaks neither. The
    // D-Bus error text on failure.
    std::optional<std::string> configureLink(int ifindex, const std::vector<std::string>& domains);

    // What the service manager says of the resolver's unit ("active", "activating", "inactive",
    // "failed", ...); nothing when it cannot tell (no bus, no service manager on it).
    std::optional<std::string> unitState();

    // The number of routing domains the resolver holds for the link; nothing when it cannot tell
    // (no such link known to it, no resolver, no bus).
    std::optional<size_t> linkDomainCount(int ifindex);

  private:
    struct Reply;
    class Call;

    SdBusHandle* connection();
    // Drops a connection that the bus closed, so that the next call opens a new one.
    void dropIfClosed();

    const SdBus& _api;
    SdBusHandle* _bus = nullptr;
};

}  // namespace vantry
