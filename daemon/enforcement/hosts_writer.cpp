#include "daemon/enforcement/hosts_writer.hpp"

#include <chrono>
#include <functional>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/hosts_file.hpp"

namespace vantry {

bool HostsWriter::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<HostsWriter::Identity> HostsWriter::identityOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

std::optional<HostsWriter::Identity> HostsWriter::settled(const std::optional<Identity>& identity) {
    // File times advance in coarse steps (milliseconds): a file changed a moment ago
    // may change again, to the same length, without its times moving.
    if (!identity) return std::nullopt;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(identity->changed.tv_sec) +
            std::chrono::nanoseconds(identity->changed.tv_nsec)));
    if (std::chrono::system_clock::now() - changed < settleTime) return std::nullopt;
    return identity;
}

HostsWriter::Fingerprint HostsWriter::fingerprintOf(std::string_view text) {
    return {text.size(), std::hash<std::string_view>{}(text)};
}

HostsWriter::HostsWriter(std::filesystem::path hostsFile) : _file(std::move(hostsFile)) {}

void HostsWriter::setBlock(DomainList names) {
    if (names == _names || *names == *_names) return;
    _names = std::move(names);
    _confirmed.reset();
    _right.reset();
}

HostsUpdate HostsWriter::apply() {
    std::string current;
    std::optional<Identity> seen;
    try {
        restoreInterruptedRewrite(_file);
        // Looked at before reading: a change made meanwhile shows at the next call.
        seen = identityOf(_file);
        if (_confirmed && seen == _confirmed) return {};
        current = readFile(_file);
    } catch (const std::system_error& error) {
        const bool missing = error.code() == std::errc::no_such_file_or_directory;
        return {missing ? HostsUpdate::Outcome::missing : HostsUpdate::Outcome::unreadable,
                Status::fromErrorCode(error.code())};
    }
    const Fingerprint read = fingerprintOf(current);
    if (_right == read) {
        _confirmed = settled(seen);
        return {};
    }
    const std::optional<std::string> block =
        blocking() ? std::optional<std::string>(HostsFile::section(*_names)) : std::nullopt;
    const std::string updated = HostsFile::updating(current, block);
    if (updated == current) {
        _right = read;
        _confirmed = settled(seen);
        return {};
    }
    try {
        // A bind-mounted hosts file (containers) cannot be replaced by a rename.
        writeFileAtomically(_file, updated, {.mode = 0644, .rewriteInPlaceWhenBusy = true});
    } catch (const std::system_error& error) {
        return {HostsUpdate::Outcome::writeFailed, Status::fromErrorCode(error.code())};
    }
    _right = fingerprintOf(updated);
    _confirmed = settled(identityOf(_file));
    // Writes that a crash interrupted leave their temporary files beside the
    // file; only a write is worth the look at the directory.
    removeStaleTemporaries(_file.parent_path());
    return {HostsUpdate::Outcome::written, {}};
}

}  // namespace vantry
