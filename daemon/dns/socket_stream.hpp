#pragma once

// A connected stream socket seen as the byte stream of the TCP framing rules:
// used for the forwarder's TCP clients and for asking an upstream over TCP.

#include <span>

#include "daemon/dns/dns_tcp_framing.hpp"

namespace vantry {

// Reads and writes never raise SIGPIPE; the socket stays the caller's.
class SocketStream final : public DNSTCPFraming::ByteStream {
  public:
    explicit SocketStream(int fd) : _fd(fd) {}

    bool readExact(std::span<uint8_t> buffer) override;
    bool writeAll(std::span<const uint8_t> bytes) override;

  private:
    int _fd;
};

// Makes every receive and send on the socket give up after `seconds`.
void setSocketTimeouts(int fd, double seconds);

}  // namespace vantry
