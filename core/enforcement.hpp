#pragma once

// What must be blocked at one moment: the phase, the domains (canonical, distinct,
// sorted) and the applications (distinct, in first-seen order).

#include <string>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/phase.hpp"

namespace vantry {

struct Enforcement {
    Phase phase;
    std::vector<std::string> domains;
    std::vector<BlockedApp> apps;

    bool operator==(const Enforcement&) const = default;
};

}  // namespace vantry
