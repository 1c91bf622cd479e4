#include "core/site_index.hpp"

#include "core/blocked_url.hpp"
#include "core/hosts_file.hpp"
#include "core/platform_catalog.hpp"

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
    claim(*domain, site);
    claim(hasWWW(*domain) ? site : std::string(www) + *domain, site);
    for (const std::string& companion : PlatformCatalog::companions(*domain)) claim(companion, site);
}

void SiteIndex::claim(const std::string& domain, const std::string& site) {
    hostToSite.try_emplace(domain, site);
    domains.insert(domain);
}

std::optional<std::string> SiteIndex::siteForHost(std::string_view host) const {
    const std::optional<std::string> domain = BlockedURL::matchingDomain(host, domains);
    if (!domain) return std::nullopt;
    const auto found = hostToSite.find(*domain);
    if (found == hostToSite.end()) return std::nullopt;
    return found->second;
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
