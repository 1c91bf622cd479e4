#pragma once

// The files that hold a secret key: a JSON object with the key's bytes in base64 under one
// member, readable by its owner alone (PrivateFile). Copies of the secret made on the way
// are wiped.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace vantry::ctl::KeyFile {

// The key's bytes. Throws std::runtime_error, naming `kind` ("a group key file"), when the
// file does not hold `size` bytes under `member`, or as PrivateFile::read does.
std::vector<uint8_t> read(const std::filesystem::path& file, std::string_view member, size_t size,
                          std::string_view kind);
void write(const std::filesystem::path& file, std::string_view member, std::span<const uint8_t> secret);

}  // namespace vantry::ctl::KeyFile
