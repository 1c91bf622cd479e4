#pragma once

// An accepted uninstall, kept in the support directory from the moment it is
// accepted (before its answer is given) until every removal is done. A start
// that finds one finishes the uninstall before anything else, so an uninstall
// answered as accepted is carried out whole even when a stop cuts it short.

#include <filesystem>

#include "core/json_coding.hpp"

namespace vantry {

struct UninstallRequest {
    bool purge = false;  // the configuration goes too

    // Throws std::system_error when unreadable, DecodeError when not such a record.
    static UninstallRequest load(const std::filesystem::path& file);
    // Atomic and flushed to disk, mode 0644. Throws std::system_error on failure.
    void write(const std::filesystem::path& file) const;

    // "purge" is required.
    static UninstallRequest decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const UninstallRequest&) const = default;
};

}  // namespace vantry
