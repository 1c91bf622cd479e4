#include "ctl/service_removal.hpp"

#include <filesystem>
#include <system_error>

namespace vantry::ctl {

// Installed from the Debian package (which puts vantryctl in /usr/bin; an installation by hand
// goes under /usr/local), the package goes, its scripts stopping the service; installed by hand,
// the systemd unit is stopped and disabled. Asked of the program's own place rather than of
// dpkg's database, which is dpkg's alone to read.
std::string serviceRemovalCommand() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self == "/usr/bin/vantryctl") return "sudo apt remove vantry";
    return "sudo systemctl disable --now vantryd";
}

}  // namespace vantry::ctl
