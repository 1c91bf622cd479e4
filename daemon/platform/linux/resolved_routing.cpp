#include "daemon/platform/linux/resolved_routing.hpp"

#include <arpa/inet.h>

#include <numeric>
#include <system_error>

#include "core/atomic_file.hpp"
#include "daemon/platform/linux/netlink_links.hpp"
#include "daemon/platform/resolv_conf.hpp"

namespace vantry {

namespace {

std::string linkName(size_t number) {
    return std::string(ResolvedRouting::linkPrefix) + std::to_string(number);
}

// One address per link from the IPv4 link-local range, so that resolved takes the link as usable.
in_addr linkAddress(size_t number) {
    in_addr address{};
    address.s_addr = htonl((169u << 24) | (254u << 16) | (53u << 8) | static_cast<uint32_t>(number + 1));
    return address;
}

std::string routedText(size_t links, size_t domains) {
    return "subdomains of blocked sites \u2192 local forwarder through systemd-resolved (" +
           std::to_string(links) + " link(s), " + std::to_string(domains) + " domains)";
}

constexpr std::string_view hostsOnlyText = " \u2014 only the listed hostnames are blocked (hosts file)";

// Whether the machine's lookups go to resolved's stub, where the routes apply; a resolv.conf
// written by another manager (or by hand) names other servers, and the routes then steer only
// the lookups that ask resolved itself.
bool namesOnlyTheStub(const std::filesystem::path& resolvConf) {
    try {
        return onlyResolvedStub(parseResolvConfNameservers(readFile(resolvConf)));
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

ResolvedRouting::ResolvedRouting(std::filesystem::path resolvConf, std::filesystem::path program)
    : _resolvConf(std::move(resolvConf)), _program(std::move(program)) {}

ResolvedRouting::Absence ResolvedRouting::absence() {
    std::error_code ignored;
    if (!std::filesystem::exists(_program, ignored)) return Absence::notInstalled;
    const std::optional<std::string> state = _client.unitState();
    if (state == "activating" || state == "reloading") return Absence::starting;
    return Absence::stopped;
}

std::string ResolvedRouting::absenceText(Absence absence) {
    switch (absence) {
        case Absence::notInstalled:
            return "systemd-resolved is not installed" + std::string(hostsOnlyText) +
                   "; installing systemd-resolved blocks every sub-domain";
        case Absence::starting:
            return "systemd-resolved is starting" + std::string(hostsOnlyText) + " until it is up";
        case Absence::stopped:
            break;
    }
    return "systemd-resolved is installed but not running" + std::string(hostsOnlyText) +
           "; routes follow when it starts";
}

std::string ResolvedRouting::hindrance() const {
    if (_plan.links.empty()) return "";
    if (_absent) {
        switch (*_absent) {
            case Absence::notInstalled:
                return "systemd-resolved is not installed (installing it blocks every sub-domain)";
            case Absence::starting:
                return "systemd-resolved is starting";
            case Absence::stopped:
                return "systemd-resolved is not running (sudo systemctl start systemd-resolved)";
        }
    }
    if (_lastFailure) return *_lastFailure + ", retried";
    if (_appliedOwner && !_throughStub) {
        return "/etc/resolv.conf sends lookups past systemd-resolved (its stub, 127.0.0.53, is not "
               "the only server named)";
    }
    return "";
}

DomainRouting::News ResolvedRouting::route(const std::vector<std::string>& domains) {
    News news;
    RoutingLinkPlan plan = planRoutingLinks(domains, domainsPerLink, maxLinks);
    if (_routed && plan == _plan) return news;
    _routed = true;
    _plan = std::move(plan);
    _appliedOwner.reset();
    if (_plan.links.empty()) {
        removeAll();
        return news;
    }
    News synced = sync();
    news.insert(news.end(), synced.begin(), synced.end());
    return news;
}

DomainRouting::News ResolvedRouting::keep() {
    if (_plan.links.empty()) return {};
    // Every few ticks while the routes hold or no resolver runs; on every tick while a step
    // fails with the resolver there (a link it does not know yet).
    const bool waiting = _appliedOwner || _absenceReported;
    if (waiting && ++_ticksSinceCheck < checkEveryTicks) return {};
    return sync();
}

DomainRouting::News ResolvedRouting::sync() {
    _ticksSinceCheck = 0;
    _throughStub = namesOnlyTheStub(_resolvConf);
    const std::optional<std::string> owner = _client.owner();
    if (!owner) {
        _appliedOwner.reset();
        _absent = absence();
        std::string absent = absenceText(*_absent);
        if (absent == _absenceReported) return {};
        _absenceReported = absent;
        return {std::move(absent)};
    }
    _absenceReported.reset();
    _absent.reset();
    // A new owner is a restarted resolver, which forgot every runtime setting.
    if (owner != _appliedOwner) _appliedOwner.reset();

    bool changed = !_appliedOwner;
    for (const NetlinkLinks::Link& link : NetlinkLinks::numbered(linkPrefix)) {
        if (std::stoul(link.name.substr(linkPrefix.size())) < _plan.links.size()) continue;
        // A link beyond the plan sends lookups only to the forwarder, which answers them by its
        // own list; one that cannot go now is tried again at the next check.
        (void)NetlinkLinks::remove(link.index);
    }
    std::vector<int> indexes;
    for (size_t number = 0; number < _plan.links.size(); ++number) {
        const std::string name = linkName(number);
        std::optional<int> index = NetlinkLinks::indexOf(name);
        if (!index) {
            if (auto failure = NetlinkLinks::create(name, linkAddress(number))) {
                return failed("cannot make the link " + name + ": " + *failure);
            }
            index = NetlinkLinks::indexOf(name);
            if (!index) return failed("the link " + name + " vanished as it was made");
            changed = true;
        }
        indexes.push_back(*index);
    }
    if (!changed) return {};
    _appliedOwner.reset();
    size_t domains = 0;
    for (size_t number = 0; number < indexes.size(); ++number) {
        // A link made a moment ago may not be known to resolved yet: the next check tries again.
        if (auto failure = _client.configureLink(indexes[number], _plan.links[number])) {
            return failed("systemd-resolved refused the routes of " + linkName(number) + ": " + *failure);
        }
        domains += _plan.links[number].size();
    }
    _appliedOwner = owner;
    _lastFailure.reset();
    return {"DNS routing: " + routedText(indexes.size(), domains)};
}

DomainRouting::News ResolvedRouting::failed(const std::string& failure) {
    _appliedOwner.reset();
    if (failure == _lastFailure) return {};
    _lastFailure = failure;
    return {"ERROR: DNS routing: " + failure + "; retrying"};
}

size_t ResolvedRouting::removeAll() {
    _plan = {};
    _appliedOwner.reset();
    _lastFailure.reset();
    size_t removed = 0;
    for (const NetlinkLinks::Link& link : NetlinkLinks::numbered(linkPrefix)) {
        if (!NetlinkLinks::remove(link.index)) ++removed;
    }
    return removed;
}

size_t ResolvedRouting::routedCount() const {
    if (!_appliedOwner || !_throughStub) return 0;
    return std::accumulate(
        _plan.links.begin(), _plan.links.end(), size_t(0),
        [](size_t sum, const std::vector<std::string>& link) { return sum + link.size(); });
}

std::string ResolvedRouting::statusLine() {
    if (!_client.owner()) return absenceText(absence());
    size_t links = 0;
    size_t domains = 0;
    for (const NetlinkLinks::Link& link : NetlinkLinks::numbered(linkPrefix)) {
        const std::optional<size_t> count = _client.linkDomainCount(link.index);
        if (!count || *count == 0) continue;
        ++links;
        domains += *count;
    }
    if (links == 0)
        return "systemd-resolved running; nothing routed to the local forwarder (hosts file only)";
    return routedText(links, domains);
}

}  // namespace vantry
