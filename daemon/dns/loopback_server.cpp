/*
 * Parses the text as IPv4 first, then as IPv6 without its scope, and judges the address bytes, not
 * the spelling.
 */
#include "daemon/dns/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace vantry {

bool isLoopbackServer(std::string_view server) {
    const std::string text(server);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    const std::string host = text.substr(0, text.find('%'));
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    // Bytes 12 to 15 of a mapped address hold the IPv4 one.
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

}  // namespace vantry
