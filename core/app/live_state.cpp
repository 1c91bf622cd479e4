/*
 * Turns a LiveState into a JSON object and back. Both directions use the same keys, so a key
 * changed on one side must change on the other. An absent moment is simply not written, but the
 * overrides list is written even when empty, because reading refuses a value without it.
 */
#include "core/app/live_state.hpp"

namespace vantry {

LiveState LiveState::decode(const json::Json& value) {
    LiveState state;
    state.schemaVersion = json::required<int64_t>(value, "schemaVersion");
    state.phase = json::required<std::string>(value, "phase");
    state.phaseEndsAt = json::optional<Moment>(value, "phaseEndsAt");
    state.pausedUntil = json::optional<Moment>(value, "pausedUntil");
    // Looked up by hand rather than through a required read, so that each element can go through
    // BreakOverride::decode. A missing list throws instead of counting as no overrides.
    const json::Json* overrides = json::field(value, "overrides");
    if (overrides == nullptr) throw json::DecodeError("missing key overrides");
    state.overrides = json::asList(*overrides, BreakOverride::decode);
    state.appVersion = json::required<std::string>(value, "appVersion");
    state.updatedAt = json::required<Moment>(value, "updatedAt");
    return state;
}

json::Json LiveState::encode() const {
    json::Json object = json::Json::object();
    object["schemaVersion"] = schemaVersion;
    object["phase"] = phase;
    if (phaseEndsAt) object["phaseEndsAt"] = json::fromMoment(*phaseEndsAt);
    if (pausedUntil) object["pausedUntil"] = json::fromMoment(*pausedUntil);
    json::Json list = json::Json::array();
    for (const BreakOverride& entry : overrides) list.push_back(entry.encode());
    object["overrides"] = std::move(list);
    object["appVersion"] = appVersion;
    object["updatedAt"] = json::fromMoment(updatedAt);
    return object;
}

}  // namespace vantry
