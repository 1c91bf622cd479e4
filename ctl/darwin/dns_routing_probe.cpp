#include "ctl/dns_routing_probe.hpp"

namespace vantry::ctl {

std::string dnsRoutingText(bool) {
    return "every sub-domain of a blocked site \u2192 vantryd (resolver files)";
}

}  // namespace vantry::ctl
