#include "daemon/platform/linux/console_owner.hpp"

#include <sys/stat.h>

namespace vantry {

std::optional<uid_t> ConsoleOwner::current() const {
    // A non-root owner of the device is the answer without asking anyone else.
    struct stat status {};
    if (::stat(_consoleDevice.c_str(), &status) == 0 && status.st_uid != 0) return status.st_uid;

    if (!_seatUser) return std::nullopt;
    const std::optional<uid_t> seatUser = _seatUser();
    if (!seatUser || *seatUser == 0) return std::nullopt;
    return seatUser;
}

}  // namespace vantry
