#pragma once

// Domain routing through systemd-resolved: links of the daemon's own (vantry0, vantry1, ...),
// each with the forwarder as its only DNS server, no default route and the blocked domains as
// routing-only domains, so that resolved sends lookups of those domains, and of nothing else, to
// the forwarder (a routing domain wins over a catch-all link, a VPN's included). Where resolved
// does not run, nothing is done. Failures are reported as news and retried.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/platform/domain_routing.hpp"
#include "daemon/platform/linux/resolved_client.hpp"

namespace vantry {

class ResolvedRouting final : public DomainRouting {
  public:
    // resolved refuses more than 256 domains on one link, and while it replaces a link's list the
    // old domains still count until the new ones are in ("Argument list too long"): half of
    // that, so that any list may follow any other.
    static constexpr size_t domainsPerLink = 128;
    // A handful of links, whatever the list: past them the hosts block names the rest, and
    // with the DNS capture on every lookup reaches the forwarder anyway.
    static constexpr size_t maxLinks = 4;
    // Ticks between two checks that resolved still holds the routes.
    static constexpr int checkEveryTicks = 3;
    static constexpr std::string_view linkPrefix = "vantry";

    // `resolvConf` tells whether the machine's lookups go to resolved's stub at all; `program`,
    // resolved's executable, whether it is installed.
    ResolvedRouting(std::filesystem::path resolvConf, std::filesystem::path program);

    News route(const std::vector<std::string>& domains) override;
    News keep() override;
    size_t removeAll() override;
    std::string statusLine() override;
    size_t routedCount() const override;
    std::string hindrance() const override;
    bool resolverFilesRoute() const override { return false; }
    size_t capacity() const override { return domainsPerLink * maxLinks; }

  private:
    // Makes the links and resolved's settings match the plan.
    News sync();
    // A failure, reported once until something else happens.
    News failed(const std::string& failure);
    enum class Absence { notInstalled, starting, stopped };
    // Why resolved is not on the bus.
    Absence absence();
    // The line of the log and of `statusLine` for it.
    static std::string absenceText(Absence absence);

    std::filesystem::path _resolvConf;
    std::filesystem::path _program;
    ResolvedClient _client;
    RoutingLinkPlan _plan;
    // The resolver instance that holds the plan's settings; none while they are not in force.
    std::optional<std::string> _appliedOwner;
    bool _routed = false;  // false until the first `route`, which also clears what a stopped daemon left
    std::optional<std::string> _absenceReported;  // the last word said of a resolver not on the bus
    std::optional<Absence> _absent;               // why resolved was not on the bus at the last check
    bool _throughStub = false;  // resolv.conf sent lookups to resolved's stub at the last check
    int _ticksSinceCheck = 0;
    std::optional<std::string> _lastFailure;
};

}  // namespace vantry
