#pragma once

// The snapshot the app publishes so that a remote party can show what is going on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_coding.hpp"
#include "core/moment.hpp"
#include "core/override_sheet.hpp"

namespace vantry {

struct LiveState {
    int64_t schemaVersion = 1;
    std::string phase;
    std::optional<Moment> phaseEndsAt;
    std::optional<Moment> pausedUntil;
    std::vector<BreakOverride> overrides;
    std::string appVersion;
    Moment updatedAt{};

    // "phaseEndsAt" and "pausedUntil" may be missing or null; the rest are
    // required. Any schema version is accepted.
    static LiveState decode(const json::Json& value);
    // "phaseEndsAt" and "pausedUntil" only when present.
    json::Json encode() const;

    bool operator==(const LiveState&) const = default;
};

}  // namespace vantry
