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
    // Whether the file and its directory are flushed to disk before the call returns.
    // Only a file that need not outlast a crash (an answer that merely refuses), or
    // one of many made durable together by syncFileSystem, does without; it is still
    // replaced atomically.
    bool durable = true;
};

// Writes `content` to `target` atomically: a fresh temporary file in the target's
// directory (created exclusively with an unpredictable name of fixed length,
// never following a link) receives its final mode and owner before any byte is
// written, is flushed to disk and renamed over the target; the directory is then
// synced. A reader sees the old or the new content, never a mix, and a secret
// never sits in a file with a wider mode. On failure the old file is left as it was.
//
// Rewriting in place (see FileAttributes) cannot be atomic; instead the file is
// never empty and never cut short. Under an exclusive lock on the file, its
// previous text is first kept whole in a root-only copy beside it (".<name>.vantry-previous",
// created by rename; the directory is writable, since the temporary file was just
// made there). Then the mode and owner are set, the new text is written over the
// old from the first byte that differs (a common beginning, such as the person's
// own lines in the hosts file, is never touched), the length is set last and the
// file is synced; only then does the copy go. A failure part-way puts the previous
// text back; a crash part-way leaves the copy for restoreInterruptedRewrite.
void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         const FileAttributes& attributes);

// Writes `content` to the new file `file`, which must not exist yet: created
// exclusively, never through a link, given its final mode and owner before any
// byte is written, and flushed to disk when durable. The file is removed again
// when any of that fails. The first half of writeFileAtomically, for writers that
// decide themselves when (and whether) the file takes its place.
void writeNewFile(const std::filesystem::path& file, std::string_view content,
                  const FileAttributes& attributes);

// `count` hexadecimal digits from the secure random source, for unpredictable names.
std::string randomHexDigits(size_t count);

// Flushes to disk everything written to the file system that holds `directory`:
// after many files written without durability, one call makes them all durable
// (their contents, names and directories) at the cost of one flush, not one each.
// Throws std::system_error when the directory cannot be opened or the flush fails.
void syncFileSystem(const std::filesystem::path& directory);

// Puts back the text that an in-place rewrite of `target` kept aside and could not
// finish (the process died part-way), then removes the copy. True when it did;
// false when there was nothing to restore. Call it before reading a file that is
// rewritten in place. Throws std::system_error when a copy exists but cannot be
// put back; the copy then stays.
bool restoreInterruptedRewrite(const std::filesystem::path& target);

// Whether `name` is one of this writer's temporary file names: ".vantry-tmp-"
// and 16 hexadecimal digits, or the earlier form ".<target>.tmp-" and 16 digits.
bool isTemporaryName(std::string_view name);

// Removes the temporary files that writes interrupted by a crash left in
// `directory`: regular files named as isTemporaryName says, never through a
// link. Only for directories where no other writer of ours is at work at the
// same moment (its rename would fail and be retried). Returns how many went.
int removeStaleTemporaries(const std::filesystem::path& directory);

// The whole file, read through a descriptor opened without blocking.
std::string readFile(const std::filesystem::path& file);

// The OS description of an errno value, as used in log lines.
std::string errorDescription(int error);

}  // namespace vantry
