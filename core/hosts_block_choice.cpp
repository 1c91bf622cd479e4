#include "core/hosts_block_choice.hpp"

#include <vector>

#include "core/domain_index.hpp"

namespace vantry::HostsBlockChoice {

DomainList names(const DomainList& blocked, std::span<const std::string> routed) {
    if (routed.empty()) return blocked;
    const DomainIndex routes(std::vector<std::string>(routed.begin(), routed.end()));
    std::vector<std::string> uncovered;
    for (const std::string& name : *blocked) {
        if (routes.covering(name) == nullptr) uncovered.push_back(name);
    }
    if (uncovered.size() == blocked->size()) return blocked;
    return std::make_shared<const std::vector<std::string>>(std::move(uncovered));
}

}  // namespace vantry::HostsBlockChoice
