#include "ctl/dns_routing_probe.hpp"

#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string_view>

#include "core/unique_fd.hpp"

namespace vantry::ctl {

namespace {

// systemd-resolved runs when its varlink socket takes a connection (a stale socket file of a
// stopped resolver refuses it).
bool resolvedRunning() {
    constexpr std::string_view socketPath = "/run/systemd/resolve/io.systemd.Resolve";
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied without a terminator; the zero-filled address supplies it. A changed path
    // must therefore stay shorter than sun_path, which is 108 bytes on Linux.
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The daemon's routing links: vantry0, vantry1, ...
size_t routingLinks() {
    constexpr std::string_view prefix = "vantry";
    size_t count = 0;
    struct if_nameindex* all = ::if_nameindex();
    // A failed listing counts as no links, so the status then says that nothing is routed.
    if (all == nullptr) return 0;
    // The array has no length; an entry with index 0 marks its end.
    for (const struct if_nameindex* entry = all; entry->if_index != 0; ++entry) {
        const std::string_view name(entry->if_name);
        // Digits alone must follow the prefix, and at least one: vantry0 and vantry12 count,
        // vantry and vantry0a do not.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) {
            ++count;
        }
    }
    ::if_freenameindex(all);
    return count;
}

}  // namespace

std::string dnsRoutingText(bool captured) {
    constexpr std::string_view everyProgram =
        "every sub-domain of a blocked site, for every program (the DNS capture below)";
    if (!resolvedRunning()) {
        if (captured) return std::string(everyProgram);
        return "only the listed names are blocked (hosts file) \u2014 systemd-resolved is not running; "
               "installing it blocks every sub-domain";
    }
    const size_t links = routingLinks();
    if (links == 0) {
        if (captured) return std::string(everyProgram);
        return "nothing routed to vantryd (systemd-resolved running, hosts file only)";
    }
    return "every sub-domain of a blocked site \u2192 vantryd (systemd-resolved, " + std::to_string(links) +
           " link(s))";
}

}  // namespace vantry::ctl
