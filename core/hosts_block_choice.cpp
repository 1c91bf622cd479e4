/*
 * Checks each blocked name against an index of the routed domains, then applies the limit to what
 * is left: of 600 names with 150 covered, 450 stay even while captured.
 */
#include "core/hosts_block_choice.hpp"

#include <vector>

#include "core/domain_index.hpp"

namespace vantry::HostsBlockChoice {

DomainList names(const DomainList& blocked, std::span<const std::string> routed, bool captured) {
    DomainList kept = blocked;
    if (!routed.empty()) {
        const DomainIndex routes(std::vector<std::string>(routed.begin(), routed.end()));
        std::vector<std::string> uncovered;
        for (const std::string& name : *blocked) {
            if (routes.covering(name) == nullptr) uncovered.push_back(name);
        }
        // Equal sizes mean nothing was covered, so the caller's list stays shared uncopied.
        if (uncovered.size() != blocked->size()) {
            kept = std::make_shared<const std::vector<std::string>>(std::move(uncovered));
        }
    }
    if (captured && kept->size() > capturedLimit) return std::make_shared<const std::vector<std::string>>();
    return kept;
}

}  // namespace vantry::HostsBlockChoice
