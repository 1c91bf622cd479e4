#pragma once

// A DNS query answered locally because a blocked domain covered it: what the forwarder notes
// and the statistics count.

#include <string>

#include "core/moment.hpp"

namespace vantry {

struct BlockedQuery {
    std::string domain;  // the member of the blocked set, not the queried name
    Moment at;
    bool operator==(const BlockedQuery&) const = default;
};

}  // namespace vantry
