// Decodes untrusted bytes as each of the stored schedule records: config.json,
// overrides.json and pause.json. Anything but a clean DecodeError is a finding,
// and a record that decodes must survive its own encoding unchanged. The parse that
// leaves the blocklist's names out must fail exactly when the whole parse does and
// otherwise give the same document without those names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/json_coding.hpp"
#include "core/override_sheet.hpp"
#include "core/pause_state.hpp"
#include "core/stored_config.hpp"

namespace {

template <class Record>
void decodeAndReencode(const vantry::json::Json& document) {
    try {
        const Record record = Record::decode(document);
        if (!(Record::decode(vantry::json::parse(vantry::json::encode(record.encode()))) == record))
            std::abort();
    } catch (const vantry::json::DecodeError&) {
        // Refusing a document is a right answer; only a record that does not survive its own
        // encoding is a fault.
    }
}

// The document as the parse that leaves the blocklist's names out should give it.
vantry::json::Json withoutBlocklistNames(vantry::json::Json document) {
    if (!document.is_object()) return document;
    const auto list = document.find("blocklist");
    if (list == document.end() || !list->is_array()) return document;
    vantry::json::Json kept = vantry::json::Json::array();
    for (const vantry::json::Json& member : *list) {
        if (!member.is_string()) kept.push_back(member);
    }
    *list = std::move(kept);
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<vantry::json::Json> partial;
    try {
        partial = vantry::json::parseLeavingOutStrings(text, "blocklist");
    } catch (const vantry::json::DecodeError&) {
        // Malformed text: nothing to compare, and refusing it is a right answer.
    }
    vantry::json::Json document;
    try {
        document = vantry::json::parse(text);
    } catch (const vantry::json::DecodeError&) {
        if (partial) std::abort();
        return 0;
    }
    if (!partial || *partial != withoutBlocklistNames(document)) std::abort();
    decodeAndReencode<vantry::StoredConfig>(document);
    decodeAndReencode<vantry::OverrideSheet>(document);
    decodeAndReencode<vantry::PauseState>(document);
    return 0;
}
