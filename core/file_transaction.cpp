#include "core/file_transaction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/directory_entries.hpp"
#include "core/json_coding.hpp"

namespace vantry {

namespace {

constexpr size_t stagedDigits = 16;

// Keeps a journal's renames inside the directory: a name such as ../x or a/b is refused.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void syncDirectory(int directory) { ::fsync(directory); }

// The renames a journal lists, each staged name ours and each target a plain name.
std::vector<std::pair<std::string, std::string>> journalRenames(const json::Json& journal) {
    // The whole list is checked before recover renames anything, so one bad entry stops them all.
    std::vector<std::pair<std::string, std::string>> renames;
    json::requireObject(journal);
    const json::Json* list = json::field(journal, "renames");
    if (list == nullptr || !list->is_array()) throw json::DecodeError("renames");
    for (const json::Json& entry : *list) {
        auto from = json::required<std::string>(entry, "from");
        auto to = json::required<std::string>(entry, "to");
        if (!from.starts_with(FileTransaction::stagedPrefix) || !isPlainName(from) || !isPlainName(to))
            throw json::DecodeError("rename");
        renames.emplace_back(std::move(from), std::move(to));
    }
    return renames;
}

}  // namespace

FileTransaction::FileTransaction(std::filesystem::path directory) : _directory(std::move(directory)) {}

FileTransaction::~FileTransaction() {
    if (_committed) return;
    for (const Staged& file : _files) ::unlink((_directory / file.stagedName).c_str());
}

void FileTransaction::write(std::string name, std::string_view content, FileAttributes attributes) {
    attributes.durable = true;
    std::string stagedName = std::string(stagedPrefix) + randomHexDigits(stagedDigits);
    writeNewFile(_directory / stagedName, content, attributes);
    _files.push_back(Staged{std::move(name), std::move(stagedName)});
}

bool FileTransaction::commit() {
    json::Json renames = json::Json::array();
    for (const Staged& file : _files) renames.push_back({{"from", file.stagedName}, {"to", file.name}});
    writeFileAtomically(_directory / journalName, json::encode({{"renames", renames}}), {.mode = 0600});
    _committed = true;

    const UniqueFd directory = DirectoryEntries::open(_directory);
    bool complete = directory.valid();
    for (const Staged& file : _files) {
        if (!directory.valid() ||
            ::renameat(directory.get(), file.stagedName.c_str(), directory.get(), file.name.c_str()) != 0)
            complete = false;
    }
    if (!complete) return false;
    syncDirectory(directory.get());
    ::unlinkat(directory.get(), std::string(journalName).c_str(), 0);
    syncDirectory(directory.get());
    return true;
}

bool FileTransaction::recover(const std::filesystem::path& location) {
    const UniqueFd directory = DirectoryEntries::open(location);
    if (!directory.valid()) return false;
    bool finished = false;
    struct stat status {};
    if (::fstatat(directory.get(), std::string(journalName).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        try {
            for (const auto& [from, to] : journalRenames(json::parseFile(location / journalName))) {
                // A staged file already gone was renamed before the interruption.
                if (::fstatat(directory.get(), from.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(status.st_mode))
                    continue;
                // The exception skips the removal of the journal and the staged files, so a later
                // call can try again.
                if (::renameat(directory.get(), from.c_str(), directory.get(), to.c_str()) != 0)
                    throw std::system_error(errno, std::generic_category(), to);
            }
            finished = true;
        } catch (const json::DecodeError&) {
            // Written atomically, a journal is whole or absent; one that is not ours
            // commits nothing.
        }
        syncDirectory(directory.get());
        ::unlinkat(directory.get(), std::string(journalName).c_str(), 0);
        syncDirectory(directory.get());
    }
    // Whatever still has the prefix now belongs to no valid journal. This has to follow the
    // renames, or it would delete the content they need.
    if (const auto names = DirectoryEntries::names(directory.get())) {
        for (const std::string& name : *names) {
            if (name.starts_with(stagedPrefix) &&
                ::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode))
                ::unlinkat(directory.get(), name.c_str(), 0);
        }
    }
    return finished;
}

}  // namespace vantry
