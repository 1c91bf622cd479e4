#include "core/resolver_files.hpp"

#include <algorithm>
#include <unordered_set>

namespace vantry::ResolverFiles {

static_assert(marker.size() == 77);
static_assert(content.size() == 99);

bool isManaged(std::string_view text) { return text.starts_with(marker); }

NeededFiles neededFiles(std::shared_ptr<const std::vector<std::string>> domains,
                        std::span<const std::string_view> alongside) {
    std::vector<std::string_view> candidates(domains->begin(), domains->end());
    candidates.insert(candidates.end(), alongside.begin(), alongside.end());
    const std::unordered_set<std::string_view> listed(candidates.begin(), candidates.end());
    NeededFiles needed{.domains = std::move(domains), .names = {}};
    for (const std::string_view domain : candidates) {
        std::string_view parent = domain;
        bool covered = false;
        for (size_t dot = parent.find('.'); dot != std::string_view::npos && !covered;
             dot = parent.find('.')) {
            parent.remove_prefix(dot + 1);
            covered = listed.find(parent) != listed.end();
        }
        if (!covered) needed.names.push_back(domain);
    }
    std::sort(needed.names.begin(), needed.names.end());
    needed.names.erase(std::unique(needed.names.begin(), needed.names.end()), needed.names.end());
    return needed;
}

}  // namespace vantry::ResolverFiles
