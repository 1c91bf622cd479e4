#pragma once

// The upstream DNS servers as the forwarder uses them: each configured text is
// parsed once, when the list is set, into an address ready for a socket call.

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"
#include "daemon/dns/dns_upstream.hpp"

namespace vantry {

class UpstreamSet {
  public:
    static constexpr uint16_t port = 53;

    struct Server {
        sockaddr_storage address{};
        socklen_t length = 0;
        unsigned interfaceIndex = 0;  // 0: whichever interface the route picks

        int family() const { return address.ss_family; }
        const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
        // A fresh socket of `type` for talking to this server, tied to its
        // interface; invalid (errno set) when the system refuses one.
        UniqueFd openSocket(int type, bool nonBlocking) const;
        // Whether a datagram received from `source` was sent by this server: the
        // same address and port (and scope, where the server's address has one).
        bool sent(const sockaddr_storage& source) const;
    };

    UpstreamSet() = default;
    // Keeps, in order, the servers that parse as an address and are not this
    // machine's loopback (which would be the forwarder itself). An interface or
    // scope name the system does not know is left out: the server is still asked,
    // through whichever interface the route picks.
    explicit UpstreamSet(const std::vector<DNSUpstream>& configured);

    const std::vector<Server>& servers() const { return _servers; }
    bool empty() const { return _servers.empty(); }

  private:
    std::vector<Server> _servers;
};

}  // namespace vantry
