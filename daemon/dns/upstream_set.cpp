/*
 * Turns the configured upstream texts into socket addresses and gives each server its own way of
 * opening sockets and recognising replies. The constructor runs each entry through the loopback
 * check and then `parsed`, so what fails either never reaches `_servers`. Each `Server` is
 * self-contained after that: `openSocket` reads its family and interface, and `sent` compares a
 * datagram's source with the stored address.
 */
#include "daemon/dns/upstream_set.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "daemon/dns/loopback_server.hpp"
#include "daemon/platform/packet_filter.hpp"
#include "daemon/platform/socket_calls.hpp"

namespace vantry {
namespace {

// The server's address on port 53: IPv4, or IPv6 with the scope named after "%".
std::optional<UpstreamSet::Server> parsed(const std::string& server) {
    UpstreamSet::Server parsed;
    sockaddr_in v4{};
    // `inet_pton` returns 1 only for a complete numeric address and looks nothing up, so a host
    // name fails both attempts and yields nullopt.
    if (inet_pton(AF_INET, server.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(UpstreamSet::port);
        std::memcpy(&parsed.address, &v4, sizeof v4);
        parsed.length = sizeof v4;
        return parsed;
    }
    // Without a "%", `percent` is npos and `substr` takes the whole text. With "%" at index 7, the
    // host is the first 7 characters and the interface name starts at index 8. An unknown name
    // gives scope 0.
    const size_t percent = server.find('%');
    const std::string host = server.substr(0, percent);
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(UpstreamSet::port);
        v6.sin6_scope_id = percent == std::string::npos ? 0 : if_nametoindex(server.c_str() + percent + 1);
        std::memcpy(&parsed.address, &v6, sizeof v6);
        parsed.length = sizeof v6;
        return parsed;
    }
    return std::nullopt;
}

}  // namespace

UpstreamSet::UpstreamSet(const std::vector<DNSUpstream>& configured) {
    for (const DNSUpstream& upstream : configured) {
        if (isLoopbackServer(upstream.server)) continue;
        auto server = parsed(upstream.server);
        if (!server) continue;
        if (upstream.interfaceName && !upstream.interfaceName->empty())
            server->interfaceIndex = if_nametoindex(upstream.interfaceName->c_str());
        _servers.push_back(*server);
    }
}

UniqueFd UpstreamSet::Server::openSocket(int type, bool nonBlocking) const {
    UniqueFd fd = vantry::openSocket(family(), type, nonBlocking);
    // Returned before any further system call, so errno still tells why the socket was refused.
    if (!fd.valid()) return fd;
    if (interfaceIndex != 0) bindToInterface(fd.get(), family(), interfaceIndex);
    // Spared by the DNS capture, which would otherwise send the query back to us.
    markSocket(fd.get(), PacketFilter::exemptMark);
    return fd;
}

bool UpstreamSet::Server::sent(const sockaddr_storage& source) const {
    // The family decides which sockaddr type the storage holds, so it must match before either
    // cast below. Ports and addresses are compared in network byte order on both sides and need no
    // conversion.
    if (source.ss_family != address.ss_family) return false;
    if (address.ss_family == AF_INET) {
        const auto& server = reinterpret_cast<const sockaddr_in&>(address);
        const auto& from = reinterpret_cast<const sockaddr_in&>(source);
        return from.sin_port == server.sin_port && from.sin_addr.s_addr == server.sin_addr.s_addr;
    }
    const auto& server = reinterpret_cast<const sockaddr_in6&>(address);
    const auto& from = reinterpret_cast<const sockaddr_in6&>(source);
    return from.sin6_port == server.sin6_port &&
           std::memcmp(&from.sin6_addr, &server.sin6_addr, sizeof server.sin6_addr) == 0 &&
           (server.sin6_scope_id == 0 || from.sin6_scope_id == server.sin6_scope_id);
}

}  // namespace vantry
