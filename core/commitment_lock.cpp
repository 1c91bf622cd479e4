#include "core/commitment_lock.hpp"

namespace vantry {

CommitmentLock CommitmentLock::decode(const json::Json& value) {
    json::requireObject(value);
    CommitmentLock lock;
    lock.lockedUntil = json::optional<Moment>(value, "lockedUntil");
    lock.delayMinutes = json::optional<int64_t>(value, "delayMinutes").value_or(0);
    if (lock.delayMinutes < 0 || lock.delayMinutes > longestDelayMinutes)
        throw json::DecodeError("delayMinutes out of range");
    return lock;
}

json::Json CommitmentLock::encode() const {
    json::Json object = json::Json::object();
    if (lockedUntil) object["lockedUntil"] = json::fromMoment(*lockedUntil);
    if (delayMinutes != 0) object["delayMinutes"] = delayMinutes;
    return object;
}

}  // namespace vantry
