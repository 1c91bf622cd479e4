/*
 * Builds the inbox and outbox paths of the command channel from one id, so "42" gives
 * "cmd-42.json" for the command and "resp-42.json" for its answer, which pairs the two.
 */
#include "core/command_files.hpp"

#include <string>

namespace vantry::CommandFiles {

namespace {

std::string fileName(std::string_view prefix, std::string_view id) {
    std::string name;
    // Reserving the full length first lets the three appends share one allocation.
    name.reserve(prefix.size() + id.size() + extension.size());
    name.append(prefix).append(id).append(extension);
    return name;
}

}  // namespace

std::filesystem::path commandFile(const VantryPaths& paths, std::string_view id) {
    return paths.inboxDir() / fileName(commandPrefix, id);
}

std::filesystem::path responseFile(const VantryPaths& paths, std::string_view id) {
    return paths.outboxDir() / fileName(responsePrefix, id);
}

}  // namespace vantry::CommandFiles
