/*
 * Builds an index from listed sites to the domains they cover, then answers lookups by walking a
 * host up through its parents. Both constructors feed the sites one by one to add, and their order
 * matters because an earlier claim wins. Claims live in two places, the set of site names and the
 * map of exceptions; claimant reads them together, and both building and lookup rely on it.
 */
#include "core/site_index.hpp"

#include "core/blocked_url.hpp"
#include "core/hosts_file.hpp"
#include "core/platform_catalog.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

namespace {

constexpr std::string_view www = "www.";

bool hasWWW(std::string_view name) { return name.starts_with(www); }

}  // namespace

SiteIndex::SiteIndex(const std::vector<std::string>& sites) {
    for (const std::string& text : sites) add(text);
}

SiteIndex::SiteIndex(const StoredConfig& config) {
    for (const std::string& text : config.blocklist) add(text);
    for (const BlockRule& rule : config.rules) {
        for (const std::string& text : rule.websites) add(text);
    }
}

void SiteIndex::add(std::string_view text) {
    const std::optional<std::string> domain = HostsFile::normalizeDomain(text);
    if (!domain) return;
    const std::string site = hasWWW(*domain) ? domain->substr(www.size()) : *domain;
    if (!_sites.contains(site)) {
        // The name and the twin the site is about to claim: one taken earlier stays
        // with its claimant.
        for (const std::string& name : {site, std::string(www) + site}) {
            if (const std::optional<std::string_view> earlier = claimant(name)) {
                _claims.try_emplace(name, std::string(*earlier));
            }
        }
        _sites.insert(site);
    }
    for (const std::string& companion : PlatformCatalog::companions(*domain)) {
        if (!claimant(companion)) _claims.emplace(companion, site);
    }
}

std::optional<std::string_view> SiteIndex::claimant(std::string_view domain) const {
    // The map goes first because it holds the exceptions that override what the set of names would
    // imply.
    if (const auto claim = _claims.find(domain); claim != _claims.end()) return claim->second;
    if (const auto site = _sites.find(domain); site != _sites.end()) return *site;
    if (hasWWW(domain)) {
        if (const auto site = _sites.find(domain.substr(www.size())); site != _sites.end()) return *site;
    }
    return std::nullopt;
}

std::optional<std::string> SiteIndex::siteForHost(std::string_view host) const {
    const std::string lower = lowercased(host);
    // The host itself, then each parent, longest first.
    for (std::string_view name = lower; !name.empty();) {
        if (const std::optional<std::string_view> site = claimant(name)) return std::string(*site);
        const size_t dot = name.find('.');
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return std::nullopt;
}

std::optional<std::string> SiteIndex::siteForURL(std::string_view url) const {
    const std::optional<std::string> host = BlockedURL::host(url);
    if (!host) return std::nullopt;
    return siteForHost(*host);
}

std::string SiteIndex::displayName(std::string_view host) {
    if (hasWWW(host)) host.remove_prefix(www.size());
    return std::string(host);
}

}  // namespace vantry
