#include "core/resolver_files.hpp"

#include <algorithm>
#include <unordered_set>

namespace vantry::ResolverFiles {

static_assert(marker.size() == 77);
static_assert(content.size() == 99);

bool isManaged(std::string_view text) { return text.starts_with(marker); }

std::vector<std::string_view> domainsNeedingFiles(const std::vector<std::string>& domains) {
    const std::unordered_set<std::string_view> listed(domains.begin(), domains.end());
    std::vector<std::string_view> needed;
    for (const std::string& domain : domains) {
        std::string_view parent = domain;
        bool covered = false;
        for (size_t dot = parent.find('.'); dot != std::string_view::npos && !covered;
             dot = parent.find('.')) {
            parent.remove_prefix(dot + 1);
            covered = listed.find(parent) != listed.end();
        }
        if (!covered) needed.push_back(domain);
    }
    std::sort(needed.begin(), needed.end());
    return needed;
}

}  // namespace vantry::ResolverFiles
