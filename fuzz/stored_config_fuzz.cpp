// Decodes untrusted bytes as each of the stored schedule records: config.json,
// overrides.json and pause.json. Anything but a clean DecodeError is a finding,
// and a record that decodes must survive its own encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantry::json::Json document;
    try {
        document = vantry::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vantry::json::DecodeError&) {
        return 0;
    }
    decodeAndReencode<vantry::StoredConfig>(document);
    decodeAndReencode<vantry::OverrideSheet>(document);
    decodeAndReencode<vantry::PauseState>(document);
    return 0;
}
