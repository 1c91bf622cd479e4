#pragma once

// The salted PBKDF2 hash of the user's password. The password itself is never
// stored; this record lives in the configuration in memory and in secret.json.

#include <cstdint>
#include <string>

#include "core/hashing.hpp"
#include "core/json_coding.hpp"

namespace vantry {

struct PasswordRecord {
    std::string saltBase64;  // 16 bytes, standard base64 with padding
    std::string hashBase64;  // 32 bytes, same form
    int64_t iterations = 0;

    // All three keys are required.
    static PasswordRecord decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const PasswordRecord&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::PasswordRecord> {
    size_t operator()(const vantry::PasswordRecord& record) const noexcept {
        return vantry::hashFields(record.saltBase64, record.hashBase64, record.iterations);
    }
};
