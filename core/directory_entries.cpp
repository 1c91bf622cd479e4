#include "core/directory_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/atomic_file.hpp"

namespace vantry::DirectoryEntries {

namespace {

constexpr std::string_view movedUpPrefix = ".vantry-deep-";

// Removes `name` of `parent` with everything below it. A directory at the deepest
// level is not entered (each level holds a descriptor) but moved up into `top`
// under a fresh name, collected in `movedUp`, and removed from there: no tree is
// too deep to go, and at most deepestRemoval descriptors are open at once.
void removeTreeBelow(int top, int parent, const std::string& name, int depth,
                     std::vector<std::string>& movedUp) {
    if (::unlinkat(parent, name.c_str(), 0) == 0) return;
    if (errno != EISDIR && errno != EPERM) return;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return;
    if (errno != ENOTEMPTY && errno != EEXIST) return;
    if (depth >= deepestRemoval) {
        std::string moved = std::string(movedUpPrefix) + randomHexDigits(16);
        if (::renameat(parent, name.c_str(), top, moved.c_str()) == 0) movedUp.push_back(std::move(moved));
        return;
    }
    {
        const UniqueFd inner(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) return;
        if (const auto children = names(inner.get())) {
            for (const std::string& child : *children)
                removeTreeBelow(top, inner.get(), child, depth + 1, movedUp);
        }
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

UniqueFd open(const std::filesystem::path& directory) {
    return UniqueFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::vector<std::string>> names(int directory) {
    // A descriptor of its own, so the listing never moves another one's position.
    UniqueFd own(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.valid()) return std::nullopt;
    DIR* stream = ::fdopendir(own.get());
    if (stream == nullptr) return std::nullopt;
    own.release();
    std::vector<std::string> result;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") result.emplace_back(name);
    }
    const bool failed = errno != 0;
    ::closedir(stream);
    if (failed) return std::nullopt;
    return result;
}

std::optional<std::vector<std::string>> names(const std::filesystem::path& directory) {
    const UniqueFd fd = open(directory);
    if (!fd.valid()) return std::nullopt;
    return names(fd.get());
}

void removeTree(int parent, const std::string& name) {
    std::vector<std::string> movedUp;
    removeTreeBelow(parent, parent, name, 0, movedUp);
    while (!movedUp.empty()) {
        const std::string next = std::move(movedUp.back());
        movedUp.pop_back();
        removeTreeBelow(parent, parent, next, 0, movedUp);
    }
}

void removeEntries(const std::filesystem::path& directory, std::string_view keep) {
    const UniqueFd fd = open(directory);
    if (!fd.valid()) return;
    if (const auto entries = names(fd.get())) {
        for (const std::string& name : *entries) {
            if (keep.empty() || name != keep) removeTree(fd.get(), name);
        }
    }
}

void removeTree(const std::filesystem::path& location) {
    const UniqueFd parent = open(location.parent_path());
    if (!parent.valid()) return;
    removeTree(parent.get(), location.filename().string());
}

}  // namespace vantry::DirectoryEntries
