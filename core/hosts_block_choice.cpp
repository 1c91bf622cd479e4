#include "core/hosts_block_choice.hpp"

#include <vector>

#include "core/domain_index.hpp"

namespace vantry::HostsBlockChoice {

DomainList names(const DomainList& blocked, std::span<const std::string> routed, bool captured) {
    DomainList kept = blocked;
    if (!routed.empty()) {
        const DomainIndex routes(NameList::of(routed));
        NameList::Builder uncovered;
        for (const std::string_view name : *blocked) {
            if (!routes.covering(name)) uncovered.push_back(name);
        }
        if (uncovered.size() != blocked->size()) {
            kept = std::make_shared<const NameList>(std::move(uncovered).inOrder());
        }
    }
    if (captured && kept->size() > capturedLimit) return std::make_shared<const NameList>();
    return kept;
}

}  // namespace vantry::HostsBlockChoice
