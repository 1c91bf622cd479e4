#include "daemon/platform/linux/policy_file_browsers.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/browser_policy_files.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using BrowserPolicyFiles::FirefoxChange;
using BrowserPolicyFiles::Memory;
using Kind = BrowserPolicyPlace::Kind;

// The file's text; nothing when there is no file. Other failures throw std::system_error.
std::optional<std::string> readIfThere(const fs::path& file) {
    try {
        return readFile(file);
    } catch (const std::system_error& error) {
        // Only a missing file counts as absent. A permission error must not, or the caller would
        // take existing content for none and write over it.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

Status failure(const char* doing, const fs::path& file, const std::error_code& error) {
    return Status::failure("cannot " + std::string(doing) + " " + file.string() + ": " + error.message());
}

Status leftAlone(const fs::path& file, const std::string& problem) {
    return Status::failure(file.string() + " is " + problem +
                           "; it is left as it is \u2014 Firefox's encrypted DNS is not locked off");
}

// The mode and owners a replacement keeps; a new file is readable by everyone.
FileAttributes attributesOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {.mode = 0644};
    // The mask drops the file type bits and keeps permissions, setuid, setgid and sticky: 0100640
    // becomes 0640.
    return {.mode = mode_t(status.st_mode & 07777), .owner = status.st_uid, .group = status.st_gid};
}

// The directories on the way to `directory` (as seen inside the root) that are not there
// yet, outermost first.
std::vector<std::string> missingDirectories(const VantryPaths& paths, const fs::path& directory) {
    // Walks up from the directory and stops at the first one that exists. With only /etc present,
    // /etc/a/b gives /etc/a, then /etc/a/b. The names stay relative to the root, so each use has
    // to pass them through under().
    std::vector<std::string> missing;
    for (fs::path inside = directory; inside != inside.root_path(); inside = inside.parent_path()) {
        std::error_code ignored;
        if (fs::exists(paths.under(inside.string()), ignored)) break;
        missing.insert(missing.begin(), inside.string());
    }
    return missing;
}

// What the lock must undo, read into `memory` (left empty when there is no file);
// why it could not be read otherwise.
std::optional<std::string> readMemory(const fs::path& file, Memory& memory) {
    // Covers both a failed read and text that doesn't decode. The assignment comes last, so a
    // failure leaves `memory` as the caller passed it.
    try {
        if (const std::optional<std::string> text = readIfThere(file))
            memory = Memory::decode(json::parse(*text));
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace

PolicyFileBrowsers::PolicyFileBrowsers(VantryPaths paths) : _paths(std::move(paths)) {}

BrowserPolicies::Report PolicyFileBrowsers::lock() {
    Report report;
    const fs::path memoryFile = _paths.browserPoliciesFile();
    Memory memory;
    if (const std::optional<std::string> failure = readMemory(memoryFile, memory)) {
        // Writing over it could lose what stood in the Firefox file before.
        report.problems.push_back(Status::failure("cannot read " + memoryFile.string() + " (" + *failure +
                                                  ") \u2014 the browser policies are left as they are"));
        return report;
    }
    const Memory before = memory;

    struct Write {
        std::string browser;
        fs::path file;
        std::string text;
        FileAttributes attributes;
    };
    std::vector<Write> writes;
    std::vector<std::string> directories;
    const auto makeWay = [&](const fs::path& directory) {
        for (std::string& missing : missingDirectories(_paths, directory)) {
            memory.createdDirectories.push_back(missing);
            directories.push_back(std::move(missing));
        }
    };
    for (const BrowserPolicyPlace& place : browserPolicyPlaces()) {
        const bool chromium = place.kind == Kind::chromiumDirectory;
        const fs::path file = chromium ? _paths.under(place.place) / BrowserPolicyFiles::chromiumFileName
                                       : _paths.under(place.place);
        std::optional<std::string> current;
        try {
            current = readIfThere(file);
        } catch (const std::system_error& error) {
            report.problems.push_back(failure("read", file, error.code()));
            continue;
        }
        if (chromium) {
            if (current == std::string(BrowserPolicyFiles::chromiumPolicy)) continue;
            makeWay(place.place);
            writes.push_back(
                {place.browser, file, std::string(BrowserPolicyFiles::chromiumPolicy), {.mode = 0644}});
            continue;
        }
        FirefoxChange change = BrowserPolicyFiles::lockingFirefox(current);
        if (change.outcome == FirefoxChange::Outcome::invalid) {
            report.problems.push_back(leftAlone(file, change.problem));
            continue;
        }
        // What stood there when the lock first went in is what its removal puts back.
        if (!memory.firefox) memory.firefox = BrowserPolicyFiles::firefoxOriginal(current);
        if (change.outcome != FirefoxChange::Outcome::rewrite) continue;
        makeWay(fs::path(place.place).parent_path());
        writes.push_back({place.browser, file, std::move(change.text), attributesOf(file)});
    }

    // Remembered before anything changes, so that nothing is ever changed unrecorded.
    if (memory != before) {
        try {
            writeFileAtomically(memoryFile, json::encode(memory.encode()), {.mode = 0600});
        } catch (const std::system_error& error) {
            report.problems.push_back(
                Status::failure(failure("write", memoryFile, error.code()).description() +
                                " \u2014 the browser policies are left as they are"));
            return report;
        }
    }
    for (const std::string& directory : directories) {
        const fs::path location = _paths.under(directory);
        if (::mkdir(location.c_str(), 0755) == 0) ::chmod(location.c_str(), 0755);
    }
    for (const Write& write : writes) {
        try {
            writeFileAtomically(write.file, write.text, write.attributes);
            report.changed.push_back(write.browser);
        } catch (const std::system_error& error) {
            report.problems.push_back(failure("write", write.file, error.code()));
        }
    }
    return report;
}

BrowserPolicies::Report PolicyFileBrowsers::unlock() {
    Report report;
    const fs::path memoryFile = _paths.browserPoliciesFile();
    Memory memory;
    if (const std::optional<std::string> failure = readMemory(memoryFile, memory)) {
        // Without it, what surrounds our policy counts as ours.
        report.problems.push_back(
            Status::failure("cannot read " + memoryFile.string() + " (" + *failure + ")"));
    }
    const Memory before = memory;

    for (const BrowserPolicyPlace& place : browserPolicyPlaces()) {
        if (place.kind == Kind::chromiumDirectory) {
            const fs::path file = _paths.under(place.place) / BrowserPolicyFiles::chromiumFileName;
            if (::unlink(file.c_str()) == 0) {
                report.changed.push_back(place.browser);
            } else if (errno != ENOENT) {
                report.problems.push_back(failure("remove", file, {errno, std::generic_category()}));
            }
            continue;
        }
        const fs::path file = _paths.under(place.place);
        try {
            const std::optional<std::string> current = readIfThere(file);
            const FirefoxChange change = BrowserPolicyFiles::unlockingFirefox(current, memory.firefox);
            switch (change.outcome) {
                case FirefoxChange::Outcome::invalid:
                    report.problems.push_back(leftAlone(file, change.problem));
                    continue;
                case FirefoxChange::Outcome::unchanged:
                    break;
                case FirefoxChange::Outcome::rewrite:
                    writeFileAtomically(file, change.text, attributesOf(file));
                    report.changed.push_back(place.browser);
                    break;
                case FirefoxChange::Outcome::remove:
                    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                        throw std::system_error(errno, std::generic_category(), file.string());
                    }
                    report.changed.push_back(place.browser);
                    break;
            }
            memory.firefox.reset();
        } catch (const std::system_error& error) {
            report.problems.push_back(failure("restore", file, error.code()));
        }
    }

    // Innermost first; a directory something else put a file in is no longer ours alone.
    std::vector<std::string> kept;
    for (auto directory = memory.createdDirectories.rbegin(); directory != memory.createdDirectories.rend();
         ++directory) {
        const fs::path location = _paths.under(*directory);
        if (::rmdir(location.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
            kept.insert(kept.begin(), *directory);
        }
    }
    memory.createdDirectories = std::move(kept);

    if (memory != before || memory.empty()) {
        try {
            if (memory.empty()) {
                if (::unlink(memoryFile.c_str()) != 0 && errno != ENOENT)
                    throw std::system_error(errno, std::generic_category(), memoryFile.string());
            } else {
                writeFileAtomically(memoryFile, json::encode(memory.encode()), {.mode = 0600});
            }
        } catch (const std::system_error& error) {
            report.problems.push_back(failure("write", memoryFile, error.code()));
        }
    }
    return report;
}

// Worked out from the paths on each call; the object itself remembers nothing of an earlier lock()
// or unlock().
BrowserLockState PolicyFileBrowsers::state() { return browserLockState(_paths); }

}  // namespace vantry
