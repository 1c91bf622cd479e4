#include "ctl/service_removal.hpp"

namespace vantry::ctl {

// The systemd unit the installation puts in place.
std::string serviceRemovalCommand() { return "sudo systemctl disable --now vantryd"; }

}  // namespace vantry::ctl
