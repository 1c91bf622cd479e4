/*
 * Stores the end of a pause as a JSON object with the single key "until" and reads it back;
 * nothing here compares it with the clock, so callers decide whether the pause still runs.
 */
#include "core/pause_state.hpp"

#include "core/atomic_file.hpp"

namespace vantry {

PauseState PauseState::load(const std::filesystem::path& file) { return decode(json::parseFile(file)); }

void PauseState::write(const std::filesystem::path& file) const {
    FileAttributes attributes;
    attributes.mode = 0644;
    writeFileAtomically(file, json::encode(encode()), attributes);
}

PauseState PauseState::decode(const json::Json& value) {
    json::requireObject(value);
    return PauseState{json::required<Moment>(value, "until")};
}

json::Json PauseState::encode() const {
    json::Json object = json::Json::object();
    object["until"] = json::fromMoment(until);
    return object;
}

}  // namespace vantry
