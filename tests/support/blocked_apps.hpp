#pragma once

// Blocked applications as tests write them: by name and bundle path, and back to their names.

#include <optional>
#include <string>
#include <vector>

#include "core/blocked_app.hpp"

namespace vantry::testing {

inline BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp result;
    result.name = std::move(name);
    result.bundlePath = std::move(bundlePath);
    return result;
}

inline std::vector<std::string> namesOf(const std::vector<BlockedApp>& apps) {
    std::vector<std::string> names;
    for (const BlockedApp& entry : apps) names.push_back(entry.name);
    return names;
}

}  // namespace vantry::testing
