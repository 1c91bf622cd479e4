#pragma once

// The JSON conventions of every stored record: pretty printing with two-space
// indentation and sorted keys, ISO 8601 dates in UTC with whole seconds, UUIDs
// written upper-case, and strict field readers (a JSON null counts as missing,
// a missing required key or a value of the wrong type fails the whole document,
// unknown keys are ignored). Every record's encode/decode pair builds on this.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/moment.hpp"
#include "core/uuid.hpp"

namespace vantry::json {

// nlohmann::json keeps object members in a std::map: keys always come out sorted.
using Json = nlohmann::json;

// A document that does not have the expected shape.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Pretty-printed text with two-space indentation and sorted keys.
std::string encode(const Json& value);
// Parses text; malformed JSON throws DecodeError.
Json parse(std::string_view text);
// Reads a whole file and parses it: std::system_error when unreadable, DecodeError when malformed.
Json parseFile(const std::filesystem::path& file);
// Parses text as `parse` does, but leaves out the strings of the list under `listKey`
// in the top-level object: for readers of the small parts of a document that holds a
// long list of names. A list of plain names (JsonMembers::isPlainStringList) is not even
// parsed. Whatever else the list holds stays, so a decoder fails on it as it would on
// the whole document.
Json parseLeavingOutStrings(std::string_view text, std::string_view listKey);

// A member of an object document that is a list of strings, kept beside the document:
// a list of many thousand names costs a JSON value for each name (several times the
// names themselves) when it is part of one.
struct StringList {
    std::string_view key;
    const std::vector<std::string>* strings;
};
// Where `parse` puts such a list.
struct StringListInto {
    std::string_view key;
    std::vector<std::string>* strings;
};
// `encode` of `object` with every list of `lists` written in as the member it names (in
// place of a member of that name in `object`).
std::string encode(const Json& object, std::span<const StringList> lists);
// `parse` of an object document, the strings of the members `lists` name taken out
// of it as they are read, into their lists (emptied first): the document holds each
// such member as an empty list. A member that is not a list, or a list holding something else than
// strings, stays in the document as it was read, to be refused by its decoder.
Json parse(std::string_view text, std::span<const StringListInto> lists);

Json fromMoment(Moment moment);
Json fromUuid(const Uuid& uuid);

// Value readers: the JSON value must have the expected type or DecodeError is thrown.
template <class T>
T as(const Json& value);

template <>
inline bool as<bool>(const Json& value) {
    if (!value.is_boolean()) throw DecodeError("expected a boolean");
    return value.get<bool>();
}

template <>
inline int64_t as<int64_t>(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
            throw DecodeError("integer out of range");
        }
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // An integral float such as 3.0 is accepted, as by the platform's decoders.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18) {
            return static_cast<int64_t>(d);
        }
    }
    throw DecodeError("expected an integer");
}

template <>
inline int as<int>(const Json& value) {
    const int64_t wide = as<int64_t>(value);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        throw DecodeError("integer out of range");
    }
    return static_cast<int>(wide);
}

template <>
inline uint32_t as<uint32_t>(const Json& value) {
    const int64_t wide = as<int64_t>(value);
    if (wide < 0 || wide > int64_t(std::numeric_limits<uint32_t>::max()))
        throw DecodeError("integer out of range");
    return static_cast<uint32_t>(wide);
}

template <>
inline double as<double>(const Json& value) {
    if (!value.is_number()) throw DecodeError("expected a number");
    return value.get<double>();
}

template <>
inline std::string as<std::string>(const Json& value) {
    if (!value.is_string()) throw DecodeError("expected a string");
    return value.get<std::string>();
}

template <>
inline Moment as<Moment>(const Json& value) {
    if (!value.is_string()) throw DecodeError("expected a date");
    const auto moment = parseISO8601(value.get_ref<const std::string&>());
    if (!moment) throw DecodeError("malformed date");
    return *moment;
}

template <>
inline Uuid as<Uuid>(const Json& value) {
    if (!value.is_string()) throw DecodeError("expected a UUID");
    const auto uuid = Uuid::parse(value.get_ref<const std::string&>());
    if (!uuid) throw DecodeError("malformed UUID");
    return *uuid;
}

// The value under `key`, or nullptr when the key is missing or holds null.
// Throws DecodeError when `object` is not a JSON object.
const Json* field(const Json& object, std::string_view key);

// Requires `object` to be a JSON object.
void requireObject(const Json& value);

template <class T>
T required(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr) throw DecodeError("missing key " + std::string(key));
    return as<T>(*value);
}

template <class T>
std::optional<T> optional(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    return as<T>(*value);
}

// A list whose every member decodes with `decodeMember`; any bad member fails the whole list.
template <class Decode>
auto asList(const Json& value, Decode decodeMember)
    -> std::vector<std::decay_t<decltype(decodeMember(value))>> {
    if (!value.is_array()) throw DecodeError("expected a list");
    std::vector<std::decay_t<decltype(decodeMember(value))>> result;
    result.reserve(value.size());
    for (const Json& member : value) result.push_back(decodeMember(member));
    return result;
}

template <class T>
std::vector<T> asList(const Json& value) {
    return asList(value, [](const Json& member) { return as<T>(member); });
}

// A list of records, each as its `encode()` gives it.
template <class Record>
Json encodedList(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const Record& record : records) list.push_back(record.encode());
    return list;
}

}  // namespace vantry::json
