#pragma once

// How an allowance stands, as state.json tells the companions: its minutes left today and, while
// it is open, when the opening ends.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

struct AllowanceState {
    std::string name;
    bool app = false;  // an application's allowance, else a site's
    int64_t minutesLeft = 0;
    std::optional<Moment> openUntil;

    // "name" and "minutesLeft" are required.
    static AllowanceState decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const AllowanceState&) const = default;
};

}  // namespace vantry
