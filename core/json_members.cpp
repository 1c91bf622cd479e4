#include "core/json_members.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vantry::JsonMembers {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void malformed(size_t position) {
    throw std::invalid_argument("not valid JSON at offset " + std::to_string(position));
}

size_t skipSpace(std::string_view text, size_t position) {
    while (position < text.size() && isSpace(text[position])) ++position;
    return position;
}

// From a string's opening quote to one past its closing quote.
size_t skipString(std::string_view text, size_t position) {
    // A backslash takes the following character with it, so an escaped quote does not end the
    // string.
    for (++position; position < text.size(); ++position) {
        if (text[position] == '\\') {
            ++position;
        } else if (text[position] == '"') {
            return position + 1;
        }
    }
    malformed(position);
}

// Returns one past the value's last character. A scalar runs to the next space, comma or closing
// bracket; finding that end does not check its spelling.
size_t skipValue(std::string_view text, size_t position) {
    if (position >= text.size()) malformed(position);
    const char first = text[position];
    if (first == '"') return skipString(text, position);
    if (first != '{' && first != '[') {
        while (position < text.size() && !isSpace(text[position]) && text[position] != ',' &&
               text[position] != '}' && text[position] != ']') {
            ++position;
        }
        return position;
    }
    size_t depth = 0;
    while (position < text.size()) {
        const char c = text[position];
        // Strings are skipped whole so that brackets inside them do not count: in {"a":"}"} only
        // the last brace closes the object.
        if (c == '"') {
            position = skipString(text, position);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // The first character was an opening bracket, so depth is at least 1 here and cannot
            // wrap below zero.
            if (--depth == 0) return position + 1;
        }
        ++position;
    }
    malformed(position);
}

}  // namespace

// Searches from the back, so of duplicate keys the last one is found.
const Member* Object::find(std::string_view key) const {
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        if (member->key == key) return &*member;
    }
    return nullptr;
}

// For a text of nothing but space this is the text's size, which `objectAt` then rejects.
size_t rootStart(std::string_view text) {
    return skipSpace(text, text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0);
}

// Records the direct members only; nested values are passed over by `skipValue`. Text after the
// closing brace is not looked at.
Object objectAt(std::string_view text, size_t open) {
    if (open >= text.size() || text[open] != '{') malformed(open);
    Object object;
    object.open = open;
    size_t position = skipSpace(text, open + 1);
    if (position < text.size() && text[position] == '}') {
        object.close = position;
        return object;
    }
    while (true) {
        if (position >= text.size() || text[position] != '"') malformed(position);
        Member member;
        member.keyStart = position;
        const size_t keyEnd = skipString(text, position);
        try {
            member.key = nlohmann::json::parse(text.substr(position, keyEnd - position)).get<std::string>();
        } catch (const nlohmann::json::exception&) {
            malformed(position);
        }
        position = skipSpace(text, keyEnd);
        if (position >= text.size() || text[position] != ':') malformed(position);
        member.valueStart = skipSpace(text, position + 1);
        member.valueEnd = skipValue(text, member.valueStart);
        object.members.push_back(std::move(member));
        position = skipSpace(text, object.members.back().valueEnd);
        if (position >= text.size()) malformed(position);
        if (text[position] == '}') {
            object.close = position;
            return object;
        }
        if (text[position] != ',') malformed(position);
        // The loop now demands a quote, so a comma right before the closing brace is malformed.
        position = skipSpace(text, position + 1);
    }
}

bool isPlainStringList(std::string_view value) {
    if (value.empty() || value.front() != '[') return false;
    size_t at = skipSpace(value, 1);
    if (at < value.size() && value[at] == ']') return at + 1 == value.size();
    while (at < value.size() && value[at] == '"') {
        for (++at; at < value.size() && value[at] != '"'; ++at) {
            const auto byte = static_cast<unsigned char>(value[at]);
            if (byte < 0x20 || byte > 0x7E || byte == '\\') return false;
        }
        if (at == value.size()) return false;
        at = skipSpace(value, at + 1);
        if (at == value.size()) return false;
        if (value[at] == ']') return at + 1 == value.size();
        if (value[at] != ',') return false;
        at = skipSpace(value, at + 1);
    }
    return false;
}

// `value` goes in as it stands, so it must already be JSON text, with a string's quotes and
// escapes in place.
std::string replacingValue(std::string_view text, const Member& member, std::string_view value) {
    std::string result(text.substr(0, member.valueStart));
    result += value;
    result += text.substr(member.valueEnd);
    return result;
}

std::string removing(std::string_view text, const Object& object, size_t index) {
    const std::vector<Member>& members = object.members;
    // The checked access throws std::out_of_range for a bad index before the unchecked ones below.
    // In {"a":1, "b":2}, removing index 0 cuts offsets 1 to 8 and leaves {"b":2}; removing index 1
    // cuts 6 to 13 and leaves {"a":1}.
    size_t from = members.at(index).keyStart;
    size_t to = members[index].valueEnd;
    if (index + 1 < members.size()) {
        // Up to the next member: this one's comma and the space before the next go with it.
        to = members[index + 1].keyStart;
    } else if (index > 0) {
        // The last of several: the comma after the previous member goes with it.
        from = members[index - 1].valueEnd;
    }
    std::string result(text.substr(0, from));
    result += text.substr(to);
    return result;
}

// `member` is the complete text of key, colon and value, without a comma.
std::string addingFirst(std::string_view text, const Object& object, std::string_view member) {
    const size_t at = object.members.empty() ? object.open + 1 : object.members.front().keyStart;
    std::string result(text.substr(0, at));
    result += member;
    if (!object.members.empty()) {
        result += ',';
        // Repeats the space between the brace and the old first member, so the new one takes over
        // its indentation: adding "b":2 to { "a":1} gives { "b":2, "a":1}.
        result += text.substr(object.open + 1, at - object.open - 1);
    }
    result += text.substr(at);
    return result;
}

}  // namespace vantry::JsonMembers
