#pragma once

// HKDF with SHA-256 (RFC 5869), and TLS 1.3's HKDF-Expand-Label (RFC 8446, 7.1),
// which QUIC derives its initial keys with. Nothing fails: a length beyond what
// HKDF can give (255 digests) is cut to that.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/sha256.hpp"

namespace vantry::Hkdf {

Sha256::Digest extract(std::span<const uint8_t> salt, std::span<const uint8_t> inputKey);
std::vector<uint8_t> expand(std::span<const uint8_t> key, std::span<const uint8_t> info, size_t length);
// `label` without TLS 1.3's "tls13 " prefix, which this adds.
std::vector<uint8_t> expandLabel(std::span<const uint8_t> secret, std::string_view label,
                                 std::span<const uint8_t> context, size_t length);

}  // namespace vantry::Hkdf
