#include "core/json_coding.hpp"

#include <map>

#include "core/atomic_file.hpp"
#include "core/json_members.hpp"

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

std::string encode(const Json& object, std::span<const StringList> lists) {
    // Written as the pretty printer writes an object: its members in key order, each on
    // a line of its own two spaces in, a nested value's lines two spaces further in. The
    // lists' text is written once, into a text sized for it beforehand (growing a text of
    // megabytes copies it each time).
    std::map<std::string_view, const std::vector<std::string>*> listed;
    for (const StringList& list : lists) listed[list.key] = list.strings;
    std::map<std::string_view, std::string> members;
    for (const auto& [key, value] : object.items()) {
        if (listed.contains(key)) continue;  // the list stands for the member
        std::string text = encode(value);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            text.insert(at + 1, "  ");
        members[key] = std::move(text);
    }
    size_t size = 2;
    for (const auto& [key, text] : members) size += key.size() + text.size() + 8;
    for (const auto& [key, strings] : listed) {
        size += key.size() + 12;
        for (const std::string& string : *strings) size += string.size() + 8;
    }
    if (members.empty() && listed.empty()) return "{}";
    std::string text;
    text.reserve(size);
    text += '{';
    auto member = members.begin();
    auto list = listed.begin();
    while (member != members.end() || list != listed.end()) {
        text += text.size() == 1 ? "\n  " : ",\n  ";
        if (list == listed.end() || (member != members.end() && member->first < list->first)) {
            text += encode(Json(member->first));
            text += ": ";
            text += member->second;
            ++member;
            continue;
        }
        text += encode(Json(list->first));
        text += ": [";
        const std::vector<std::string>& strings = *list->second;
        for (size_t index = 0; index < strings.size(); ++index) {
            text += index == 0 ? "\n    " : ",\n    ";
            text += encode(Json(strings[index]));
        }
        text += strings.empty() ? "]" : "\n  ]";
        ++list;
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
    // Names that need the parser: taken out one by one as it reads them, and let go.
    std::vector<std::string> names;
    const StringListInto list[] = {{listKey, &names}};
    return parse(text, list);
}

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
