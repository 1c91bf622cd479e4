/*
 * Cuts the domain list, in its order, into consecutive groups of at most `perLink` and counts the
 * tail that finds no link.
 */
#include "daemon/platform/domain_routing.hpp"

#include <algorithm>

namespace vantry {

RoutingLinkPlan planRoutingLinks(const std::vector<std::string>& domains, size_t perLink, size_t maxLinks) {
    RoutingLinkPlan plan;
    // A step of zero would keep the loop below from advancing.
    if (perLink == 0) {
        plan.leftOut = domains.size();
        return plan;
    }
    for (size_t first = 0; first < domains.size(); first += perLink) {
        // Five domains, two per link, two links: `first` is 4 here, leaving one out.
        if (plan.links.size() == maxLinks) {
            plan.leftOut = domains.size() - first;
            break;
        }
        const size_t last = std::min(domains.size(), first + perLink);
        plan.links.emplace_back(domains.begin() + static_cast<std::ptrdiff_t>(first),
                                domains.begin() + static_cast<std::ptrdiff_t>(last));
    }
    return plan;
}

}  // namespace vantry
