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

#include "daemon/base/status.hpp"
#include "daemon/platform/packet_filter.hpp"

namespace vantry {

class DNSCapture {
  public:
    using News = std::vector<std::string>;
    // A capture that could not be put in force is tried again after this many passes.
    static constexpr int64_t retryEveryPasses = 30;

    // partial: captured, but lookups asked of IPv6 link-local servers pass (the forwarder
    // has no port to take them on), so that not every lookup meets the block.
    enum class Status { off, on, partial, unavailable };

    static constexpr const char* linkLocalLeftOut =
        "WARNING: DNS capture leaves out lookups asked of IPv6 link-local servers: the forwarder "
        "cannot take them here \u2014 the hosts block keeps every blocked name";

    explicit DNSCapture(PacketFilter& filter);

    // Captures when `wanted` (IPv6 too when `withIPv6`: the forwarder listens on ::1;
    // IPv6 lookups asked of link-local servers then go to the forwarder's
    // `linkLocalPort`, or pass where it is 0), lets go otherwise.
    News keep(bool wanted, bool withIPv6, uint16_t linkLocalPort);
    Status status() const { return _status; }
    // While unavailable: why the packet filter refused the capture.
    const vantry::Status& failure() const { return _failure; }
    // "on", "off", "partial" or "unavailable".
    static const char* name(Status status);

  private:
    PacketFilter& _filter;
    Status _status = Status::off;
    PacketFilter::Capture _capture = PacketFilter::Capture::off;  // in force while on
    uint16_t _linkLocalPort = 0;                                  // in force with the IPv6 capture
    int64_t _passesSinceFailure = 0;
    vantry::Status _failure;
};

}  // namespace vantry
