#pragma once

// The record through which the app learns of a newer release.

#include <optional>
#include <string>

#include "core/json_coding.hpp"

namespace vantry {

struct UpdateFeed {
    std::string version;
    std::string url;
    std::optional<std::string> notes;

    // "version" and "url" are required; "notes" may be missing or null.
    static UpdateFeed decode(const json::Json& value);
    // "notes" only when present.
    json::Json encode() const;

    bool operator==(const UpdateFeed&) const = default;
};

}  // namespace vantry
