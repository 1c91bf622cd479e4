#include "core/directory_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantry::DirectoryEntries {

namespace {

void removeTreeBelow(int parent, const std::string& name, int depth) {
    if (::unlinkat(parent, name.c_str(), 0) == 0) return;
    if (errno != EISDIR && errno != EPERM) return;
    if (depth >= deepestRemoval) return;
    {
        const UniqueFd inner(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) return;
        if (const auto children = names(inner.get())) {
            for (const std::string& child : *children) removeTreeBelow(inner.get(), child, depth + 1);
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

void removeTree(int parent, const std::string& name) { removeTreeBelow(parent, name, 0); }

void removeEntries(const std::filesystem::path& directory) {
    const UniqueFd fd = open(directory);
    if (!fd.valid()) return;
    if (const auto entries = names(fd.get())) {
        for (const std::string& name : *entries) removeTree(fd.get(), name);
    }
}

void removeTree(const std::filesystem::path& location) {
    const UniqueFd parent = open(location.parent_path());
    if (!parent.valid()) return;
    removeTree(parent.get(), location.filename().string());
}

}  // namespace vantry::DirectoryEntries
