#pragma once

// A DNS query answered locally because a blocked domain covered it, or because allow-list focus
// refused it: what the forwarder notes and the statistics count.

#include <string>

#include "core/moment.hpp"

namespace vantry {

struct BlockedQuery {
    // The member of the blocked set, not the queried name; for a lookup allow-list focus
    // refused, the site it counts for.
    std::string domain;
    Moment at;
    bool operator==(const BlockedQuery&) const = default;
};

}  // namespace vantry
