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

SiteIndex::SiteIndex(const std::vector<std::string>& sites) { index({&sites}); }

SiteIndex::SiteIndex(const StoredConfig& config) {
    std::vector<const std::vector<std::string>*> texts{&config.blocklist};
    for (const BlockRule& rule : config.rules) texts.push_back(&rule.websites);
    index(texts);
}

void SiteIndex::index(const std::vector<const std::vector<std::string>*>& texts) {
    NameList::Builder sites;
    for (const std::vector<std::string>* list : texts) {
        for (const std::string& text : *list) {
            const std::optional<std::string> domain = HostsFile::normalizeDomain(text);
            if (!domain) continue;
            sites.push_back(hasWWW(*domain) ? std::string_view(*domain).substr(www.size()) : *domain);
        }
    }
    _sites = DomainIndex(std::move(sites).inOrder());
    const NameList& listed = *_sites.names();
    // The claims are made in the order the sites are listed, each seeing only the sites
    // listed before it, so the first site that claims a domain keeps it.
    for (size_t position = 0; position < listed.size(); ++position) {
        const std::string_view site = listed[position];
        if (_sites.position(site) == position) {
            // The name and the twin the site is about to claim: one taken earlier stays
            // with its claimant.
            for (const std::string& name : {std::string(site), std::string(www) + std::string(site)}) {
                if (const std::optional<std::string_view> earlier = claimant(name, position)) {
                    _claims.try_emplace(name, std::string(*earlier));
                }
            }
        }
        for (const std::string& companion : PlatformCatalog::companions(site)) {
            if (!claimant(companion, position + 1)) _claims.emplace(companion, site);
        }
    }
}

std::optional<std::string_view> SiteIndex::claimant(std::string_view domain, size_t before) const {
    if (const auto claim = _claims.find(domain); claim != _claims.end()) return claim->second;
    const auto listedBefore = [&](std::string_view name) -> std::optional<std::string_view> {
        const std::optional<size_t> position = _sites.position(name);
        if (!position || *position >= before) return std::nullopt;
        return (*_sites.names())[*position];
    };
    if (const std::optional<std::string_view> site = listedBefore(domain)) return site;
    if (hasWWW(domain)) return listedBefore(domain.substr(www.size()));
    return std::nullopt;
}

bool SiteIndex::operator==(const SiteIndex& other) const {
    static const NameList none;
    const auto listed = [](const SiteIndex& index) -> const NameList& {
        return index._sites.names() ? *index._sites.names() : none;
    };
    return listed(*this) == listed(other) && _claims == other._claims;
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
