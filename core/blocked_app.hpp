#pragma once

// An application to terminate, known by its display name and, when the app
// supplied them, its bundle path and bundle identifier.

#include <optional>
#include <string>

#include "core/hashing.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"

namespace vantry {

struct BlockedApp {
    Uuid id = Uuid::random();
    std::string name;
    std::optional<std::string> bundlePath;
    std::optional<std::string> bundleID;

    // "id" missing or null gives a fresh random id; "name" is required.
    static BlockedApp decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const BlockedApp&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::BlockedApp> {
    size_t operator()(const vantry::BlockedApp& app) const noexcept {
        return vantry::hashFields(app.id, app.name, app.bundlePath, app.bundleID);
    }
};
