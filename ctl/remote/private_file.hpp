#pragma once

// Files only their owner may read: the remote configuration and the key files. Reading
// refuses a file another user owns or that others may read, so that a secret left open
// is noticed rather than used.

#include <filesystem>
#include <string>
#include <string_view>

namespace vantry::ctl::PrivateFile {

// The whole file. Throws std::system_error when it cannot be read, std::runtime_error
// saying what to do when it belongs to another user or its mode lets others read or
// write it.
std::string read(const std::filesystem::path& file);

// Writes the file atomically with mode 0600 (never wider at any moment), making its
// directory (mode 0700) when missing. Throws std::system_error on failure.
void write(const std::filesystem::path& file, std::string_view content);

}  // namespace vantry::ctl::PrivateFile
