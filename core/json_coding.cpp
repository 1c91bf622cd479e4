#include "core/json_coding.hpp"

#include <map>

#include "core/atomic_file.hpp"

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

std::string encode(const Json& object, std::span<const StringList> lists) {
    // Written as the pretty printer writes an object: its members in key order, each on
    // a line of its own two spaces in, a nested value's lines two spaces further in.
    std::map<std::string_view, std::string> members;
    for (const auto& [key, value] : object.items()) {
        std::string text = encode(value);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            text.insert(at + 1, "  ");
        members[key] = std::move(text);
    }
    for (const StringList& list : lists) {
        if (list.strings->empty()) {
            members[list.key] = "[]";
            continue;
        }
        std::string text = "[";
        for (size_t index = 0; index < list.strings->size(); ++index) {
            text += index == 0 ? "\n    " : ",\n    ";
            text += encode(Json((*list.strings)[index]));
        }
        text += "\n  ]";
        members[list.key] = std::move(text);
    }
    if (members.empty()) return "{}";
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += encode(Json(key));
        text += ": ";
        text += value;
    }
    text += "\n}";
    return text;
}

Json parse(std::string_view text, std::span<const StringListInto> lists) {
    // The list being read (a member of the top-level object) and whether it holds
    // strings alone so far.
    std::vector<std::string>* reading = nullptr;
    std::string key;
    const auto listNamed = [&](std::string_view name) -> std::vector<std::string>* {
        for (const StringListInto& list : lists) {
            if (list.key == name) return list.strings;
        }
        return nullptr;
    };
    for (const StringListInto& list : lists) list.strings->clear();
    const Json::parser_callback_t take = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) {
            key = parsed.get_ref<const std::string&>();
            // A member given twice counts as its last, as in the document.
            if (std::vector<std::string>* list = listNamed(key)) list->clear();
        } else if (depth == 1 && event == Json::parse_event_t::array_start) {
            reading = listNamed(key);
        } else if (depth == 1 && event == Json::parse_event_t::array_end) {
            reading = nullptr;
        } else if (reading && depth == 2 && event == Json::parse_event_t::value && parsed.is_string()) {
            reading->push_back(std::move(parsed.get_ref<std::string&>()));
            return false;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), take);
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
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
