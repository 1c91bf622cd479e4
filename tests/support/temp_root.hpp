#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/vantry_paths.hpp"

namespace vantry::testing {

// A temporary directory standing in for "/", removed with everything in it at
// the end of the test. It starts with an /etc holding an empty hosts file.
class TempRoot {
  public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return _path; }
    const VantryPaths& paths() const { return _paths; }

    // Writes a file (creating parent directories) and returns its path.
    std::filesystem::path write(const std::filesystem::path& file, std::string_view content) const;
    static std::string read(const std::filesystem::path& file);

  private:
    std::filesystem::path _path;
    VantryPaths _paths;
};

// Mode bits (permission, set-id and sticky) of a file, not following a final link.
unsigned modeOf(const std::filesystem::path& file);
// The file's inode number (0 when it does not exist): a file rewritten through a
// rename gets a new one.
ino_t inodeOf(const std::filesystem::path& file);

}  // namespace vantry::testing
