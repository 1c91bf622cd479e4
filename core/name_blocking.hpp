#pragma once

// How lookups of blocked names meet the block, as the last enforcement pass left the machine:
// every lookup captured, the blocked domains routed by the system's resolver, or only the names
// the hosts file lists; and, where less than every lookup meets it, why and what would mend it.
// The heartbeat writes it into state.json; both status commands print its one line.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_coding.hpp"

namespace vantry {

struct NameBlocking {
    enum class Reach {
        nothing,      // nothing is blocked now
        everyLookup,  // the DNS capture sends every lookup of the machine to the forwarder
        mostLookups,  // ... every one but those asked of IPv6 link-local servers
        routed,       // the system's resolver sends `routed` of the `domains` to the forwarder
        listedNames,  // only the names the hosts file lists are blocked
    };

    Reach reach = Reach::nothing;
    int64_t domains = 0;  // the blocked domains to be routed
    int64_t routed = 0;   // of them, those the routing carries now
    // While something is blocked and the capture is not on: why, with what would mend it where
    // that is known.
    std::optional<std::string> captureOff;
    // While the routing carries fewer than `domains`: why, likewise.
    std::optional<std::string> routingShort;

    // The status line: how names are blocked, and what falls short and why.
    std::string line() const;

    // "nothing", "everyLookup", "mostLookups", "routed" or "listedNames": the reach in state.json.
    static const char* name(Reach reach);
    // "reach" is required and must be one of the names; the rest may be missing.
    static NameBlocking decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const NameBlocking&) const = default;
};

}  // namespace vantry
