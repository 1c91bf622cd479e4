#include "daemon/platform/linux/machine_id_registry.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/atomic_file.hpp"

namespace vantry {

namespace {
std::optional<std::string> trimmedContent(const std::filesystem::path& file) {
    try {
        std::string text = readFile(file);
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::nullopt;
        const auto last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<std::string> MachineIdRegistry::hardwareIdentifier() const {
    return trimmedContent(_machineIdFile);
}

std::optional<std::string> MachineIdRegistry::storedFallbackIdentifier() const {
    return trimmedContent(_fallbackFile);
}

bool MachineIdRegistry::storeFallbackIdentifier(const std::string& identifier) {
    // The identifier is first needed while the daemon is constructed, before it
    // creates its directories; without this a first start would keep nothing.
    // Created 0755 whatever the umask, as the daemon's own directories are.
    std::filesystem::path partial;
    for (const std::filesystem::path& part : _fallbackFile.parent_path()) {
        partial /= part;
        ::mkdir(partial.c_str(), 0755);
    }
    try {
        writeFileAtomically(_fallbackFile, identifier + "\n", {.mode = 0600, .owner = 0, .group = 0});
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace vantry
