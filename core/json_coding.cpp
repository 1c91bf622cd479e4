/*
 * Wraps the JSON library so that text it cannot parse surfaces as DecodeError, and gives the field
 * readers their shared lookup.
 */
#include "core/json_coding.hpp"

#include "core/atomic_file.hpp"

namespace vantry::json {

// The strict handler makes dump throw the library's own exception on invalid UTF-8, not
// DecodeError.
std::string encode(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::strict); }

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
}

Json parseFile(const std::filesystem::path& file) { return parse(readFile(file)); }

Json fromMoment(Moment moment) { return formatISO8601(moment); }

Json fromUuid(const Uuid& uuid) { return uuid.string(); }

// The result points into `object`, so it must not outlive it.
const Json* field(const Json& object, std::string_view key) {
    requireObject(object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

void requireObject(const Json& value) {
    if (!value.is_object()) throw DecodeError("expected an object");
}

}  // namespace vantry::json
