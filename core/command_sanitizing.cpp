#include "core/command_sanitizing.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/display_text.hpp"
#include "core/hosts_file.hpp"
#include "core/joined.hpp"
#include "core/protected_apps.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Why a typed text that gives no domain gives none.
DroppedName::Kind whyNoDomain(std::string_view text, std::string_view host) {
    if (HostsFile::isAddressLiteral(text)) return DroppedName::Kind::address;
    if (host.starts_with("*.")) return DroppedName::Kind::wildcard;
    if (host.empty() || !std::all_of(host.begin(), host.end(), isNameCharacter) ||
        host.find("..") != std::string_view::npos) {
        return DroppedName::Kind::notAHostName;
    }
    if (!HostsFile::fitsDNS(host)) return DroppedName::Kind::tooLong;
    // A single label given as it is ("com", not "a/b.example" read as the host "a").
    const std::string typed = lowercased(trimmingWhitespaceAndNewlines(text));
    if (host.find('.') == std::string_view::npos &&
        std::string_view(typed).substr(0, typed.find_last_not_of('.') + 1) == host) {
        return host == "localhost" ? DroppedName::Kind::ownName : DroppedName::Kind::topLevel;
    }
    return DroppedName::Kind::notAHostName;
}

}  // namespace

std::string DroppedName::reason() const {
    const std::string verb = use == SiteUse::block ? "blocked" : "allowed";
    switch (kind) {
        case Kind::notAHostName:
            return "not a host name";
        case Kind::wildcard:
            return "not a host name (a site's sub-domains come with it: give the site itself)";
        case Kind::address:
            return "an IP address cannot be " + verb;
        case Kind::topLevel:
            return "a top-level domain cannot be " + verb;
        case Kind::ownName:
            return "this machine's own name cannot be " + verb;
        case Kind::tooLong:
            return "a name longer than DNS allows cannot be " + verb;
        case Kind::protectedApp:
            return "a protected application cannot be blocked (you would lose a way to work or to undo "
                   "the block)";
        case Kind::noAppName:
            return "not an application name";
        case Kind::siteNotListed:
            return "not in the blocklist";
        case Kind::appNotListed:
            return "not in the list of applications";
    }
    return "not a host name";
}

std::string DroppedName::described() const { return reason() + ": " + (text.empty() ? "\"\"" : text); }

void DroppedNames::add(DroppedName name) {
    if (_first.size() < shown) _first.push_back(std::move(name));
    ++_count;
}

NameRefusal DroppedNames::collector() {
    return [this](DroppedName name) { add(std::move(name)); };
}

std::vector<std::string> DroppedNames::described() const {
    std::vector<std::string> texts;
    for (const DroppedName& name : _first) texts.push_back(name.described());
    return texts;
}

std::string DroppedNames::text() const {
    std::string text = joined(described(), "; ");
    if (_count > _first.size()) text += "; and " + std::to_string(_count - _first.size()) + " more";
    return text;
}

std::optional<std::string> siteDomain(std::string_view text, SiteUse use, const NameRefusal& refused) {
    if (std::optional<std::string> domain = HostsFile::normalizeDomain(text)) return domain;
    std::string host = HostsFile::typedHost(text);
    if (!isASCII(host)) {
        if (std::optional<std::string> ascii = asciiDomainName(host)) {
            if (std::optional<std::string> domain = HostsFile::normalizeDomain(*ascii)) return domain;
            host = std::move(*ascii);
        }
    }
    if (refused) refused({std::string(trimmingWhitespaceAndNewlines(text)), whyNoDomain(text, host), use});
    return std::nullopt;
}

std::vector<std::string> sanitizeBlocklist(const std::vector<std::string>& list, const NameRefusal& refused,
                                           SiteUse use) {
    std::vector<std::string> domains;
    domains.reserve(list.size());
    for (const std::string& text : list) {
        if (std::optional<std::string> domain = siteDomain(text, use, refused))
            domains.push_back(std::move(*domain));
    }
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    return domains;
}

std::string applicationKey(const std::optional<std::string>& bundlePath, std::string_view name) {
    return lowercased(bundlePath ? std::string_view(*bundlePath) : name);
}

std::optional<std::string> blockableAppName(const BlockedApp& app, const NameRefusal& refused) {
    std::string name = trimmingSpacesAndTabs(app.name);
    if (name.empty()) {
        if (refused) refused({name, DroppedName::Kind::noAppName});
        return std::nullopt;
    }
    if (ProtectedApps::isProtected(name, app.bundlePath)) {
        if (refused) refused({name, DroppedName::Kind::protectedApp});
        return std::nullopt;
    }
    return name;
}

std::vector<BlockedApp> sanitizeApps(const std::vector<BlockedApp>& list, const NameRefusal& refused) {
    std::vector<BlockedApp> result;
    std::unordered_set<std::string> seen;
    for (const BlockedApp& app : list) {
        std::optional<std::string> name = blockableAppName(app, refused);
        if (!name) continue;
        if (!seen.insert(applicationKey(app.bundlePath, *name)).second) continue;
        BlockedApp kept = app;
        kept.name = std::move(*name);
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

std::vector<BlockRule> sanitizeRules(const std::vector<BlockRule>& list, const NameRefusal& refused) {
    std::vector<BlockRule> result;
    result.reserve(list.size());
    for (const BlockRule& rule : list) {
        BlockRule cleaned = rule;
        cleaned.name = std::string(prefixCharacters(trimmingSpacesAndTabs(rule.name), longestRuleName));
        cleaned.websites = sanitizeBlocklist(rule.websites, refused);
        cleaned.apps = sanitizeApps(rule.apps, refused);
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
