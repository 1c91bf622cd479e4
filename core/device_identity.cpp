/*
 * Picks a text that identifies the machine, hashes it into hexadecimal and caches the result for
 * the process. Choosing and hashing are separate steps that make() chains, and id() runs that
 * chain once. A random text that is not kept by the store callback gives a different digest on the
 * next make().
 */
#include "core/device_identity.hpp"

#include <cstdio>
#include <mutex>

#include "core/sha256.hpp"
#include "core/uuid.hpp"

namespace vantry::DeviceIdentity {

namespace {

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string sourceText(const Source& source) {
    if (source.hardwareIdentifier) {
        std::string identifier = trimmed(*source.hardwareIdentifier);
        if (!identifier.empty()) return identifier;
    }
    // An empty stored value would give every such machine the same digest: treat it as nothing stored.
    if (source.storedFallback) {
        if (const auto stored = source.storedFallback()) {
            std::string identifier = trimmed(*stored);
            if (!identifier.empty()) return identifier;
        }
    }
    std::string generated = Uuid::random().string();
    if (source.storeFallback) source.storeFallback(generated);
    return generated;
}

std::string digest(std::string_view text) {
    Sha256 sha;
    sha.add(text);
    std::string hex;
    // Two digits and the terminating zero. The padding keeps leading zeros, so byte 0x0A becomes
    // "0a" and the digest has a fixed length.
    char pair[3];
    for (const uint8_t byte : sha.finish()) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::string make(const Source& source) { return digest(sourceText(source)); }

const std::string& id(const Source& source) {
    static std::once_flag once;
    static std::string value;
    // Concurrent first callers wait here until the value is set. If make() throws, the guard stays
    // open and the next call tries again.
    std::call_once(once, [&] { value = make(source); });
    return value;
}

}  // namespace vantry::DeviceIdentity
