#include "core/device_identity.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <stdexcept>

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
    std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), bytes.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::string hex;
    hex.reserve(length * 2);
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

std::string make(const Source& source) { return digest(sourceText(source)); }

const std::string& id(const Source& source) {
    static std::once_flag once;
    static std::string value;
    std::call_once(once, [&] { value = make(source); });
    return value;
}

}  // namespace vantry::DeviceIdentity
