#include "daemon/platform/linux/console_owner.hpp"

#include <sys/stat.h>

namespace vantry {

std::optional<uid_t> ConsoleOwner::current() const {
    struct stat status {};
    if (::stat(_consoleDevice.c_str(), &status) != 0 || status.st_uid == 0) return std::nullopt;
    return status.st_uid;
}

}  // namespace vantry
