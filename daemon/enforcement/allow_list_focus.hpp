#pragma once

// Puts allow-list focus in force at the forwarder, or says why it cannot be. Only
// the names of the allow list may resolve then, which holds only while every lookup
// on the machine passes the forwarder: without the DNS capture a program asking
// another server would find every site open, so allow-list focus is refused, the
// ordinary blocklist stays in force, and the status and the log say so. When it
// starts, connections opened to other sites (during a break) are cut. Tick
// thread only; what changed comes back as lines to log, once per change.

#include <string>
#include <vector>

#include "core/enforcement.hpp"
#include "daemon/enforcement/dns_capture.hpp"

namespace vantry {

class ConnectionCutter;
class DNSForwarder;

class AllowListFocus {
  public:
    using News = std::vector<std::string>;

    enum class Status { off, on, unenforceable };

    // Connections to sites it refuses are cut through `cutter` when it starts.
    AllowListFocus(DNSForwarder& forwarder, ConnectionCutter& cutter);

    // `allowed` is the decision's allow list, null when allow-list focus is not wanted;
    // `capture` is the DNS capture as it stands after this pass.
    News keep(const DomainList& allowed, DNSCapture::Status capture);
    Status status() const { return _status; }
    // "off", "on" or "unenforceable".
    static const char* name(Status status);

  private:
    DNSForwarder& _forwarder;
    ConnectionCutter& _cutter;
    Status _status = Status::off;
    DomainList _given;  // the list the forwarder holds while on
};

}  // namespace vantry
