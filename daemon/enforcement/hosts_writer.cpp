#include "daemon/enforcement/hosts_writer.hpp"

#include <utility>

#include "core/atomic_file.hpp"
#include "core/hosts_file.hpp"

namespace vantry {

HostsWriter::HostsWriter(std::filesystem::path hostsFile) : _file(std::move(hostsFile)) {}

void HostsWriter::setBlock(std::optional<std::string> block) {
    if (block == _block) return;
    _block = std::move(block);
    _confirmed.reset();
}

HostsUpdate HostsWriter::apply() {
    std::string current;
    try {
        restoreInterruptedRewrite(_file);
        current = readFile(_file);
    } catch (const std::system_error& error) {
        return {HostsUpdate::Outcome::unreadable, error.code()};
    }
    if (current == _confirmed) return {};
    std::string updated =
        HostsFile::updating(current, _block ? std::optional<std::string_view>(*_block) : std::nullopt);
    if (updated == current) {
        _confirmed = std::move(current);
        return {};
    }
    try {
        // A bind-mounted hosts file (containers) cannot be replaced by a rename.
        writeFileAtomically(_file, updated, {.mode = 0644, .rewriteInPlaceWhenBusy = true});
    } catch (const std::system_error& error) {
        return {HostsUpdate::Outcome::writeFailed, error.code()};
    }
    _confirmed = std::move(updated);
    // Writes that a crash interrupted leave their temporary files beside the
    // file; only a write is worth the look at the directory.
    removeStaleTemporaries(_file.parent_path());
    return {HostsUpdate::Outcome::written, {}};
}

}  // namespace vantry
