/*
 * Cleans the lists a command carries before they reach the configuration. Each rule passes its
 * websites, applications and windows through the same functions that clean the standalone lists,
 * so both obey one set of rules. Entries that cannot be kept are dropped without failing the rest,
 * and the two callbacks tell the caller about refused addresses and protected applications.
 */
#include "core/command_sanitizing.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/display_text.hpp"
#include "core/hosts_file.hpp"
#include "core/protected_apps.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

void reportIfAddress(std::string_view text, const AddressRefusal& refusedAddress) {
    // Both callbacks are optional. Calling an empty std::function throws, so it is tested first,
    // which also spares the address test when nobody listens.
    if (refusedAddress && HostsFile::isAddressLiteral(text))
        refusedAddress(std::string(trimmingWhitespaceAndNewlines(text)));
}

std::vector<std::string> sanitizeBlocklist(const std::vector<std::string>& list,
                                           const AddressRefusal& refusedAddress) {
    std::vector<std::string> domains;
    domains.reserve(list.size());
    for (const std::string& text : list) {
        if (std::optional<std::string> domain = HostsFile::normalizeDomain(text)) {
            domains.push_back(std::move(*domain));
        } else {
            reportIfAddress(text, refusedAddress);
        }
    }
    // std::unique removes only neighbouring equals, so the sort has to come first: b, a, b becomes
    // a, b, b and then a, b.
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    return domains;
}

std::string applicationKey(const std::optional<std::string>& bundlePath, std::string_view name) {
    return lowercased(bundlePath ? std::string_view(*bundlePath) : name);
}

std::vector<BlockedApp> sanitizeApps(const std::vector<BlockedApp>& list,
                                     const ProtectedAppRefusal& refused) {
    std::vector<BlockedApp> result;
    std::unordered_set<std::string> seen;
    for (const BlockedApp& app : list) {
        std::string name = trimmingSpacesAndTabs(app.name);
        if (name.empty()) continue;
        // This runs before the duplicate check, so a protected application listed twice is
        // reported twice.
        if (ProtectedApps::isProtected(name, app.bundlePath)) {
            if (refused) refused(name);
            continue;
        }
        // The key is built from the name before the name is moved below. "Mail" and "mail" without
        // paths collide and the first stays; an entry with a bundle path is compared by that path
        // alone, so two names for one path also collide.
        if (!seen.insert(applicationKey(app.bundlePath, name)).second) continue;
        BlockedApp kept = app;
        kept.name = std::move(name);
        result.push_back(std::move(kept));
    }
    return result;
}

std::vector<BreakWindow> validWindows(const std::vector<BreakWindow>& windows) {
    std::vector<BreakWindow> result;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(result),
                 [](const BreakWindow& window) { return window.isValid(); });
    return result;
}

std::vector<BlockRule> sanitizeRules(const std::vector<BlockRule>& list, const ProtectedAppRefusal& refused,
                                     const AddressRefusal& refusedAddress) {
    std::vector<BlockRule> result;
    result.reserve(list.size());
    for (const BlockRule& rule : list) {
        BlockRule cleaned = rule;
        // Trimming comes before the cut so leading blanks do not use up the 60 characters. Unlike
        // an application, a rule whose name ends up empty is kept.
        cleaned.name = std::string(prefixCharacters(trimmingSpacesAndTabs(rule.name), longestRuleName));
        cleaned.websites = sanitizeBlocklist(rule.websites, refusedAddress);
        cleaned.apps = sanitizeApps(rule.apps, refused);
        // Only this kind carries windows to filter; other timings stay as copied. When no window
        // is valid, the timing is rebuilt from an empty list and the rule itself remains.
        if (rule.timing.kind() == RuleTiming::Kind::windows) {
            cleaned.timing = RuleTiming::windows(validWindows(rule.timing.windowList()));
        }
        result.push_back(std::move(cleaned));
    }
    return result;
}

std::optional<std::string> trimmedLabel(std::string_view text, size_t longest) {
    const std::string trimmed = trimmingSpacesAndTabs(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(prefixCharacters(trimmed, longest));
}

}  // namespace vantry
