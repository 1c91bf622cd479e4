#include "core/resolver_files.hpp"

#include <algorithm>

namespace vantry::ResolverFiles {

// Sizes are in bytes: the em dash takes three in UTF-8.
static_assert(marker.size() == 77);
static_assert(content.size() == 99);

bool isManaged(std::string_view text) { return text.starts_with(marker); }

NeededFiles neededFiles(const DomainIndex& domains, std::span<const std::string_view> alongside) {
    const auto listed = [&](std::string_view name) {
        return domains.find(name).has_value() ||
               std::find(alongside.begin(), alongside.end(), name) != alongside.end();
    };
    NeededFiles needed{.domains = domains.names(), .names = {}};
    const auto add = [&](std::string_view domain) {
        std::string_view parent = domain;
        for (size_t dot = parent.find('.'); dot != std::string_view::npos; dot = parent.find('.')) {
            parent.remove_prefix(dot + 1);
            if (listed(parent)) return;
        }
        needed.names.push_back(domain);
    };
    if (needed.domains) {
        for (const std::string_view domain : *needed.domains) add(domain);
    }
    for (const std::string_view name : alongside) add(name);
    std::sort(needed.names.begin(), needed.names.end());
    needed.names.erase(std::unique(needed.names.begin(), needed.names.end()), needed.names.end());
    // Kept as long as the block: without the room its growth left, a quarter of it or more.
    needed.names.shrink_to_fit();
    return needed;
}

}  // namespace vantry::ResolverFiles
