#include "core/enforcement.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/unicode_text.hpp"

namespace vantry {

std::string blockedAppKey(const BlockedApp& app) {
    return lowercased(app.bundlePath ? *app.bundlePath : app.name);
}

DomainList domainUnion(const DomainList& first, const DomainList& second) {
    if (first == second || std::includes(first->begin(), first->end(), second->begin(), second->end()))
        return first;
    if (std::includes(second->begin(), second->end(), first->begin(), first->end())) return second;
    NameList::Builder both;
    both.reserve(first->size() + second->size(), 0);
    std::set_union(first->begin(), first->end(), second->begin(), second->end(), std::back_inserter(both));
    return std::make_shared<const NameList>(std::move(both).inOrder());
}

Enforcement stricter(const Enforcement& first, const Enforcement& second) {
    Enforcement result;
    result.phase = first.phase;
    result.configured = first.configured || second.configured;
    // If only one decision is paused, the result has no pause, since the other still blocks.
    if (first.pausedUntil && second.pausedUntil)
        result.pausedUntil = std::min(*first.pausedUntil, *second.pausedUntil);
    result.domains = domainUnion(first.domains, second.domains);
    result.apps = first.apps;
    result.allowed = first.allowed ? first.allowed : second.allowed;
    std::unordered_set<std::string> seen;
    for (const BlockedApp& app : first.apps) seen.insert(blockedAppKey(app));
    for (const BlockedApp& app : second.apps) {
        // insert reports whether the key is new, so repeats within the second list are dropped
        // too.
        if (seen.insert(blockedAppKey(app)).second) result.apps.push_back(app);
    }
    return result;
}

}  // namespace vantry
