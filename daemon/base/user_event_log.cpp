#include "daemon/base/user_event_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/unique_fd.hpp"

namespace vantry {

namespace {

// The beginnings of the messages that tell the user what happened to them.
constexpr auto userEvents = std::to_array<std::string_view>({
    "block applied",
    "block lifted",
    "terminated ",
    "force-quit ",
    "blocking paused",
    "pause ",
    "break \u201c",
    "added to the blocklists",
    "allowance opened",
    "allowance closed",
    "refusing to ",
    "setup refused",
    "uninstall refused",
});

}  // namespace

UserEventLog::UserEventLog(VantryPaths paths, ConsoleUser consoleUser)
    : _paths(std::move(paths)), _consoleUser(std::move(consoleUser)) {}

bool UserEventLog::concernsTheUser(std::string_view message) {
    for (const std::string_view event : userEvents) {
        if (message.starts_with(event)) return true;
    }
    return false;
}

void UserEventLog::append(std::string_view line) {
    const std::optional<uid_t> user = _consoleUser ? _consoleUser() : std::nullopt;
    if (!user) return;
    const std::filesystem::path file = _paths.userLogFile(*user);
    std::lock_guard guard(_lock);
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) + line.size() > maximumBytes) {
        ::rename(file.c_str(), _paths.previousUserLogFile(*user).c_str());
    }
    // Created for the user alone; a link or another user's file at the name is never written.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return;
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) return;
    if (status.st_uid != *user) {
        if (status.st_size != 0 || ::fchown(fd.get(), *user, static_cast<gid_t>(-1)) != 0) return;
    }
    if (::write(fd.get(), line.data(), line.size()) < 0) return;  // the system's log has the line
}

}  // namespace vantry
