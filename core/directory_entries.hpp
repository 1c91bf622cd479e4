#pragma once

// Listing a directory and removing what is in it without ever following a link:
// the daemon works as root in directories other users can write (the inbox, the
// statistics directory), where any name may be a link planted to point elsewhere.
// Listing reports failure as nothing; removal ignores errors.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.hpp"

namespace vantry::DirectoryEntries {

// Descriptors a removal holds open at most: a directory deeper than this is moved
// up beside the tree's top (never through a link) and removed from there.
inline constexpr int deepestRemoval = 32;

// The directory itself, never a link standing in its place.
UniqueFd open(const std::filesystem::path& directory);

// The names in an open directory (without "." and ".."), in no particular order,
// or nothing when it cannot be listed.
std::optional<std::vector<std::string>> names(int directory);
// The same for a directory given by its location (a link there is not listed).
std::optional<std::vector<std::string>> names(const std::filesystem::path& directory);

// Removes the entry `name` of the open directory `parent` with everything below it.
// A link is removed itself; a directory is entered only through a descriptor opened
// without following links, so one swapped for a link midway is never entered.
void removeTree(int parent, const std::string& name);
// Removes every entry of a directory but the one named `keep` (when given); the
// directory itself stays.
void removeEntries(const std::filesystem::path& directory, std::string_view keep = {});
// Removes a directory with everything in it (a link at its place is removed itself).
void removeTree(const std::filesystem::path& location);

}  // namespace vantry::DirectoryEntries
