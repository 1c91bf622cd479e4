#pragma once

// What must be blocked at one moment: the phase, the domains (canonical, distinct,
// sorted) and the applications (distinct, in first-seen order).

#include <memory>
#include <string>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/phase.hpp"

namespace vantry {

using DomainList = std::shared_ptr<const std::vector<std::string>>;

struct Enforcement {
    Phase phase;
    // Shared and never changed once made: a blocklist can hold many thousand names,
    // and at steady state every decision hands over the same list. Never null.
    DomainList domains = std::make_shared<const std::vector<std::string>>();
    std::vector<BlockedApp> apps;

    bool operator==(const Enforcement& other) const {
        return phase == other.phase && *domains == *other.domains && apps == other.apps;
    }
};

}  // namespace vantry
