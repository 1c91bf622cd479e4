#pragma once

// Making and checking password records: PBKDF2 (RFC 8018) with HMAC-SHA-256,
// a 16-byte random salt and a 32-byte derived key.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/password_record.hpp"

namespace vantry::PasswordHasher {

inline constexpr uint32_t defaultIterations = 210000;
inline constexpr size_t saltLength = 16;
inline constexpr size_t keyLength = 32;

using Key = std::array<uint8_t, keyLength>;

// A new record with a fresh salt. Throws when the secure random source fails.
PasswordRecord makeRecord(std::string_view password, uint32_t iterations = defaultIterations);

// The derived key of the password's bytes (no normalisation) and the salt.
// `iterations` must be at least 1 (std::invalid_argument otherwise).
Key pbkdf2(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations);

// False for an empty password, a record whose base64 texts are not strict base64
// or whose iteration count lies outside 1 to 4294967295, and a wrong password.
// Never throws.
bool verify(std::string_view password, const PasswordRecord& record);

// Compares the whole length whatever the contents; only the lengths can end it early.
bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace vantry::PasswordHasher
