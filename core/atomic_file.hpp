#pragma once

// Reading whole files and writing them by atomic replacement.
// Failures are reported as std::system_error carrying the OS's description.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

struct FileAttributes {
    mode_t mode = 0644;
    std::optional<uid_t> owner;  // absent: the writer's own
    std::optional<gid_t> group;  // absent: the writer's own
    // When the target cannot be replaced by a rename because it is a mount point
    // (a bind-mounted /etc/hosts in a container), rewrite it in place instead.
    bool rewriteInPlaceWhenBusy = false;
};

// Writes `content` to `target` atomically: a fresh temporary file in the target's
// directory (created exclusively with an unpredictable name, never following a
// link) receives its final mode and owner before any byte is written, is flushed
// to disk and renamed over the target; the directory is then synced. A reader
// sees the old or the new content, never a mix, and a secret never sits in a file
// with a wider mode. On failure the old file is left as it was.
void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         const FileAttributes& attributes);

// The whole file, read through a descriptor opened without blocking.
std::string readFile(const std::filesystem::path& file);

// The OS description of an errno value, as used in log lines.
std::string errorDescription(int error);

}  // namespace vantry
