#pragma once

// The locks a user sets against themselves, kept with the configuration: a moment
// before which nothing that loosens the block is accepted, with or without the
// password, and a cooling-off delay that every loosening change waits before it
// takes effect. Both are optional; a configuration without them has no lock.

#include <cstdint>
#include <optional>

#include "core/hashing.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

struct CommitmentLock {
    // The longest lock one command may set, and the longest delay: a slip of the
    // keyboard must not lock someone out for months.
    static constexpr int64_t longestLockMinutes = 7 * 24 * 60;
    static constexpr int64_t longestDelayMinutes = 24 * 60;

    // Loosening is refused before this moment; a moment gone by is no lock.
    std::optional<Moment> lockedUntil;
    // Minutes a loosening change waits before it takes effect; 0: none.
    int64_t delayMinutes = 0;

    // Whether the lock refuses loosening at `now`.
    bool lockedAt(Moment now) const { return lockedUntil && now < *lockedUntil; }
    // Neither lock is set.
    bool empty() const { return !lockedUntil && delayMinutes == 0; }

    // Every key is optional: "lockedUntil" (a date), "delayMinutes" (0 to a day).
    static CommitmentLock decode(const json::Json& value);
    // Only the keys that are set.
    json::Json encode() const;

    bool operator==(const CommitmentLock&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::CommitmentLock> {
    size_t operator()(const vantry::CommitmentLock& lock) const noexcept {
        std::optional<int64_t> until;
        if (lock.lockedUntil) until = lock.lockedUntil->time_since_epoch().count();
        return vantry::hashFields(until, lock.delayMinutes);
    }
};
