/*
 * Reads and writes an allowance's state, leaving out of the JSON what decode() can do without: a
 * missing "app" reads as false, and a missing "openUntil" as an allowance that is not open.
 */
#include "core/allowance_state.hpp"

namespace vantry {

AllowanceState AllowanceState::decode(const json::Json& value) {
    json::requireObject(value);
    AllowanceState state;
    state.name = json::required<std::string>(value, "name");
    state.app = json::optional<bool>(value, "app").value_or(false);
    state.minutesLeft = json::required<int64_t>(value, "minutesLeft");
    state.openUntil = json::optional<Moment>(value, "openUntil");
    return state;
}

json::Json AllowanceState::encode() const {
    json::Json object = json::Json::object();
    object["name"] = name;
    if (app) object["app"] = true;
    object["minutesLeft"] = minutesLeft;
    if (openUntil) object["openUntil"] = json::fromMoment(*openUntil);
    return object;
}

}  // namespace vantry
