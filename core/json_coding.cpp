#include "core/json_coding.hpp"

#include "core/atomic_file.hpp"
#include "core/json_members.hpp"

namespace vantry::json {

std::string encode(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::strict); }

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
}

Json parseFile(const std::filesystem::path& file) { return parse(readFile(file)); }

namespace {

// The strings of the list under `listKey` left out as the parser meets them.
Json parseLeavingOutStringsOneByOne(std::string_view text, std::string_view listKey) {
    // The parser's depth is 1 for the members of the top-level object and for the
    // start of a list among them, 2 for that list's members.
    bool underListKey = false;
    bool inList = false;
    const Json::parser_callback_t leaveOut = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::key:
                if (depth == 1) underListKey = parsed.get_ref<const std::string&>() == listKey;
                return true;
            case Json::parse_event_t::array_start:
                if (depth == 1) inList = underListKey;
                return true;
            case Json::parse_event_t::array_end:
                if (depth == 1) inList = false;
                return true;
            case Json::parse_event_t::value:
                return !(inList && depth == 2 && parsed.is_string());
            default:
                return true;
        }
    };
    try {
        return Json::parse(text.begin(), text.end(), leaveOut);
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
}

}  // namespace

Json parseLeavingOutStrings(std::string_view text, std::string_view listKey) {
    // Most of the time is the parser's, character by character. A list of plain
    // strings is valid by itself, and the text with an empty list in its place is
    // valid exactly when the whole text is: only the rest is parsed then. The list a
    // parser keeps is the last of a key given twice.
    try {
        const JsonMembers::Object root = JsonMembers::objectAt(text, JsonMembers::rootStart(text));
        if (const JsonMembers::Member* list = root.find(listKey)) {
            if (JsonMembers::isPlainStringList(
                    text.substr(list->valueStart, list->valueEnd - list->valueStart))) {
                std::string rest(text.substr(0, list->valueStart));
                rest.append("[]").append(text.substr(list->valueEnd));
                return parse(rest);
            }
        }
    } catch (const std::invalid_argument&) {
        // Not an object the scan can follow: the parser says what is wrong with it.
    }
    return parseLeavingOutStringsOneByOne(text, listKey);
}

Json fromMoment(Moment moment) { return formatISO8601(moment); }

Json fromUuid(const Uuid& uuid) { return uuid.string(); }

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
