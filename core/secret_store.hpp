#pragma once

// secret.json: the password record alone, readable by its owner (root) only.

#include <filesystem>
#include <optional>

#include "core/password_record.hpp"

namespace vantry::SecretStore {

// The record, or nothing when the file is missing, unreadable or not a whole record.
std::optional<PasswordRecord> load(const std::filesystem::path& file);

// Writes the record atomically with mode 0600; the file never has a wider mode,
// not even as a temporary. Throws (std::system_error) and leaves the old file on failure.
void write(const PasswordRecord& record, const std::filesystem::path& file);

}  // namespace vantry::SecretStore
