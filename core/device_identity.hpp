#pragma once

// A stable, anonymous identifier of the machine, stored in every statistics
// record: the SHA-256 digest of the machine's own identifier, or of a random
// fallback identifier that is generated once and kept. The raw identifier
// never leaves this module; only its digest does.
//
// Reading and storing identifiers is the platform's business; this module takes
// them as input, so it stays free of OS calls.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantry::DeviceIdentity {

// Where the source text comes from.
struct Source {
    // The machine's stable identifier, absent when it cannot be read.
    std::optional<std::string> hardwareIdentifier;
    // The fallback identifier kept from an earlier run, absent when there is none.
    std::function<std::optional<std::string>()> storedFallback;
    // Keeps a newly generated fallback identifier; false when it could not be stored.
    std::function<bool(const std::string&)> storeFallback;
};

// The text the identifier is derived from: the hardware identifier (trimmed of
// white space) when present and not empty; otherwise the stored fallback; when
// none is stored, a new random UUID's text, which is stored and used (even if it
// could not be stored: it still identifies this run).
std::string sourceText(const Source& source);

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string digest(std::string_view text);

// digest(sourceText(source)), computed afresh.
std::string make(const Source& source);

// The process's identifier: computed from `source` by the first call, under a
// one-time guard, and returned unchanged by every later call (whatever source it
// is given). Safe to call from any thread.
const std::string& id(const Source& source);

}  // namespace vantry::DeviceIdentity
