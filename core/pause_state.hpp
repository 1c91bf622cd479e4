#pragma once

// The end of a pause of all blocking, kept in pause.json while the pause lasts.

#include <cstdint>
#include <filesystem>

#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

struct PauseState {
    // The longest pause one pause command may ask for. The record does not enforce it.
    static constexpr int64_t maxMinutes = 480;

    Moment until{};

    // Throws std::system_error when unreadable, DecodeError when not a pause record.
    static PauseState load(const std::filesystem::path& file);
    // Atomic write, mode 0644. Throws std::system_error on failure.
    void write(const std::filesystem::path& file) const;

    // "until" is required.
    static PauseState decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const PauseState&) const = default;
};

}  // namespace vantry
