#pragma once

// Tests that need a mount of their own (a small tmpfs that fills up, a file bound
// over another) run their body in a child process with a private mount namespace.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantry::testing {

// Runs `body` in a child process with a mount namespace of its own and returns what
// it returned (an exception becomes "unexpected exception: ..."), or nothing when
// mount namespaces are unavailable here.
std::optional<std::string> inOwnMountNamespace(const std::function<std::string()>& body);

// Inside such a body: mounts a tmpfs of `bytes` at `directory`; false when it failed.
bool mountSmallTmpfs(const std::filesystem::path& directory, size_t bytes);

// Inside such a body: fills the file system holding `directory` with one-page files
// until it is full, then removes `freePages` of them, leaving that many pages free.
void fillLeavingPages(const std::filesystem::path& directory, size_t freePages);

}  // namespace vantry::testing
