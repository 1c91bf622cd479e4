#pragma once

// The opening bytes of this machine's new outgoing connections, and a verdict on
// each: every TCP connection (any port) and every UDP flow to port 443 is held at
// its first packets until the name they carry is read, then let through or
// refused, and its later packets pass without being looked at. Only the opening
// bytes are ever read; nothing of them is kept. Failures are outcomes: `start`
// says why inspecting cannot begin (and then nothing is held); once running,
// packets the inspector cannot keep up with, or that arrive while it is gone, pass
// unread rather than being lost.

#include <cstdint>
#include <functional>
#include <string>

#include "core/destination_name.hpp"
#include "core/ip_address.hpp"

namespace vantry {

class ConnectionInspector {
  public:
    struct Outcome {
        bool ok = true;
        std::string error;  // the system's description when not ok
    };

    // Where a flow goes.
    struct Flow {
        bool udp = false;
        IPAddress destination;
        uint16_t port = 0;
    };

    enum class Verdict {
        accept,  // the flow goes on, and is not looked at again
        reject,  // TCP is reset, UDP refused (ICMP port unreachable), now and later
    };

    // Called once per flow whose name has been read (a name, `none` or `hidden`),
    // on the inspector's own thread: it must be quick and safe to call from there.
    using Judge = std::function<Verdict(const Flow& flow, const DestinationName& name)>;

    virtual ~ConnectionInspector() = default;

    // Begins holding the opening packets of new flows for `judge`. Starting again
    // while running changes the judge.
    virtual Outcome start(Judge judge) = 0;
    // Flows pass unread from now on; flows already judged keep their verdict.
    // Nothing fails.
    virtual void stop() = 0;
    virtual bool inspecting() const = 0;
};

}  // namespace vantry
