#include "ctl/service_removal.hpp"

#include <filesystem>
#include <system_error>

namespace vantry::ctl {

// Installed from the Debian package, the package goes (its scripts stop the
// service); installed by hand, the systemd unit is stopped and disabled.
std::string serviceRemovalCommand() {
    std::error_code error;
    if (std::filesystem::exists("/var/lib/dpkg/info/vantry.list", error)) return "sudo apt remove vantry";
    return "sudo systemctl disable --now vantryd";
}

}  // namespace vantry::ctl
