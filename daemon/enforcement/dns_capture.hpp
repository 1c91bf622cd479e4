#pragma once

// Sends every DNS lookup this machine makes to the forwarder while anything is
// blocked, so that a program asking a server of its own choosing, or a resolver the
// domain routing does not steer, meets the block as everyone else does. Wanted only
// while the forwarder listens and has an upstream of its own to pass the rest to:
// capturing without one would leave the machine without DNS. The capture lives in
// the packet filter's table, which goes with the connection cut when nothing is
// blocked and when the daemon stops. Tick thread only; what happened comes back as
// lines to log.

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/platform/packet_filter.hpp"

namespace vantry {

class DNSCapture {
  public:
    using News = std::vector<std::string>;
    // A capture that could not be put in force is tried again after this many passes.
    static constexpr int64_t retryEveryPasses = 30;

    enum class Status { off, on, unavailable };

    explicit DNSCapture(PacketFilter& filter);

    // Captures when `wanted` (IPv6 too when `withIPv6`: the forwarder listens on ::1),
    // lets go otherwise.
    News keep(bool wanted, bool withIPv6);
    Status status() const { return _status; }
    // "on", "off" or "unavailable".
    static const char* name(Status status);

  private:
    PacketFilter& _filter;
    Status _status = Status::off;
    PacketFilter::Capture _capture = PacketFilter::Capture::off;  // in force while on
    int64_t _passesSinceFailure = 0;
};

}  // namespace vantry
